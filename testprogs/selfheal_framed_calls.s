@ Calls of helpers that keep a frame on the stack, under a storm of timer
@ interrupts: loops call ARM and Thumb helpers that push their link
@ register, load and store entity words, call leaves of their own under
@ conditions and pop the link register back before `bx lr` (native code
@ runs them in place inside the caller's loop); others return through
@ another register or by loading the pc, one reads the timer's counter in
@ the middle, two return past the instruction after their call, one reads
@ and writes its entity's word in EWRAM or in an IWRAM copy by turns and
@ returns past the instruction after its call on one entity.
@ Timer 0 interrupts every 397 or 2003 cycles (by turns every 32 passes,
@ with the wait control and the prefetch buffer changing too), so that
@ interrupts fall on every instruction of the helpers; the handler counts
@ them and hashes the addresses they came in at, and every pass folds the
@ count into its own hash.
        .include "run_header.inc"
        .include "timer_storm.inc"
        cartridge_header "FRAMED CALLS", "FRMC"

        .equ    STATE, 0x02000000       @ hash, passes, interrupts, their return addresses' hash
        .equ    IRQ_COUNT, 0x02000008
        .equ    ENTITIES, 0x02000100    @ 12 entities: x, y, dx, a byte and a halfword
        .equ    COUNT, 12

main:
        storm_prologue
        @ entities from a small generator
        ldr     r0, =ENTITIES
        ldr     r5, =0x2545F491
        mov     r1, #COUNT
1:      eor     r5, r5, r5, lsl #13
        eor     r5, r5, r5, lsr #17
        eor     r5, r5, r5, lsl #5
        and     r2, r5, #0xFF
        str     r2, [r0], #4
        mov     r2, r5, lsr #8
        and     r2, r2, #0x7F
        str     r2, [r0], #4
        and     r2, r5, #7
        sub     r2, r2, #3
        str     r2, [r0], #4
        str     r5, [r0], #4
        subs    r1, r1, #1
        bne     1b
        storm_timer_on 397
        mov     r7, #0
        mov     r9, #0                  @ passes

pass:
        bl      walk_all
        bl      walk_io
        bl      walk_mixed
        bl      skip_one
        add     r7, r7, #1              @ skipped
        bl      skip_pop
        add     r7, r7, #5              @ skipped
        eor     r7, r7, r7, ror #11
        ldr     r0, =ENTITIES
        ldr     r3, =thumb_walk + 1
        mov     lr, pc
        bx      r3
        ldr     r6, [r8, #8]
        eor     r7, r7, r6
        str     r7, [r8]
        add     r9, r9, #1
        str     r9, [r8, #4]
        tst     r9, #31
        bne     pass
        @ every 32 passes: the other timer period, waits and prefetch
        add     r1, r4, #0x200
        tst     r9, #32
        ldreq   r0, =0x4317             @ ROM waits 3/1, prefetch on
        ldrne   r0, =0x0014             @ ROM waits 4/2, prefetch off
        strh    r0, [r1, #4]
        add     r1, r4, #0x100
        ldreq   r0, =0x10000 - 397
        ldrne   r0, =0x10000 - 2003
        strh    r0, [r1]
        b       pass

        storm_irq_handler

@ every entity stepped
walk_all:
        push    {r10, r11, lr}
        ldr     r10, =ENTITIES
        mov     r11, #COUNT
2:      bl      step_one
        bl      pop_one
        add     r10, r10, #16
        subs    r11, r11, #1
        bne     2b
        pop     {r10, r11, lr}
        bx      lr

@ every entity stirred with the timer's counter
walk_io:
        push    {r10, r11, lr}
        ldr     r10, =ENTITIES
        mov     r11, #COUNT
3:      bl      io_one
        add     r7, r7, r0
        add     r10, r10, #16
        subs    r11, r11, #1
        bne     3b
        pop     {r10, r11, lr}
        bx      lr

@ every entity's last word mixed in by one helper, from EWRAM or its IWRAM
@ copy two entities each by turns (its access leaves its window on every
@ other pass); on the last but one entity, whose access stays inside its
@ window, the helper returns past the add; a leaf is called on some passes
walk_mixed:
        push    {r10, r11, lr}
        ldr     r10, =ENTITIES
        mov     r11, #COUNT
6:      bl      mixed_one
        add     r7, r7, #7              @ skipped on the last but one entity
        tst     r11, #4                 @ a leaf called on some passes only
        beq     7f
        mov     r0, r7, lsr #20
        mov     r1, #0x100
        mov     r2, #0xC00
        bl      clip
        add     r7, r7, r0
7:      add     r10, r10, #16
        subs    r11, r11, #1
        bne     6b
        pop     {r10, r11, lr}
        bx      lr

@ the word at r10 + 12, or at its copy 0x01000000 above in IWRAM, mixed
@ into r7 and stored to the other; bit 1 of r11 picks which, r11 = 2 skips
mixed_one:
        push    {r4, lr}
        ands    r4, r11, #2
        movne   r4, #0x01000000
        add     r4, r4, #12
        ldr     r0, [r10, r4]
        eor     r7, r7, r0, ror #7
        eor     r4, r4, #0x01000000
        add     r0, r0, r7
        str     r0, [r10, r4]
        ldr     r4, [sp, #4]
        cmp     r11, #2
        addeq   r4, r4, #4
        str     r4, [sp, #4]
        pop     {r4, lr}
        bx      lr

@ one entity at r10: moved, clipped, bounced where it hit; its byte and
@ halfword stirred with the flags
step_one:
        push    {r4, lr}
        ldmia   r10, {r0, r4}
        ldr     r12, [r10, #8]
        add     r0, r0, r12
        mov     r1, #0
        mov     r2, #232
        bl      clip
        cmp     r3, #0
        rsbne   r12, r12, #0
        str     r12, [r10, #8]
        str     r0, [r10]
        add     r3, r4, r7
        bl      spin
        strb    r0, [r10, #12]
        ldrh    r1, [r10, #14]
        addcs   r1, r1, r3
        strmih  r1, [r10, #14]
        eor     r7, r7, r1, ror #3
        pop     {r4, lr}
        bx      lr

@ r0 = an entity word at r10 mixed with the timer's counter
io_one:
        push    {r4, lr}
        ldr     r0, [r10, #4]
        mov     r4, #0x04000000
        add     r4, r4, #0x100
        ldrh    r1, [r4]                @ timer 0 counter
        eor     r0, r0, r1, lsl #4
        mov     r1, #16
        ldr     r2, =0x7FFF
        bl      clip
        str     r0, [r10, #4]
        pop     {r4, lr}
        bx      lr

@ the entity's word at r10 + 12 folded into r7; returns by loading the pc
pop_one:
        push    {r4, lr}
        ldr     r4, [r10, #12]
        eor     r7, r7, r4, ror #13
        pop     {r4, pc}

@ the same past the instruction after its call
skip_pop:
        push    {r4, lr}
        ldr     r4, [sp, #4]
        add     r4, r4, #4
        str     r4, [sp, #4]
        eor     r7, r7, r4
        pop     {r4, pc}

@ returns past the instruction after its call
skip_one:
        push    {r4, lr}
        ldr     r4, [sp, #4]
        add     r4, r4, #4
        str     r4, [sp, #4]
        add     r7, r7, #3
        pop     {r4, lr}
        bx      lr

@ r0 clipped to [r1, r2]; r3 = 1 when it was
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

        .thumb
        .align  2
@ r0 = entities: every entity's halfword hashed by a Thumb helper
thumb_walk:
        push    {r4, r5, lr}
        mov     r4, #COUNT
        mov     r5, r0
4:      bl      thumb_one
        bl      thumb_two
        bl      thumb_three
        add     r5, #16
        sub     r4, #1
        bne     4b
        pop     {r4, r5}
        pop     {r3}
        bx      r3

@ the entity at r5: its x and halfword mixed, stored back
thumb_one:
        push    {r6, lr}
        ldr     r1, [r5]
        ldrh    r2, [r5, #14]
        bl      mix
        strh    r1, [r5, #14]
        add     r7, r1
        pop     {r6}
        pop     {r3}
        mov     lr, r3
        bx      lr

@ the entity at r5: its y folded into r7; returns through r3
thumb_two:
        push    {lr}
        ldr     r1, [r5, #4]
        lsr     r2, r7, #9
        bl      mix
        add     r7, r1
        pop     {r3}
        bx      r3

@ the entity's dx at r5 folded into r7; returns by loading the pc
thumb_three:
        push    {r4, lr}
        ldr     r4, [r5, #8]
        add     r7, r4
        pop     {r4, pc}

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
