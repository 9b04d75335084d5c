@ Interrupts around MSR writes of the I bit, in a game's shape: the main
@ loop waits for VBlank in the BIOS, then runs a few passes a frame of ARM
@ code in IWRAM (one-cycle instructions) under timer 0's interrupt.
@ Unmasking: the timer's request has stood for a while with I set when an
@ MSR clears it. Masking: the timer is started a given number of cycles
@ before an MSR sets I, one pass for each, so that its request passes the
@ synchroniser before, at and after the MSR.
@ Results: words from 0x03004000, one per pass: the word index, from the
@ instruction after the MSR, of the instruction the interrupt returns to
@ (-1: the MSR itself, -2 and below earlier; 99: none taken); then
@ 0x600DF00D.
        .include "run_header.inc"
        .include "iwram_copy.inc"
        .include "timer_irq_probe.inc"
        cartridge_header "TIMING MSRIQ", "TMMQ"

        .equ    RESULTS, 0x03004000
        .equ    DONE, 0x600DF00D
        .equ    NONE, 99

        main_in_iwram start

start:
        mov     r4, #0x04000000
        timer_probe_irqs_on
        ldr     r8, =RESULTS
        mov     r9, #0
game_loop:
        swi     0x050000                @ VBlankIntrWait
        mov     r10, #4                 @ passes a frame
frame_work:
        bl      pass
        str     r0, [r8, r9, lsl #2]
        add     r9, r9, #1
        cmp     r9, #PASSES
        bhs     1f
        subs    r10, r10, #1
        bne     frame_work
        b       game_loop
1:      ldr     r0, =DONE
        str     r0, [r8, r9, lsl #2]
idle:   b       idle
        .pool

        timer_probe_handler_body

@ One pass (r9 its number): returns in r0 what the pass measured.
pass:
        push    {r4-r7, lr}
        ldr     r1, =timer_probe_taken
        mov     r0, #0
        str     r0, [r1]                @ nothing taken yet
        ldr     r4, =0x04000100
        cmp     r9, #0
        bne     masking
        @ Unmasking: the request stands with I set, then MSR clears I.
        ldr     r0, =0x10000 - 8
        strh    r0, [r4]
        msr     cpsr_c, #0x9F           @ I set
        mov     r1, #0xC0
        strh    r1, [r4, #2]            @ timer 0 on, interrupt, prescaler 1
        .rept   40
        mov     r0, r0
        .endr
        msr     cpsr_c, #0x1F           @ I clear
unmask_next:
        .rept   8
        mov     r0, r0
        .endr
        ldr     r3, =unmask_next
        b       finish
masking:
        @ Masking: timer 0 overflows `delay` cycles after its start, and the
        @ MSR that sets I comes 8 one-cycle instructions after the start.
        ldr     r0, =delays - 4
        ldr     r0, [r0, r9, lsl #2]
        rsb     r0, r0, #0x10000
        strh    r0, [r4]
        mov     r1, #0xC0
        strh    r1, [r4, #2]            @ timer 0 on, interrupt, prescaler 1
        .rept   8
        mov     r0, r0
        .endr
        msr     cpsr_c, #0x9F           @ I set
mask_next:
        .rept   8
        mov     r0, r0
        .endr
        ldr     r3, =mask_next
finish:
        mov     r1, #0
        strh    r1, [r4, #2]            @ timer 0 off
        add     r1, r4, #0x100
        mov     r0, #0x0008
        strh    r0, [r1, #2]            @ a request left standing is dropped
        msr     cpsr_c, #0x1F           @ I clear
        ldr     r1, =timer_probe_taken
        ldr     r2, [r1]
        cmp     r2, #0
        moveq   r0, #NONE
        subne   r0, r2, r3
        movne   r0, r0, asr #2
        pop     {r4-r7, lr}
        bx      lr
        .pool

        .align  2
@ Masking passes: cycles from the timer's start to its overflow.
delays:
        .word   1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        .equ    PASSES, 1 + (. - delays) / 4
