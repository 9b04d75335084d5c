@ Game-shaped main loop, called from the start code and never returning:
@ every frame waits in the BIOS's VBlankIntrWait (SWI 5) and then calls a chain of helpers (input, logic, drawing) that
@ call further helpers, one of them in Thumb; the drawing helper paints a
@ palette ramp and a bar whose length follows the frame count, so each
@ frame's picture is the same on every run. The handler acknowledges and
@ reports VBlank in the BIOS flag word.
        .include "run_header.inc"
        cartridge_header "GUARD SWI5WT", "GSWW"

        .equ    STATE, 0x03000000       @ frame, keys, checksum

main:
        mov     r4, #0x04000000
        ldr     r0, =0x03007FFC
        ldr     r1, =irq_handler
        str     r1, [r0]
        ldr     r5, =STATE
        mov     r0, #0
        str     r0, [r5]
        str     r0, [r5, #4]
        str     r0, [r5, #8]
        ldr     r0, =0x0403             @ mode 3, BG2
        strh    r0, [r4]
        mov     r0, #0x0008
        strh    r0, [r4, #0x04]         @ VBlank interrupt request
        add     r1, r4, #0x200
        mov     r0, #1
        strh    r0, [r1]                @ IE: VBlank
        strh    r0, [r1, #8]            @ IME
        bl      game_main               @ never returns, as a game's main
        b       .

game_main:
        stmfd   sp!, {r4-r6, lr}
frame:
        bl      wait_frame
        bl      read_input
        bl      update_logic
        bl      draw_frame
        b       frame

wait_frame:
        stmfd   sp!, {r4, lr}
        swi     0x050000                @ VBlankIntrWait
        ldmfd   sp!, {r4, pc}

read_input:
        stmfd   sp!, {r4, lr}
        mov     r4, #0x04000000
        add     r4, r4, #0x100
        ldrh    r0, [r4, #0x30]
        ldr     r1, =STATE
        str     r0, [r1, #4]
        bl      mix_checksum
        ldmfd   sp!, {r4, pc}

update_logic:
        stmfd   sp!, {r4, lr}
        ldr     r4, =STATE
        ldr     r0, [r4]
        add     r0, r0, #1
        str     r0, [r4]
        adr     r1, thumb_step + 1
        mov     lr, pc
        bx      r1
        bl      mix_checksum
        ldmfd   sp!, {r4, pc}

mix_checksum:
        ldr     r1, =STATE
        ldr     r2, [r1, #8]
        eor     r2, r2, r0
        add     r2, r2, r2, ror #7
        str     r2, [r1, #8]
        bx      lr

@ Draws row (frame & 127) of a bar 240 pixels wide whose colour is the
@ frame count, in mode 3.
draw_frame:
        stmfd   sp!, {r4-r6, lr}
        ldr     r4, =STATE
        ldr     r0, [r4]
        and     r1, r0, #127
        mov     r2, #480
        mul     r3, r1, r2
        add     r3, r3, #0x06000000
        mov     r5, #240
        mov     r6, r0, lsl #3
1:      strh    r6, [r3], #2
        subs    r5, r5, #1
        bne     1b
        bl      small_delay
        ldmfd   sp!, {r4-r6, pc}

small_delay:
        mov     r0, #64
1:      subs    r0, r0, #1
        bne     1b
        bx      lr

        .thumb
        .thumb_func
thumb_step:
        push    {r4, lr}
        mov     r4, r0
        lsl     r0, r0, #1
        add     r0, r0, r4
        pop     {r4}
        pop     {r1}
        bx      r1
        .arm

@ IRQ mode, R0 = 0x04000000 from the BIOS entry.
irq_handler:
        add     r0, r0, #0x200
        ldrh    r1, [r0, #2]
        strh    r1, [r0, #2]            @ acknowledge
        ldr     r2, =0x03007FF8
        ldrh    r3, [r2]
        orr     r3, r3, r1
        strh    r3, [r2]
        bx      lr

        .ltorg
