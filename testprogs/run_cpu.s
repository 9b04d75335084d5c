@ CPU-bound cartridge: integer work in ARM and Thumb that never waits for
@ the display; it only plots its running checksum so the work stays live.
        .include "run_header.inc"
        cartridge_header "RUN CPU     ", "RCPU"

main:
        mov     r4, #0x04000000
        ldr     r0, =0x0403             @ mode 3, BG2
        strh    r0, [r4]
        ldr     r5, =0x06000000         @ next pixel
        ldr     r6, =0x06012C00         @ end of the mode-3 frame
        ldr     r7, =0x03000000         @ results
        ldr     r8, =0x12345678         @ state
outer:
        @ ARM: xorshift, multiply-accumulate and a table in IWRAM
        mov     r9, #256
1:      eor     r8, r8, r8, lsl #13
        eor     r8, r8, r8, lsr #17
        eor     r8, r8, r8, lsl #5
        and     r0, r8, #0xFC
        ldr     r1, [r7, r0]
        mla     r1, r8, r9, r1
        str     r1, [r7, r0]
        add     r10, r10, r1, ror #3
        subs    r9, r9, #1
        bne     1b
        @ Thumb: a byte-wise checksum over the table
        mov     r0, r7
        mov     r1, r10
        adr     r3, thumb_sum + 1
        mov     lr, pc
        bx      r3
        mov     r10, r0
        @ plot the checksum
        strh    r10, [r5], #2
        cmp     r5, r6
        ldreq   r5, =0x06000000
        b       outer

        .thumb
        .align  2
@ r0 = table, r1 = seed; returns r0 = checksum
thumb_sum:
        push    {r4, r5}
        mov     r2, #0
        mov     r4, #0
2:      ldrb    r3, [r0, r2]
        lsl     r5, r1, #1
        lsr     r1, r1, #31
        orr     r1, r5
        add     r1, r3
        add     r4, r4, r1
        add     r2, #1
        cmp     r2, #255
        bls     2b
        mov     r0, r4
        pop     {r4, r5}
        bx      lr
        .align  2
        .pool
