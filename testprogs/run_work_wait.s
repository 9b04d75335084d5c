@ A main loop of work that ends in a wait for the next frame: a loop that
@ calls a helper and never waits, then a poll of VCOUNT until line 160
@ comes round.
        .include "run_header.inc"
        cartridge_header "RUN WORKWAIT", "RWWT"

main:
        mov     r4, #0x04000000
        ldr     r0, =0x0403             @ mode 3, BG2
        strh    r0, [r4]
        ldr     r5, =0x06000000         @ next pixel
        ldr     r8, =0x12345678         @ state
frame:
        mov     r9, #256
1:      bl      mix
        add     r10, r10, r8, ror #3
        subs    r9, r9, #1
        bne     1b
        strh    r10, [r5], #2
2:      ldrh    r0, [r4, #6]            @ wait for line 160
        cmp     r0, #160
        bne     2b
3:      ldrh    r0, [r4, #6]            @ and for it to pass
        cmp     r0, #160
        beq     3b
        b       frame

@ r8 = xorshift(r8)
mix:
        eor     r8, r8, r8, lsl #13
        eor     r8, r8, r8, lsr #17
        eor     r8, r8, r8, lsl #5
        bx      lr
        .pool
