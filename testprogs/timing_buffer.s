@ The cartridge prefetch buffer around a game's own habits: a main loop in
@ the cartridge that waits for VBlank and then times helpers with the
@ stopwatch, two a frame, at WAITCNT 0x4014 (the buffer on; a halfword 1 + 3
@ cycles first, 1 + 1 after). Each helper first lets the buffer fill
@ (loads from EWRAM leave the cartridge bus free), then copies with LDM and
@ STM from and to the cartridge or swaps with it; its twin is the same
@ with one load or store in place of the block transfer or the swap. Each
@ result is the helper's count less its twin's.
@ Results: words from 0x03004000, then 0x600DF00D.
        .include "run_header.inc"
        .include "stopwatch.inc"
        cartridge_header "TIMING BUFFR", "TMBF"

        .equ    RESULTS, 0x03004000
        .equ    WAITCNT, 0x04000204
        .equ    DONE, 0x600DF00D
        .equ    EWRAM, 0x02000000

        .include "timing_twins.inc"

@ r0 = helper (bit 0: Thumb); returns the stopwatch's count in r0.
measure:
        push    {r4-r9, lr}
        watch_start
        mov     lr, pc
        bx      r0
        ldrh    r0, [r4, #STOPWATCH]
        pop     {r4-r9, lr}
        bx      lr
        .pool

        .align  2
cases:
        .word   0x4014, t_ldm + 1, t_ldm_twin + 1
        .word   0x4014, t_stm + 1, t_stm_twin + 1
        .word   0x4014, a_ldm, a_ldm_twin
        .word   0x4014, a_swp, a_swp_twin
        .word   -1

@ The data the helpers copy and swap with, and where they store.
        .align  4
table:
        .word   0x11111111, 0x22222222, 0x33333333, 0x44444444

@ Each helper fills the buffer with three EWRAM loads while it runs, makes
@ its one access to `table`, and runs four more opcodes before returning.
        .macro  thumb_case name, access:vararg
\name:
        ldr     r2, =EWRAM
        ldr     r3, =table
        ldr     r1, [r2]                @ the buffer fills meanwhile
        ldr     r1, [r2]
        ldr     r1, [r2]
        \access
        .rept   4
        mov     r8, r8
        .endr
        bx      lr
        .endm
        .macro  arm_case name, access:vararg
\name:
        mov     r2, #EWRAM
        adr     r12, table
        ldr     r1, [r2]
        ldr     r1, [r2]
        ldr     r1, [r2]
        \access
        .rept   4
        mov     r0, r0
        .endr
        bx      lr
        .endm

@ ---- Thumb helpers: a copy loop's step, LDMIA from the cartridge or
@ STMIA to it, against one LDR or STR ----
        .thumb
        .align  2
        thumb_case t_ldm, ldmia r3!, {r0, r1}
        thumb_case t_ldm_twin, ldr r0, [r3]
        thumb_case t_stm, stmia r3!, {r0, r1}
        thumb_case t_stm_twin, str r0, [r3]
        .pool

@ ---- ARM helpers: LDMIA of four words and SWP with the cartridge ----
        .arm
        .align  2
        arm_case a_ldm, ldmia r12, {r0, r1, r2, r3}
        arm_case a_ldm_twin, ldr r0, [r12]
        arm_case a_swp, swp r0, r1, [r12]
        arm_case a_swp_twin, ldr r0, [r12]

        .pool
