@ One ARM instruction per entry, executed one by one against the interpreter
@ by the emitter's differential test. Nothing here runs as a program.
        .arm
        .global _start
_start:
        @ shifter forms
        and     r0, r1, r2
        eors    r3, r4, r5, lsl #3
        sub     r6, r7, r8, lsr #1
        rsbs    r9, r10, r11, lsr #32
        add     r12, r13, r14, asr #7
        adcs    r0, r1, r2, asr #32
        sbc     r3, r4, r5, ror #9
        rscs    r6, r7, r8, rrx
        movs    r0, r1, lsl #0
        tst     r0, r1, lsl r2
        teq     r3, r4, lsr r5
        cmp     r6, r7, asr r8
        cmn     r9, r10, ror r11
        movs    r1, r2, lsl r3
        movs    r1, r2, lsr r3
        movs    r1, r2, asr r3
        movs    r1, r2, ror r3
        orrs    r0, r1, #0x80000000
        mov     r2, #0x100
        movs    r3, #255
        bics    r4, r5, #0xF000000F
        mvns    r6, r7, lsl r8
        adds    r0, r1, r2
        subs    r0, r1, r2
        sbcs    r0, r1, r2
        rsb     r0, r1, #0
        @ r15 as operand
        add     r0, pc, r1, lsl r2
        add     r0, pc, #4
        mov     r1, pc
        add     r2, r3, pc, lsl r4
        add     r2, r3, pc
        @ conditions
        moveq   r0, #1
        movne   r0, #2
        movcs   r0, #3
        movcc   r0, #4
        movmi   r0, #5
        movpl   r0, #6
        movvs   r0, #7
        movvc   r0, #8
        movhi   r0, #9
        movls   r0, #10
        movge   r0, #11
        movlt   r0, #12
        movgt   r0, #13
        movle   r0, #14
        .word   0xF3A00001      @ mov with condition NV
        ldrne   r0, [r1]
        addgts  r0, r1, r2
        @ r15 as destination
        mov     pc, lr
        movs    pc, lr
        add     pc, r0, #0
        subs    pc, lr, #4
        movne   pc, r3
        .word   0xE330F000      @ teqp r0, #0
        .word   0xE35FF000      @ cmpp pc, #0
        @ branches
        b       1f
1:      bl      2f
2:      bl      3f
        b       _start
3:      bx      r0
        bx      lr
        bxeq    r3
        bx      pc
        blne    _start
        beq     .
        @ single transfers
        ldr     r0, [r1]
        ldr     r0, [r1, #4]!
        ldr     r1, [r1], #4
        ldr     r0, [r1, -r2, lsl #2]
        ldr     r0, [r1, r2, lsr #32]
        ldr     r0, [r1, r2, asr #32]
        ldr     r0, [r1, r2, ror #3]
        ldr     r0, [r1, r2, rrx]
        ldr     r0, [r1, r2, asr #5]!
        ldr     r0, [pc, #8]
        ldr     pc, [r0]
        ldrb    r2, [r3, #-1]
        ldrh    r4, [r5, #2]
        ldrsb   r6, [r7, r8]
        ldrsh   r9, [r10], #-6
        ldrh    r1, [r1, #2]!
        str     r1, [r1, #4]!
        str     pc, [r0]
        strb    r2, [r3], r4
        strh    r5, [r6, #-8]!
        str     r0, [r1], -r2, lsl #1
        @ block transfers
        ldmia   r0!, {r0, r1}
        ldmia   r0, {r4, pc}
        ldmfd   sp!, {r0, pc}^
        ldmfd   sp!, {r4, pc}
        ldmdb   r0, {r1, r2}
        ldmda   r0, {r1, r2}
        ldmib   r3!, {r4-r7}
        ldmia   r8, {r8-r12}^
        ldmia   r0, {r0-r14}
        stmia   r0!, {r0, r1}
        stmia   r1!, {r0, r1}
        stmdb   sp, {r13, r14}^
        stmfd   sp!, {r4, r5, lr}
        stmia   r2, {r0, pc}
        stmda   r3!, {r1, r3, r5}
        .word   0xE8B00000      @ ldmia r0!, {}
        .word   0xE8800000      @ stmia r0, {}
        .word   0xE9100000      @ ldmdb r0, {}
        .word   0xE8200000      @ stmda r0!, {}
        .word   0xE9F00000      @ ldmib r0!, {}^
        @ swaps
        swp     r0, r1, [r2]
        swpb    r3, r4, [r5]
        swp     r6, r6, [r7]
        @ multiplies
        mul     r0, r1, r2
        mlas    r3, r4, r5, r6
        muls    r7, r8, r9
        umull   r0, r1, r2, r3
        umlals  r4, r5, r6, r7
        smulls  r8, r9, r10, r11
        smlal   r0, r1, r2, r3
        smlals  r2, r3, r4, r5
        umulls  r6, r7, r8, r9
        @ status-register transfers
        mrs     r0, cpsr
        mrs     r1, spsr
        msr     cpsr_c, #0x1F
        msr     cpsr_c, #0xD2
        msr     cpsr_fc, r0
        msr     spsr_fsxc, r2
        msr     cpsr_f, #0xF0000000
        msr     spsr_c, #0x10
        @ software interrupts and undefined
        swi     0x050000
        swieq   0x1
        .word   0xE7F000F0
