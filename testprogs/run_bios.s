@ A small BIOS for test programs: the reset, software-interrupt and IRQ
@ vectors. The IRQ entry saves the caller-saved registers and calls the
@ handler whose address the program stores at 0x03007FFC; the software
@ interrupts serve Halt (2), IntrWait (4) and VBlankIntrWait (5) and return
@ at once for every other number (the high-level BIOS serves those).
        .text
        .arm
        .global _start
_start:
        b       reset                   @ 0x00 reset
        b       .                       @ 0x04 undefined
        b       swi_entry               @ 0x08 software interrupt
        b       .                       @ 0x0C prefetch abort
        b       .                       @ 0x10 data abort
        b       .                       @ 0x14 reserved
        b       irq_entry               @ 0x18 IRQ
        b       .                       @ 0x1C FIQ

reset:
        mov     r0, #0x08000000
        bx      r0

irq_entry:
        stmfd   sp!, {r0-r3, r12, lr}
        mov     r0, #0x04000000
        add     lr, pc, #0
        ldr     pc, [r0, #-4]           @ the program's handler (0x03007FFC)
        ldmfd   sp!, {r0-r3, r12, lr}
        subs    pc, lr, #4

swi_entry:
        stmfd   sp!, {r2, r3, r12, lr}
        ldrb    r12, [lr, #-2]          @ the comment byte, ARM or Thumb
        cmp     r12, #2
        beq     halt
        cmp     r12, #5
        moveq   r0, #1
        moveq   r1, #1
        cmpne   r12, #4
        beq     intr_wait
swi_return:
        ldmfd   sp!, {r2, r3, r12, lr}
        movs    pc, lr

halt:
        mov     r3, #0x04000000
        mov     r2, #0
        strb    r2, [r3, #0x301]
        b       swi_return

@ r0 != 0: forget requests already flagged; r1: the interrupts to wait for.
@ The program's handler ORs what it served into the word at 0x03007FF8.
intr_wait:
        mov     r3, #0x04000000
        mov     r2, #1
        add     r12, r3, #0x200
        strh    r2, [r12, #8]           @ IME
        mov     r12, #0x03000000
        add     r12, r12, #0x7F00
        add     r12, r12, #0xF8         @ 0x03007FF8
        cmp     r0, #0
        beq     check
        ldrh    r2, [r12]
        bic     r2, r2, r1
        strh    r2, [r12]
wait:
        mov     r2, #0
        strb    r2, [r3, #0x301]        @ halt until a request
        mrs     r2, cpsr                @ let the handler run
        bic     r2, r2, #0x80
        msr     cpsr_c, r2
        orr     r2, r2, #0x80
        msr     cpsr_c, r2
check:
        ldrh    r2, [r12]
        ands    r2, r2, r1
        beq     wait
        ldrh    r2, [r12]
        bic     r2, r2, r1
        strh    r2, [r12]
        b       swi_return
