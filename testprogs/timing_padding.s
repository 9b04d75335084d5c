@ Padding in cartridge code, as a game has it: a main loop that waits for
@ VBlank and then times helpers with the stopwatch, two a frame. Each
@ helper is a long run of one instruction (ARM and Thumb NOPs, zero words
@ and halfwords), some across a 128 KiB boundary; its twin is the same
@ return alone. Each result is the helper's count less its twin's: the
@ run's opcode fetches alone, at the WAITCNT setting given.
@ Results: words from 0x03004000, then 0x600DF00D.
        .include "run_header.inc"
        .include "stopwatch.inc"
        cartridge_header "TIMING PADDN", "TMPD"

        .equ    RESULTS, 0x03004000
        .equ    WAITCNT, 0x04000204
        .equ    DONE, 0x600DF00D

        .include "timing_twins.inc"

@ r0 = helper (bit 0: Thumb); returns the stopwatch's count in r0.
measure:
        push    {lr}
        watch_start
        mov     lr, pc
        bx      r0
        ldrh    r0, [r4, #STOPWATCH]
        pop     {lr}
        bx      lr
        .pool

        .align  2
cases:
        .word   0x0014, a_nops, a_empty
        .word   0x0014, t_nops + 1, t_empty + 1
        .word   0x0000, a_zeros, a_empty
        .word   0x0000, t_zeros + 1, t_empty + 1
        .word   0x4014, a_nops, a_empty
        .word   0x4014, a_across, a_empty
        .word   0x4014, t_across + 1, t_empty + 1
        .word   0x0000, t_across + 1, t_empty + 1
        .word   0x0014, a_loop_in, a_loop_twin
        .word   0x0014, a_jump_in, a_jump_twin
        .word   0x0014, t_jump_in + 1, t_jump_twin + 1
        .word   -1

        .arm
        .align  2
a_empty:
        bx      lr
a_nops:
        .rept   2048
        mov     r0, r0
        .endr
        bx      lr
a_zeros:
        .rept   2048
        .word   0                       @ andeq r0, r0, r0
        .endr
        bx      lr

@ Into the middle of a run: a loop whose head lies inside it (the first
@ half runs once, the second four times; its twin lacks the first half),
@ and a branch over the first half (its twin branches to the return).
a_loop_in:
        mov     r2, #4
        .rept   512
        mov     r0, r0
        .endr
1:      .rept   512
        mov     r0, r0
        .endr
        subs    r2, r2, #1
        bne     1b
        bx      lr
a_loop_twin:
        mov     r2, #4
1:      .rept   512
        mov     r0, r0
        .endr
        subs    r2, r2, #1
        bne     1b
        bx      lr
a_jump_in:
        b       1f
        .rept   1024
        mov     r0, r0
        .endr
1:      .rept   1024
        mov     r0, r0
        .endr
        bx      lr
a_jump_twin:
        b       1f
1:      bx      lr

        .thumb
        .align  2
t_jump_in:
        b       1f
        .rept   512
        mov     r8, r8
        .endr
1:      .rept   512
        mov     r8, r8
        .endr
        bx      lr
t_jump_twin:
        b       1f
1:      bx      lr
t_empty:
        bx      lr
t_nops:
        .rept   4096
        mov     r8, r8
        .endr
        bx      lr
t_zeros:
        .rept   4096
        .hword  0                       @ lsls r0, r0, #0
        .endr
        bx      lr

@ Across the 128 KiB boundaries at 0x08020000 and 0x08040000.
        .arm
        .org    0x1F000
a_across:
        .rept   2048
        mov     r0, r0
        .endr
        bx      lr

        .thumb
        .org    0x3F000
t_across:
        .rept   4096
        mov     r8, r8
        .endr
        bx      lr
