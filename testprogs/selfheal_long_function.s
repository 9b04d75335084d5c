@ A game-shaped main loop around one very long straight function (the
@ kind a table-driven mixer or an unrolled copy leaves): each frame waits
@ for VBlank by polling VCOUNT, then calls the 3,000-instruction ARM
@ function, which mixes two words through every instruction and stores
@ the result, and counts the frame. Native code must split it into
@ objects a compiler can finish; the end state shows every part ran.
        .include "run_header.inc"
        cartridge_header "LONG FUNC   ", "LONG"

        .equ    STATE, 0x02000000       @ result, frames

main:
        mov     r4, #0x04000000
        ldr     r8, =STATE
        ldr     r5, =0x9E3779B9
        mov     r6, #0
        mov     r9, #0
frame:
        @ wait for line 160 (VBlank), polling VCOUNT
1:      ldrh    r0, [r4, #6]
        cmp     r0, #160
        bne     1b
        bl      long_mix
        str     r6, [r8]
        add     r9, r9, #1
        str     r9, [r8, #4]
2:      ldrh    r0, [r4, #6]
        cmp     r0, #160
        beq     2b
        b       frame

        .ltorg

@ r6 = mix(r6, r5) through 3,000 instructions; r5 moves on each frame.
long_mix:
        .rept   1000
        add     r6, r6, r5
        eor     r6, r6, r6, ror #13
        sub     r5, r5, r6, lsr #3
        .endr
        bx      lr
