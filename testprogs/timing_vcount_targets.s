@ Waits for VCOUNT to reach given lines in turn, each by one wait routine
@ that polls VCOUNT against the line in a register, with the VBlank
@ interrupt counting frames: for each wait, the frames counted since the
@ first wait began and the line read just after it. The handheld raises
@ the VBlank interrupt as line 160 begins, so waits for lines 100, 50,
@ 200, 150 and 10 from the start of a frame end in frames 0, 1, 2, 2 and
@ 3, each on its line. Results: words from 0x03004000 in that order,
@ then 0x600DF00D.
        .include "run_header.inc"
        cartridge_header "TIMING LINES", "TMLN"

        .equ    RESULTS, 0x03004000
        .equ    FRAMES, 0x03005000
        .equ    DONE, 0x600DF00D

main:
        mov     r4, #0x04000000
        ldr     r11, =RESULTS
        ldr     r10, =FRAMES
        mov     r0, #0
        str     r0, [r10]
        ldr     r0, =0x03007FFC
        ldr     r1, =irq_handler
        str     r1, [r0]
        mov     r0, #0x08               @ DISPSTAT: the VBlank interrupt
        strh    r0, [r4, #4]
        add     r5, r4, #0x200
        mov     r0, #1
        strh    r0, [r5]                @ IE: VBlank
        strh    r0, [r5, #8]            @ IME

        mov     r2, #227                @ to the start of a frame
        bl      wait_line
        mov     r2, #0
        bl      wait_line
        ldr     r9, [r10]               @ the frames counted so far
        adr     r8, lines
1:      ldr     r2, [r8], #4
        cmp     r2, #0x100
        beq     2f
        bl      wait_line
        ldrh    r3, [r4, #6]            @ the line just after the wait
        ldr     r0, [r10]
        sub     r0, r0, r9
        str     r0, [r11], #4
        str     r3, [r11], #4
        b       1b
2:      ldr     r0, =DONE
        str     r0, [r11]
idle:   b       idle

@ Until VCOUNT reads the line in r2.
wait_line:
1:      ldrh    r0, [r4, #6]
        cmp     r0, r2
        bne     1b
        bx      lr

lines:
        .word   100, 50, 200, 150, 10, 0x100

irq_handler:                            @ r0 = 0x04000000 on entry
        add     r3, r0, #0x200
        ldrh    r1, [r3, #2]
        strh    r1, [r3, #2]            @ acknowledge
        ldr     r0, =FRAMES
        ldr     r1, [r0]
        add     r1, r1, #1
        str     r1, [r0]
        bx      lr

        .pool
