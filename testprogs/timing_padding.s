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

main:
        ldr     r11, =RESULTS
        ldr     r10, =WAITCNT
        ldr     r4, =0x04000100
        mov     r5, #0x04000000
        adr     r8, cases
frame:
1:      ldrh    r0, [r5, #6]            @ wait for line 160
        cmp     r0, #160
        bne     1b
2:      ldrh    r0, [r5, #6]            @ and for it to pass
        cmp     r0, #160
        beq     2b
        mov     r7, #2                  @ cases this frame
3:      ldr     r0, [r8], #4            @ WAITCNT; -1 ends the list
        cmn     r0, #1
        beq     done
        strh    r0, [r10]
        ldr     r0, [r8], #4            @ the helper
        bl      measure
        mov     r9, r0
        ldr     r0, [r8], #4            @ its twin
        bl      measure
        sub     r0, r9, r0
        str     r0, [r11], #4
        subs    r7, r7, #1
        bne     3b
        b       frame
done:
        ldr     r0, =DONE
        str     r0, [r11]
idle:   b       idle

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
