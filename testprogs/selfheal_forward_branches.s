@ Loops with forward branches under a storm of timer interrupts: ARM and
@ Thumb loops whose conditional branches skip work one way or the other
@ (if, if/else, an if inside an else, a jump over the else), with loads and
@ stores on either side, a rare branch out of the loop that comes back in
@ at its head, and a Thumb loop whose branch targets sit on both sides of
@ the cartridge's 128 KiB block line. Timer 0 interrupts every 401, 2999,
@ 173 or 1013 cycles, by turns every 64 passes, with the wait control and
@ the prefetch buffer changing too, so that interrupts fall on every
@ instruction, taken branch or not; the handler counts them and hashes the
@ addresses they came in at, and every pass folds the count into its own
@ hash: an interrupt taken one cycle early or late leaves other hashes.
        .include "run_header.inc"
        .include "timer_storm.inc"
        cartridge_header "FWD BRANCHES", "FWDB"

        .equ    STATE, 0x02000000       @ hash, passes, interrupts, their return addresses' hash
        .equ    IRQ_COUNT, 0x02000008
        .equ    TABLE, 0x02000100       @ words the loops read and write

main:
        storm_prologue
        storm_timer_on 401
        ldr     r5, =0x12345678
        mov     r7, #0
        mov     r9, #0                  @ passes

pass:
        bl      arm_loop
        ldr     r3, =thumb_pass + 1
        mov     lr, pc
        bx      r3
        ldr     r6, [r8, #8]
        eor     r7, r7, r6
        str     r7, [r8]
        add     r9, r9, #1
        str     r9, [r8, #4]
        tst     r9, #63
        bne     pass
        @ every 64 passes: the next timer period, waits and prefetch switch
        and     r2, r9, #0xC0
        adr     r3, settings
        add     r3, r3, r2, lsr #4
        ldr     r0, [r3]
        add     r1, r4, #0x200
        strh    r0, [r1, #4]            @ wait control
        ldr     r0, [r3, #4]
        add     r1, r4, #0x100
        strh    r0, [r1]                @ timer 0 reload
        b       pass

settings:                               @ wait control, timer reload
        .word   0x4317, 0x10000 - 2999
        .word   0x0000, 0x10000 - 173
        .word   0x4000, 0x10000 - 1013
        .word   0x001C, 0x10000 - 401

        storm_irq_handler

@ r7 hashed 24 times, r5 stepped; branches by r5's bits. The jump over the
@ else is conditional (always taken there): an unconditional one would end
@ the function the finder sees at the loop.
arm_loop:
        push    {r4, r6, lr}
        mov     r4, #24
        ldr     r6, =TABLE
1:      eor     r5, r5, r5, lsl #13
        eor     r5, r5, r5, lsr #17
        eor     r5, r5, r5, lsl #5
        tst     r5, #1
        beq     2f                      @ if / else
        add     r7, r7, r5, ror #3
        ldr     r0, [r6, #4]
        add     r0, r0, r7
        str     r0, [r6, #4]
        tst     r5, #1
        bne     3f                      @ over the else
2:      sub     r7, r7, r5, lsr #2
        tst     r5, #2
        bne     3f                      @ an if inside the else
        ldr     r0, [r6]
        eor     r7, r7, r0
        str     r7, [r6]
3:      tst     r5, #4
        addne   r7, r7, #1
        cmp     r7, r5
        bhi     4f                      @ nothing skipped but a multiply
        mul     r0, r7, r5
        add     r7, r7, r0, lsr #16
4:      ands    r0, r5, #0x700
        beq     9f                      @ out of the loop (one pass in eight)
        subs    r4, r4, #1
        bne     1b
9:      ldr     r0, [r6, #8]            @ also once after the last pass
        add     r0, r0, #1
        str     r0, [r6, #8]
        eor     r7, r7, r0
        subs    r4, r4, #1
        bgt     1b
        pop     {r4, r6, lr}
        bx      lr

        .ltorg

        .thumb
        .align  2
@ r7 hashed by the Thumb loops.
thumb_pass:
        push    {r4, r6, lr}
        mov     r4, #24
        ldr     r6, =TABLE
1:      lsl     r3, r5, #13
        eor     r5, r3
        lsr     r3, r5, #17
        eor     r5, r3
        lsl     r3, r5, #5
        eor     r5, r3
        lsr     r3, r5, #1
        bcc     2f                      @ if / else
        add     r7, r5
        ldr     r0, [r6, #4]
        add     r0, r7
        str     r0, [r6, #4]
        lsr     r3, r5, #1
        bcs     3f                      @ over the else
2:      sub     r7, r3
        lsr     r3, r5, #2
        bcs     3f                      @ an if inside the else
        ldr     r0, [r6]
        eor     r7, r0
        str     r7, [r6]
3:      ldr     r2, [r6, #12]
        cmp     r2, #0
        bge     5f                      @ the sign kept or turned
        neg     r2, r2
5:      add     r2, r5
        str     r2, [r6, #12]
        lsl     r3, r5, #21
        lsr     r3, r3, #29
        beq     9f                      @ out of the loop (one pass in eight)
        sub     r4, #1
        bne     1b
9:      ldr     r0, [r6, #8]            @ also once after the last pass
        add     r0, #3
        str     r0, [r6, #8]
        eor     r7, r0
        sub     r4, #1
        bgt     1b
        bl      edge_loop
        pop     {r4, r6}
        pop     {r3}
        bx      r3

        .ltorg

@ Branch targets on both sides of the cartridge's first 128 KiB block line
@ (0x08020000): a taken branch's second fetch crosses it or starts there.
        .org    0x1FFEC
edge_loop:
        mov     r3, #12
1:      lsr     r2, r5, #3
        add     r5, r2
        lsr     r2, r5, #1
        bcs     2f
        add     r7, #3
        lsr     r2, r5, #2
        bcc     3f
        add     r7, #5
2:      eor     r7, r5                  @ 0x0801FFFE
3:      add     r7, #1                  @ 0x08020000
        sub     r3, #1
        bne     1b
        bx      lr
