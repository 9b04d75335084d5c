@ Interrupts in a game's Thumb code: a main loop in the cartridge calls two
@ small functions with BL, timer 0 interrupts it every 211 cycles (the
@ prefetch buffer on, as games set WAITCNT), and the handler in IWRAM,
@ entered through the BIOS, looks at where each interrupt came in.
@ Results: words from 0x03004000: interrupts taken, those taken between a
@ BL's two halves, the sum of timer 0's count past its reload as each
@ handler read it (how late each was served); then 0x600DF00D.
        .include "run_header.inc"
        .include "iwram_copy.inc"
        cartridge_header "TIMING IRQBL", "TMIB"

        .equ    RESULTS, 0x03004000
        .equ    DONE, 0x600DF00D
        .equ    RELOAD, 0x10000 - 211
        .equ    PASSES, 8000

main:
        copy_iwram
        mov     r4, #0x04000000
        ldr     r0, =0x4014             @ wait state 0 at 3/1, buffer on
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
        ldr     r0, =RELOAD
        strh    r0, [r2]
        mov     r0, #0xC0
        strh    r0, [r2, #2]            @ timer 0 on, interrupt, prescaler 1
        ldr     r0, =thumb_main + 1
        bx      r0
        .pool

        .thumb
        .align  1
        .thumb_func
thumb_main:
        mov     r5, #0
        mov     r6, #0
        ldr     r7, =PASSES
1:      bl      add_three
        bl      pause
        add     r6, #1
        cmp     r6, r7
        bne     1b
        ldr     r0, =finish
        bx      r0

        .thumb_func
add_three:
        add     r5, #3
        bx      lr

        .thumb_func
pause:
        mov     r0, r0
        mov     r0, r0
        bx      lr
        .pool

        .section .iwram, "ax"
        .arm
        .align  2
@ Called by the BIOS's entry in IRQ mode, R0-R3 free, the interrupted
@ code's R14_irq (its next instruction + 4) at [SP + 20].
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
        ldr     r2, [r3, #8]
        add     r2, r2, r1
        str     r2, [r3, #8]
        ldr     r1, [sp, #20]
        sub     r1, r1, #4              @ where the interrupted code goes on
        ldrh    r2, [r1]
        and     r2, r2, #0xF800
        cmp     r2, #0xF800             @ a BL's second half,
        ldreqh  r2, [r1, #-2]
        andeq   r2, r2, #0xF800
        cmpeq   r2, #0xF000             @ its first half just done
        ldreq   r2, [r3, #4]
        addeq   r2, r2, #1
        streq   r2, [r3, #4]
        bx      lr

finish:
        mov     r4, #0x04000000
        mov     r0, #0
        str     r0, [r4, #0x208]        @ IME off
        add     r1, r4, #0x100
        strh    r0, [r1, #2]            @ timer 0 off
        ldr     r3, =counts
        ldr     r11, =RESULTS
        ldmia   r3, {r0-r2}
        stmia   r11!, {r0-r2}
        ldr     r0, =DONE
        str     r0, [r11]
idle:   b       idle
        .pool

        .align  2
counts:
        .word   0, 0, 0
