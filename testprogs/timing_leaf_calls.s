@ A game's loops that call small helpers with BL, the prefetch buffer off
@ (as WAITCNT is left by games that never turn it on): ARM and Thumb
@ helpers that only work on registers and flags (a clamp with conditional
@ moves, a mix), each called from two places, under a timer 0 interrupt
@ every 211 cycles whose handler in IWRAM, entered through the BIOS, sums
@ how late each was served. Timers 2 and 3 count the cycles of each loop.
@ Results: words from 0x03004000: interrupts taken, their lateness summed,
@ the ARM loop's sum of results, its clamps, its cycles, the Thumb loop's
@ sum, its cycles; then 0x600DF00D.
        .include "run_header.inc"
        .include "iwram_copy.inc"
        cartridge_header "TIMING LEAF ", "TMLF"

        .equ    RESULTS, 0x03004000
        .equ    DONE, 0x600DF00D
        .equ    RELOAD, 0x10000 - 211
        .equ    PASSES, 3000

main:
        copy_iwram
        mov     r4, #0x04000000
        ldr     r0, =0x0014             @ wait state 0 at 3/1, buffer off
        str     r0, [r4, #0x204]
        ldr     r0, =0x03007FFC
        ldr     r1, =irq_handler
        str     r1, [r0]
        add     r1, r4, #0x200
        mov     r0, #0x0008
        strh    r0, [r1]                @ IE: timer 0
        mov     r0, #1
        strh    r0, [r1, #8]            @ IME
        add     r2, r4, #0x100
        mov     r0, #0
        strh    r0, [r2, #8]            @ timer 2 from 0
        strh    r0, [r2, #12]           @ timer 3 from 0
        mov     r0, #0x84
        strh    r0, [r2, #14]           @ timer 3 counts timer 2's overflows
        mov     r0, #0x80
        strh    r0, [r2, #10]           @ timer 2 at the clock
        ldr     r0, =RELOAD
        strh    r0, [r2]
        mov     r0, #0xC0
        strh    r0, [r2, #2]            @ timer 0 on, interrupt, prescaler 1

        bl      cycles_now
        mov     r9, r0
        mov     r5, #0
        mov     r8, #0
        mov     r6, #0
        ldr     r7, =PASSES
1:      and     r0, r6, #0xFF
        mov     r1, #16
        mov     r2, #200
        bl      clamp
        add     r5, r5, r0
        add     r8, r8, r3
        mov     r0, r6
        bl      mix
        add     r5, r5, r0
        eor     r0, r6, #0x55
        mov     r1, #40
        mov     r2, #90
        bl      clamp
        add     r5, r5, r0
        add     r8, r8, r3
        add     r6, r6, #1
        cmp     r6, r7
        bne     1b
        bl      cycles_now
        sub     r9, r0, r9
        ldr     r11, =RESULTS + 8
        stmia   r11, {r5, r8, r9}

        bl      cycles_now
        mov     r9, r0
        ldr     r0, =thumb_loop + 1
        mov     lr, pc
        bx      r0
        mov     r5, r0
        bl      cycles_now
        sub     r9, r0, r9
        ldr     r11, =RESULTS + 20
        stmia   r11, {r5, r9}
        ldr     r0, =finish
        bx      r0

@ r0 = value, r1 = low, r2 = high; returns r0 clamped, r3 = 1 when it was
clamp:
        mov     r3, #0
        cmp     r0, r1
        movlt   r0, r1
        movlt   r3, #1
        cmp     r0, r2
        movgt   r0, r2
        movgt   r3, #1
        bx      lr

@ r0 = (r0 ^ r0 << 3) + 7
mix:
        eor     r0, r0, r0, lsl #3
        add     r0, r0, #7
        bx      lr

@ r0 = timers 3:2, the cycles since they started
cycles_now:
        ldr     r1, =0x04000108
        ldrh    r0, [r1]
        ldrh    r2, [r1, #4]
        ldrh    r3, [r1]
        cmp     r3, r0
        ldrloh  r2, [r1, #4]            @ timer 2 wrapped between the reads
        orr     r0, r3, r2, lsl #16
        bx      lr
        .pool

        .thumb
        .align  1
        .thumb_func
@ Returns the sum of its helpers' results.
thumb_loop:
        push    {r4-r7, lr}
        mov     r5, #0
        mov     r6, #0
        ldr     r7, =PASSES
1:      mov     r0, r6
        bl      twice_plus
        add     r5, r5, r0
        mov     r0, #0xFF
        and     r0, r6
        bl      halve_odd
        add     r5, r5, r0
        mov     r0, r6
        bl      twice_plus
        add     r5, r5, r0
        add     r6, #1
        cmp     r6, r7
        bne     1b
        mov     r0, r5
        pop     {r4-r7}
        pop     {r1}
        bx      r1

        .thumb_func
@ r0 = 2 * r0 + 5
twice_plus:
        lsl     r0, r0, #1
        add     r0, #5
        bx      lr

        .thumb_func
@ r0 = r0 / 2 when odd, else r0 + 1
halve_odd:
        lsr     r1, r0, #1
        bcc     1f
        mov     r0, r1
        bx      lr
1:      add     r0, #1
        bx      lr
        .pool

        .section .iwram, "ax"
        .arm
        .align  2
@ Called by the BIOS's entry in IRQ mode, R0-R3 free.
irq_handler:
        ldr     r0, =0x04000100
        ldrh    r1, [r0]                @ timer 0: its count since the reload
        add     r0, r0, #0x100
        ldrh    r2, [r0, #2]
        strh    r2, [r0, #2]            @ acknowledge
        ldr     r3, =counts
        ldr     r2, [r3]
        add     r2, r2, #1
        str     r2, [r3]
        ldr     r0, =RELOAD
        sub     r1, r1, r0
        ldr     r2, [r3, #4]
        add     r2, r2, r1
        str     r2, [r3, #4]
        bx      lr

finish:
        mov     r4, #0x04000000
        mov     r0, #0
        str     r0, [r4, #0x208]        @ IME off
        add     r1, r4, #0x100
        strh    r0, [r1, #2]            @ timer 0 off
        ldr     r3, =counts
        ldr     r11, =RESULTS
        ldmia   r3, {r0-r1}
        stmia   r11, {r0-r1}
        add     r11, r11, #28
        ldr     r0, =DONE
        str     r0, [r11]
idle:   b       idle
        .pool

        .align  2
counts:
        .word   0, 0
