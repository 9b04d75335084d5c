@ Calls of small leaf functions under a storm of timer interrupts: ARM and
@ Thumb helpers that work on registers and flags alone (native code runs
@ them in place of the call), one that saves and restores its link
@ register through another register, and one that leaves for Thumb code.
@ Timer 0 interrupts every 401 or 2999 cycles (by turns every 64 passes,
@ with the wait control and the prefetch buffer changing too), so that
@ interrupts fall on every instruction of the helpers; the handler counts
@ them and hashes the addresses they came in at, and every pass folds the
@ count into its own hash: an interrupt taken one instruction early or late
@ leaves other hashes.
        .include "run_header.inc"
        .include "timer_storm.inc"
        cartridge_header "LEAF CALLS  ", "LEAF"

        .equ    STATE, 0x02000000       @ hash, passes, interrupts, their return addresses' hash
        .equ    IRQ_COUNT, 0x02000008

main:
        storm_prologue
        storm_timer_on 401
        ldr     r5, =0x12345678
        mov     r7, #0
        mov     r9, #0                  @ passes

pass:
        bl      arm_pass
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
        @ every 64 passes: the other timer period, waits and prefetch
        add     r1, r4, #0x200
        tst     r9, #64
        ldreq   r0, =0x4317             @ ROM waits 3/1, prefetch on
        movne   r0, #0
        strh    r0, [r1, #4]
        add     r1, r4, #0x100
        ldreq   r0, =0x10000 - 401
        ldrne   r0, =0x10000 - 2999
        strh    r0, [r1]
        b       pass

@ r7 hashed with the ARM helpers
arm_pass:
        push    {lr}
        mov     r0, r5, lsr #20
        mov     r1, #0x100
        mov     r2, #0xC00
        bl      clip
        add     r7, r7, r0
        ldr     r6, [r8, #8]
        add     r7, r7, r6, lsl #3
        mov     r3, r7
        bl      spin
        eor     r5, r5, r0
        bl      clip
        bl      relink
        add     r7, r7, r0
        bl      spin
        bl      to_thumb
        add     r7, r7, r0
        pop     {lr}
        bx      lr

        storm_irq_handler

@ r0 clamped to [r1, r2]; r3 = 1 when it was
clip:
        mov     r3, #0
        cmp     r0, r1
        movlt   r0, r1
        movlt   r3, #1
        cmp     r0, r2
        movgt   r0, r2
        movgt   r3, #1
        bx      lr

@ r0, r3 stirred with the flags
spin:
        adds    r0, r0, r3, ror #7
        adc     r3, r3, r0, lsr #3
        eors    r0, r0, r3, lsl r1
        subcs   r0, r0, #1
        rsbmi   r3, r3, #0
        bx      lr

@ keeps its return address in r12 for a while
relink:
        mov     r12, lr
        add     r0, r0, #7
        mov     lr, #0
        mov     lr, r12
        bx      lr

@ goes on in Thumb code, which returns
to_thumb:
        add     r0, r0, #1
        adr     r12, 1f + 1
        bx      r12
        .thumb
1:      lsl     r0, r0, #1
        bx      lr

        .align  2
@ r7 hashed with a Thumb helper four times
thumb_pass:
        push    {r4, lr}
        mov     r4, #4
2:      mov     r1, r7
        mov     r2, r5
        bl      mix
        add     r7, r1
        sub     r4, #1
        bne     2b
        pop     {r4}
        pop     {r3}
        bx      r3

@ r1, r2 -> r1 = a hash of both
mix:
        lsl     r3, r1, #5
        eor     r1, r3
        add     r1, r2
        lsr     r3, r1, #3
        eor     r1, r3
        lsl     r3, r2, #7
        add     r1, r3
        bx      lr

        .align  2
        .pool
