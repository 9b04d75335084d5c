@ One Thumb instruction per entry (a BL pair counts as one), executed one by
@ one against the interpreter by the emitter's differential test.
        .thumb
        .align  2
        .syntax unified
        .global _start
_start:
        lsls    r0, r1, #3
        lsrs    r2, r3, #32
        asrs    r4, r5, #32
        lsrs    r2, r3, #7
        lsls    r0, r1, #0
        adds    r0, r1, r2
        subs    r3, r4, #7
        movs    r5, #200
        cmp     r6, #17
        adds    r7, #255
        subs    r0, #1
        ands    r0, r1
        eors    r2, r3
        lsls    r4, r5
        lsrs    r6, r7
        asrs    r0, r1
        adcs    r2, r3
        sbcs    r4, r5
        rors    r6, r7
        tst     r0, r1
        negs    r2, r3
        cmp     r4, r5
        cmn     r6, r7
        orrs    r0, r1
        muls    r2, r3
        bics    r4, r5
        mvns    r6, r7
        add     r8, r9
        add     r0, pc
        cmp     r10, r1
        mov     r12, lr
        mov     r0, pc
        bx      r0
        bx      lr
        nop
        bx      pc
        mov     pc, lr
        add     pc, r1
        ldr     r0, [pc, #8]
        ldr     r0, [r1, r2]
        strb    r3, [r4, r5]
        ldrsb   r6, [r7, r0]
        ldrsh   r1, [r2, r3]
        ldrh    r4, [r5, r6]
        ldr     r0, [r1, #4]
        strh    r2, [r3, #6]
        ldrb    r4, [r5, #31]
        str     r6, [r7, #124]
        ldr     r0, [sp, #8]
        str     r1, [sp, #4]
        add     r0, pc, #8
        add     r1, sp, #16
        add     sp, #-16
        add     sp, #32
        push    {r4, lr}
        pop     {r4, pc}
        pop     {r0-r3}
        push    {r0-r7}
        stmia   r0!, {r1, r2}
        .short  0xC906          @ ldmia r1!, {r1, r2}
        ldmia   r3!, {r0, r1}
        stmia   r4!, {r4, r5}
        beq     1f
        bne     _start
1:      b       _start
        bcs     .
        bl      _start
        bl      2f
2:      svc     5
        .short  0xDE00          @ condition 14, which the decoder takes as always
        .short  0xE800          @ undefined (format 19 hole)
