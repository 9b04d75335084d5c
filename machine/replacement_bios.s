@ The replacement BIOS served at 0x00000000 when the player has no BIOS
@ image: the exception vectors, the IRQ entry that calls the game's handler,
@ and the software interrupts 0-5 that need BIOS code (the high-level BIOS
@ serves every other number before the vector is reached). The IRQ entry
@ sits at 0x128 and its return at 0x138, where the handheld's own BIOS has
@ them: some games jump straight to those addresses.
        .text
        .arm
        .equ    IO, 0x04000000
        .equ    HALTCNT, 0x301
        .equ    IME, 0x208
        @ Below 0x04000000 the IWRAM mirror holds the BIOS words at the top of
        @ IWRAM: 0x03FFFFFC the handler, 0x03FFFFF8 the interrupt flags that
        @ the handler reports, 0x03FFFFFA the soft-reset target flag.
        .equ    HANDLER, -4
        .equ    IRQ_FLAGS, -8
        .equ    RESET_TARGET, -6

vectors:
        b       reset                   @ 0x00 reset
        b       undefined_entry         @ 0x04 undefined instruction
        b       swi_entry               @ 0x08 software interrupt
        b       .                       @ 0x0C prefetch abort
        b       .                       @ 0x10 data abort
        b       .                       @ 0x14 reserved
        b       irq_entry               @ 0x18 IRQ
        b       .                       @ 0x1C FIQ

@ SVC mode, IRQs masked. The comment byte sits at LR - 2 for ARM (bits
@ 16-23 of the SWI) and for Thumb (bits 0-7) alike.
swi_entry:
        stmfd   sp!, {r11, r12, lr}
        ldrb    r12, [lr, #-2]
        cmp     r12, #5
        addls   pc, pc, r12, lsl #2
        b       swi_return
        b       soft_reset              @ 0
        b       register_ram_reset      @ 1
        b       halt                    @ 2
        b       stop                    @ 3
        b       intr_wait               @ 4
        b       vblank_intr_wait        @ 5
swi_return:
        ldmfd   sp!, {r11, r12, lr}
        movs    pc, lr

halt:
        mov     r12, #IO
        mov     r11, #0
        strb    r11, [r12, #HALTCNT]
        b       swi_return

stop:
        mov     r12, #IO
        mov     r11, #0x80
        strb    r11, [r12, #HALTCNT]
        b       swi_return

vblank_intr_wait:
        mov     r0, #1
        mov     r1, #1
@ R0 != 0: forget the requested flags already reported; R1: the interrupts to
@ wait for. Halts until the game's handler has reported one of them in the
@ flag word, then clears the ones it waited for.
intr_wait:
        stmfd   sp!, {r2, r3}
        mov     r12, #IO
        add     r3, r12, #0x200
        mov     r2, #1
        strh    r2, [r3, #IME - 0x200]
        cmp     r0, #0
        beq     1f
        ldrh    r2, [r12, #IRQ_FLAGS]
        bic     r2, r2, r1
        strh    r2, [r12, #IRQ_FLAGS]
1:      ldrh    r2, [r12, #IRQ_FLAGS]   @ checked with IRQs masked
        ands    r3, r2, r1
        bne     2f
        mov     r3, #0
        strb    r3, [r12, #HALTCNT]
        mrs     r3, cpsr                @ the handler runs here
        bic     r3, r3, #0x80
        msr     cpsr_c, r3
        orr     r3, r3, #0x80
        msr     cpsr_c, r3
        b       1b
2:      bic     r2, r2, r1
        strh    r2, [r12, #IRQ_FLAGS]
        ldmfd   sp!, {r2, r3}
        b       swi_return

@ IRQ: the game's handler runs in IRQ mode with R0 = 0x04000000 and returns
@ with BX LR into the restore at 0x138.
        .org    0x128
irq_entry:
        stmfd   sp!, {r0-r3, r12, lr}
        mov     r0, #IO
        add     lr, pc, #0
        ldr     pc, [r0, #HANDLER]
irq_return:                             @ 0x138
        ldmfd   sp!, {r0-r3, r12, lr}
        subs    pc, lr, #4

@ An undefined instruction is skipped: LR holds the address after it in
@ either state, and the game goes on in the mode it was in.
undefined_entry:
        movs    pc, lr

reset:
        bl      set_stacks
        mov     lr, #0x08000000
        bx      lr

@ Clears the top 0x200 bytes of IWRAM, resets the stacks and starts the
@ cartridge (or EWRAM when the flag byte at 0x03007FFA is set) in system
@ mode with R0-R12 zero. It never returns to the caller.
soft_reset:
        mov     r12, #IO
        ldrb    r11, [r12, #RESET_TARGET]
        ldr     r0, =0x03007E00
        mov     r1, #0x200
        bl      clear_words
        bl      set_stacks
        cmp     r11, #0
        moveq   lr, #0x08000000
        movne   lr, #0x02000000
        mov     r0, #0
        mov     r1, #0
        mov     r2, #0
        mov     r3, #0
        mov     r4, #0
        mov     r5, #0
        mov     r6, #0
        mov     r7, #0
        mov     r8, #0
        mov     r9, #0
        mov     r10, #0
        mov     r11, #0
        mov     r12, #0
        bx      lr

@ R0 bits: 0 EWRAM, 1 IWRAM below its top 0x200 bytes, 2 palette, 3 VRAM,
@ 4 OAM, 5 serial registers, 6 sound registers, 7 the other registers. The
@ display is put into forced blank whatever R0 holds.
register_ram_reset:
        stmfd   sp!, {r0-r4}
        mov     r4, r0
        mov     r12, #IO
        mov     r0, #0x80
        strh    r0, [r12]
        tst     r4, #0x01
        movne   r0, #0x02000000
        movne   r1, #0x40000
        blne    clear_words
        tst     r4, #0x02
        movne   r0, #0x03000000
        movne   r1, #0x7E00
        blne    clear_words
        tst     r4, #0x04
        movne   r0, #0x05000000
        movne   r1, #0x400
        blne    clear_words
        tst     r4, #0x08
        movne   r0, #0x06000000
        movne   r1, #0x18000
        blne    clear_words
        tst     r4, #0x10
        movne   r0, #0x07000000
        movne   r1, #0x400
        blne    clear_words
        tst     r4, #0x20
        beq     1f
        add     r0, r12, #0x120         @ SIO data and control
        mov     r1, #0x10
        bl      clear_words
1:      tst     r4, #0x40
        beq     2f
        add     r0, r12, #0x60          @ tone, wave and noise channels, mixer
        mov     r1, #0x28
        bl      clear_words
        add     r0, r12, #0x90          @ wave pattern
        mov     r1, #0x10
        bl      clear_words
        mov     r0, #0x200
        strh    r0, [r12, #0x88]        @ SOUNDBIAS midpoint
2:      tst     r4, #0x80
        beq     3f
        add     r0, r12, #0x04          @ display registers after DISPCNT
        mov     r1, #0x5C
        bl      clear_words_from_halfword
        mov     r0, #0x100              @ BG2 and BG3 affine identity
        strh    r0, [r12, #0x20]
        strh    r0, [r12, #0x26]
        strh    r0, [r12, #0x30]
        strh    r0, [r12, #0x36]
        add     r0, r12, #0xB0          @ DMA channels
        mov     r1, #0x30
        bl      clear_words
        add     r0, r12, #0x100         @ timers
        mov     r1, #0x10
        bl      clear_words
3:      ldmfd   sp!, {r0-r4}
        b       swi_return

@ Zeroes R1 bytes from R0 (both multiples of 4). Uses R0-R3.
clear_words:
        mov     r2, #0
1:      str     r2, [r0], #4
        subs    r1, r1, #4
        bgt     1b
        bx      lr

@ Zeroes R1 bytes from the halfword-aligned R0 by halfwords. Uses R0-R3.
clear_words_from_halfword:
        mov     r2, #0
1:      strh    r2, [r0], #2
        subs    r1, r1, #2
        bgt     1b
        bx      lr

@ The stacks of IRQ, SVC and system mode as the handheld sets them; leaves
@ the CPU in system mode with IRQs enabled. Uses R0.
set_stacks:
        mov     r0, lr
        msr     cpsr_c, #0xD2
        ldr     sp, =0x03007FA0
        mov     lr, #0
        msr     cpsr_c, #0xD3
        ldr     sp, =0x03007FE0
        mov     lr, #0
        msr     cpsr_c, #0x1F
        ldr     sp, =0x03007F00
        bx      r0

        .ltorg
