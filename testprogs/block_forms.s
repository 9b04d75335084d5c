@ Block runner cartridge: the instruction shapes the block runner steps in
@ its own forms, at their edges (R15 operands, shifts by 0 and 32, odd
@ halfword loads, PUSH and POP with LR and PC, conditional skips, multiplies,
@ stores into the running code), under a timer interrupt every 256 cycles and with the
@ wait control changed between rounds. The sums go to IWRAM.
        .include "run_header.inc"
        cartridge_header "BLOCK FORMS ", "BLKF"

        .equ    ARM_CODE, 0x03000400
        .equ    DATA, 0x03001000
        .equ    IRQ_COUNT, 0x03002000
        .equ    RESULTS, 0x03002100

main:
        msr     cpsr_c, #0x1F           @ system mode, interrupts on
        ldr     sp, =0x03007E00
        ldr     r0, =0x03007FFC
        ldr     r1, =irq_handler
        str     r1, [r0]
        mov     r4, #0x04000000
        add     r1, r4, #0x100
        ldr     r0, =0xFF00             @ timer 0: overflow every 256 cycles
        strh    r0, [r1]
        mov     r0, #0xC0               @ enabled, interrupt on overflow
        strh    r0, [r1, #2]
        mov     r0, #8                  @ timer 0 interrupt
        add     r1, r4, #0x200
        strh    r0, [r1]
        mov     r0, #1
        strh    r0, [r1, #8]            @ IME
        mov     r11, #0                 @ round
        ldr     r10, =RESULTS
        ldr     r0, =thumb_main + 1
        bx      r0

irq_handler:
        mov     r3, #0x04000000
        add     r3, r3, #0x200
        ldr     r2, [r3]
        and     r2, r2, r2, lsr #16
        strh    r2, [r3, #2]
        ldr     r3, =0x03007FF8
        ldrh    r1, [r3]
        orr     r1, r1, r2
        strh    r1, [r3]
        ldr     r3, =IRQ_COUNT
        ldr     r1, [r3]
        add     r1, r1, #1
        str     r1, [r3]
        bx      lr
        .pool

@ ---- ARM code, copied to IWRAM every round (it patches itself) ----
        .align  2
arm_code:
        stmfd   sp!, {r4-r11, lr}
        mov     r1, pc                  @ R15 operands
        add     r0, r0, r1
        add     r2, pc, #8
        add     r0, r0, r2
        add     r3, r0, pc
        eor     r0, r0, r3
        ldr     r4, arm_literal
        movs    r5, r4, lsr #32         @ shifts by 32 and RRX
        adc     r0, r0, r5
        movs    r5, r4, asr #32
        adc     r0, r0, r5
        movs    r5, r4, rrx
        adc     r0, r0, r5
        mov     r6, #0                  @ shifts by a register: 0, 32, 33
        movs    r5, r4, lsl r6
        adc     r0, r0, r5
        mov     r6, #32
        movs    r5, r4, lsl r6
        adc     r0, r0, r5
        mov     r6, #33
        movs    r5, r4, lsr r6
        adc     r0, r0, r5
        movs    r5, r4, ror r6
        adcs    r0, r0, r5
        ldr     r7, =DATA
        str     r4, [r7]
        ldrh    r8, [r7, #1]            @ odd and unaligned loads
        add     r0, r0, r8
        ldrsh   r8, [r7, #1]
        add     r0, r0, r8
        ldrsb   r8, [r7, #3]
        add     r0, r0, r8
        ldr     r8, [r7, #1]
        add     r0, r0, r8
        strh    r0, [r7, #5]
        str     r0, [r7, #8]!           @ written back before and after
        ldr     r9, [r7], #-8
        add     r0, r0, r9
        ldr     r9, [r7, -r6]
        add     r0, r0, r9
        ldr     r9, [r7, r6, lsl #2]
        sub     r0, r0, r9
        mla     r9, r4, r8, r0          @ multiplies
        add     r0, r0, r9
        umull   r9, r10, r4, r0
        eor     r0, r0, r10
        smlal   r9, r10, r0, r4
        add     r0, r0, r10
        mulne   r9, r0, r0
        cmp     r0, #0x10               @ conditional skips
        movhi   r10, #1
        movls   r10, #2
        addcs   r0, r0, r10
        addvs   r0, r0, #3
        tst     r0, #1
        orrne   r0, r0, #0x100
        biceq   r0, r0, #0x200
        @ stores into the running code: one and two ahead are fetched
        @ already, three and four ahead are not
        ldr     r11, patch
        str     r11, [pc, #-4]
        add     r0, r0, #1
        str     r11, [pc, #0]
        add     r0, r0, #2
        add     r0, r0, #3
        str     r11, [pc, #4]
        add     r0, r0, #4
        add     r0, r0, #5
        add     r0, r0, #6
        add     r12, pc, #8
        stmia   r12, {r11}
        add     r0, r0, #8
        add     r0, r0, #9
        add     r0, r0, #10
        add     r0, r0, #11
        @ LDM and STM with the pc
        adr     r1, 1f
        stmfd   sp!, {r0, r1}
        ldmfd   sp!, {r2, pc}
        mov     r0, #0                  @ skipped
1:      add     r0, r0, r2, lsr #1
        ldmfd   sp!, {r4-r11, lr}
        bx      lr
arm_literal:
        .word   0x80000001
patch:
        add     r0, r0, #7
        .pool
arm_code_end:

@ ---- Thumb code in the cartridge ----
        .thumb
        .align  2
thumb_main:
        @ a fresh copy of the ARM code
        ldr     r0, =arm_code
        ldr     r1, =ARM_CODE
        ldr     r2, =arm_code_end
1:      ldmia   r0!, {r3}
        stmia   r1!, {r3}
        cmp     r0, r2
        blo     1b
        mov     r0, r11
        bl      thumb_part
        ldr     r3, =ARM_CODE
        bl      call_r3
        mov     r1, r11
        lsl     r1, r1, #2
        mov     r2, #0xFF
        lsl     r2, r2, #2
        and     r1, r2
        mov     r2, r10
        str     r0, [r2, r1]
        @ the wait control changes every round: 3,1 / 2,1 / 4,2 with and
        @ without the prefetch buffer
        mov     r2, r11
        mov     r3, #3
        and     r2, r3
        lsl     r2, r2, #1
        adr     r3, waits
        ldrh    r2, [r3, r2]
        ldr     r3, =0x04000204
        strh    r2, [r3]
        mov     r2, r11
        add     r2, #1
        mov     r11, r2
        b       thumb_main

call_r3:
        bx      r3

        .align  2
waits:
        .hword  0x4317, 0x0000, 0x4014, 0x0004

thumb_part:
        push    {r4-r7, lr}
        mov     r1, pc                  @ R15 operands
        add     r0, r1
        add     r2, pc, #8
        add     r0, r2
        ldr     r3, thumb_literal
        add     r0, r3
        sub     sp, #8                  @ SP-relative
        str     r0, [sp, #4]
        ldr     r5, [sp, #4]
        add     sp, #8
        add     r0, r5
        lsr     r5, r3, #32             @ shifts by 32 and by registers
        adc     r0, r5
        asr     r6, r3, #32
        adc     r0, r6
        mov     r6, #32
        lsl     r5, r6
        adc     r0, r5
        mov     r6, #0
        ror     r5, r6
        adc     r0, r5
        neg     r7, r0
        mul     r7, r0
        ldr     r4, =DATA + 0x40
        str     r7, [r4]
        ldrh    r5, [r4, #0]
        mov     r6, #1
        ldrsh   r5, [r4, r6]            @ odd address
        add     r0, r5
        ldrh    r5, [r4, r6]
        add     r0, r5
        ldrsb   r5, [r4, r6]
        add     r0, r5
        strb    r0, [r4, #3]
        strh    r0, [r4, #6]
        ldr     r5, [r4, #4]
        eor     r0, r5
        mov     r8, r0                  @ high registers
        add     r8, r8
        cmp     r8, r0
        bhi     1f
        add     r0, #1
1:      mov     r0, r8
        cmp     r0, #5
        bls     2f
        sub     r0, #3
2:      bl      thumb_leaf
        pop     {r4-r7, pc}

thumb_leaf:
        push    {lr}
        add     r0, #0x11
        ror     r0, r6
        pop     {r1}
        bx      r1

        .align  2
thumb_literal:
        .word   0x80000003
        .pool
