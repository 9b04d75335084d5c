@ A timer interrupt that comes due while a DMA holds the bus, in a game's
@ shape: the main loop waits for VBlank in the BIOS, then four times a
@ frame a Thumb routine in IWRAM starts timer 0 (interrupt on) and, one
@ instruction later, an immediate DMA of 16 words within EWRAM, and runs on
@ through one-cycle instructions. Each pass sets the timer to overflow a
@ given number of cycles after its start, from before the transfer to past
@ its end; the handler notes where the interrupted code goes on.
@ Results: words from 0x03004000, one per pass: the halfword index, from
@ the first instruction after the store that starts the DMA, of the
@ instruction the interrupt returns to (-1: the store itself); then
@ 0x600DF00D.
        .include "run_header.inc"
        .include "iwram_copy.inc"
        .include "timer_irq_probe.inc"
        cartridge_header "TIMING DMAIQ", "TMDI"

        .equ    RESULTS, 0x03004000
        .equ    DONE, 0x600DF00D

        main_in_iwram start

start:
        mov     r4, #0x04000000
        timer_probe_irqs_on
        ldr     r7, =distances
        ldr     r8, =RESULTS
        mov     r9, #0
game_loop:
        swi     0x050000                @ VBlankIntrWait
        mov     r10, #4                 @ passes a frame
frame_work:
        ldr     r0, [r7, r9, lsl #2]
        rsb     r0, r0, #0x10000        @ the timer's reload
        ldr     r1, =timer_probe_taken
        mov     r2, #0
        str     r2, [r1]                @ nothing taken yet
        ldr     r3, =pass + 1
        mov     lr, pc
        bx      r3
        ldr     r1, =timer_probe_taken
        ldr     r2, [r1]
        ldr     r3, =after_start
        cmp     r2, #0
        mvneq   r2, #0x7F               @ none taken
        subne   r2, r2, r3
        movne   r2, r2, asr #1
        str     r2, [r8, r9, lsl #2]
        add     r9, r9, #1
        cmp     r9, #DISTANCES
        bhs     1f
        subs    r10, r10, #1
        bne     frame_work
        b       game_loop
1:
        ldr     r0, =DONE
        str     r0, [r8, r9, lsl #2]
idle:   b       idle
        .pool

        timer_probe_handler_body

        .thumb
        .align  2
        .thumb_func
@ r0: timer 0's reload. Starts the timer, then the transfer.
pass:
        push    {r4-r7, lr}
        ldr     r4, =0x04000100
        strh    r0, [r4]
        ldr     r5, =0x040000D4
        ldr     r1, =0x02000000
        str     r1, [r5]                @ source
        ldr     r1, =0x02001000
        str     r1, [r5, #4]            @ destination
        ldr     r6, =0x84000010         @ enabled, words, immediate, 16
        mov     r1, #0xC0
        strh    r1, [r4, #2]            @ timer 0 on, interrupt, prescaler 1
        str     r6, [r5, #8]
after_start:
        .rept   48
        mov     r8, r8
        .endr
        mov     r1, #0
        strh    r1, [r4, #2]            @ timer 0 off
        pop     {r4-r7}
        pop     {r0}
        bx      r0
        .pool

        .align  2
@ Cycles from the timer's start to its overflow, one pass each.
distances:
        .word   1, 2, 3, 4, 5, 6, 7, 8, 10, 60, 150, 190, 192, 194, 196, 198, 200, 202, 204, 206
        .equ    DISTANCES, (. - distances) / 4
