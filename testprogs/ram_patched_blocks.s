@ A game's IWRAM routines whose loops span two blocks, the second block
@ rewriting the first (away from its own code) on every turn: each frame,
@ fresh copies of an ARM and a Thumb routine run 1,000 turns each, the
@ first block's add going #1, #2, #1, ... as the second flips it. Where the
@ code memory holds by then runs, each sum is 1,500. A third loop runs its
@ first block in IWRAM and its second, which rewrites the first, in EWRAM:
@ its sum is 1,500 too. The frame's sums go to IWRAM; the main loop waits
@ for the VBlank through the BIOS.
        .include "run_header.inc"
        cartridge_header "RAM PATCHED ", "RAMP"

        .equ    ARM_ROUTINE, 0x03000400
        .equ    THUMB_ROUTINE, 0x03000600
        .equ    FAR_IWRAM, 0x03000800
        .equ    FAR_EWRAM, 0x02000400
        .equ    RESULTS_FAR, 0x03002300
        .equ    FRAMES, 0x03002000
        .equ    RESULTS, 0x03002100
        .equ    TURNS, 1000

main:
        msr     cpsr_c, #0x1F           @ system mode, interrupts on
        ldr     sp, =0x03007E00
        irq_vector irq_handler
        mov     r4, #0x04000000         @ kept for the interrupt handler
        wait_control 0x4317             @ ROM waits 3/1, prefetch on
        vblank_interrupt_on
        mov     r11, #0                 @ frame

@ A fresh copy of the routine from `start` to `end` at `to`.
        .macro  copy_routine start, end, to
        ldr     r0, =\start
        ldr     r1, =\to
        mov     r2, #(\end - \start) / 4
        bl      copy_words
        .endm

frame:
        copy_routine arm_routine, arm_routine_end, ARM_ROUTINE
        copy_routine thumb_routine, thumb_routine_end, THUMB_ROUTINE
        mov     r0, #0
        ldr     r3, =TURNS
        ldr     r12, =ARM_ROUTINE
        mov     lr, pc
        bx      r12
        mov     r7, r0
        mov     r0, #0
        ldr     r3, =TURNS
        ldr     r12, =THUMB_ROUTINE + 1
        mov     lr, pc
        bx      r12
        mov     r8, r0
        copy_routine far_iwram_part, far_iwram_end, FAR_IWRAM
        copy_routine far_ewram_part, far_ewram_end, FAR_EWRAM
        mov     r0, #0
        ldr     r3, =TURNS
        ldr     r12, =FAR_EWRAM
        ldr     r9, =FAR_IWRAM
        mov     lr, pc
        bx      r9
        ldr     r1, =RESULTS_FAR
        and     r2, r11, #0x3F
        str     r0, [r1, r2, lsl #2]
        ldr     r0, =RESULTS
        and     r1, r11, #0x3F
        add     r0, r0, r1, lsl #3
        stmia   r0, {r7, r8}
        add     r11, r11, #1
        ldr     r0, =FRAMES
        str     r11, [r0]
        swi     0x050000                @ VBlankIntrWait
        b       frame

@ r0 = from, r1 = to, r2 = words
copy_words:
1:      ldr     r3, [r0], #4
        str     r3, [r1], #4
        subs    r2, r2, #1
        bne     1b
        bx      lr

irq_handler:
        bios_wait_irq_handler
        .pool

@ ---- copied to IWRAM ----
@ r0 = sum, r3 = turns
        .align  2
arm_routine:
        adr     r2, 1f
        ldr     r1, [r2]
1:      add     r0, r0, #1              @ flipped between #1 and #2
        b       2f
        .word   0, 0, 0
2:      eor     r1, r1, #3
        str     r1, [r2]
        subs    r3, r3, #1
        bne     1b
        bx      lr
arm_routine_end:

@ r0 = sum, r3 = turns, r12 = the EWRAM part: a loop across two areas
        .align  2
far_iwram_part:
        adr     r2, 1f
        ldr     r1, [r2]
        mov     r10, r2
1:      add     r0, r0, #1              @ flipped between #1 and #2
        bx      r12
far_iwram_end:
far_ewram_part:
        eor     r1, r1, #3
        str     r1, [r2]
        subs    r3, r3, #1
        bxne    r10
        bx      lr
far_ewram_end:

        .thumb
        .align  2
thumb_routine:
        adr     r2, 1f
        ldrh    r1, [r2]
        .align  2
1:      add     r0, #1                  @ flipped between #1 and #2
        b       2f
        .hword  0, 0, 0, 0
2:      mov     r5, #3
        eor     r1, r5
        strh    r1, [r2]
        sub     r3, #1
        bne     1b
        bx      lr
        .align  2
thumb_routine_end:
