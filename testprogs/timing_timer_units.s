@ How a game's timers and timed DMA run, read from IWRAM code: a timer
@ started with its reload in one 32-bit store, a reload written while the
@ timer runs, a count-up timer clocked by timer 0 overflowing every cycle
@ beside the stopwatch (timer 3, prescaler 1) over the same NOPs, the
@ prescalers 64, 256 and 1024 over 4,096 cycles, then timer readings taken
@ by DMA 0 at each HBlank and at each VBlank, by a VCOUNT-match interrupt
@ each frame and by timer 2's interrupt, the CPU halted between, then by
@ the CPU woken from halts with IME off; a timer stopped and started again;
@ the units a repeating HBlank DMA moves over a frame; two timers
@ started by one STM and read by one LDM; last two prescaled timers
@ started apart, read together.
@ Results: words from 0x03004000 in the order measured (see the test),
@ then 0x600DF00D.
        .include "run_header.inc"
        .include "iwram_copy.inc"
        cartridge_header "TIMING TIMER", "TMTU"

        .equ    RESULTS, 0x03004000
        .equ    DONE, 0x600DF00D
        .equ    TAKEN, 0x03006000       @ readings the DMAs and the handler store
        .equ    TM0, 0x00
        .equ    TM1, 0x04
        .equ    TM2, 0x08

        main_in_iwram run_all
        .include "stopwatch.inc"
        .include "dma0_take.inc"

        .macro  nops n
        .rept   \n
        mov     r0, r0
        .endr
        .endm

run_all:
        ldr     r4, =0x04000100         @ timers; IE, IF, IME from r4 + 0x100
        mov     r7, #0x04000000
        ldr     r11, =RESULTS
        ldr     r0, =0x03007FFC
        ldr     r1, =irq_handler
        str     r1, [r0]

        @ ---- One 32-bit store of reload 0x1234 and the start bit: the
        @ count read by the load after it.
        ldr     r0, =0x00801234
        str     r0, [r4, #TM2]
        ldrh    r1, [r4, #TM2]
        str     r1, [r11], #4
        mov     r0, #0
        strh    r0, [r4, #TM2 + 2]

        @ ---- Started from 0xFFF0, reload 0x8000 written two cycles in: the
        @ count then, and 23 cycles later (past the overflow).
        ldr     r0, =0xFFF0
        strh    r0, [r4, #TM2]
        mov     r2, #0x8000
        mov     r0, #0x80
        strh    r0, [r4, #TM2 + 2]
        strh    r2, [r4, #TM2]
        ldrh    r1, [r4, #TM2]
        nops    20
        ldrh    r3, [r4, #TM2]
        str     r1, [r11], #4
        str     r3, [r11], #4
        mov     r0, #0
        strh    r0, [r4, #TM2 + 2]

        @ ---- Timer 1 counting up on timer 0 (reload 0xFFFF: an overflow
        @ each cycle) over 16 NOPs, then the stopwatch over the same.
        mov     r0, #0
        strh    r0, [r4, #TM1]
        mov     r0, #0x84
        strh    r0, [r4, #TM1 + 2]      @ timer 1: count-up, on
        ldr     r0, =0xFFFF
        strh    r0, [r4, #TM0]
        mov     r0, #0x80
        strh    r0, [r4, #TM0 + 2]      @ timer 0 on
        nops    16
        ldrh    r1, [r4, #TM1]
        str     r1, [r11], #4
        mov     r0, #0
        strh    r0, [r4, #TM0 + 2]
        strh    r0, [r4, #TM1 + 2]
        watch_start
        nops    16
        watch_store

        @ ---- Count-up timers started while their chain runs: timer 1
        @ counting up on timer 0 (an overflow each cycle), started with
        @ timer 0 running; then timer 2 counting up on timer 1 (counting up
        @ on timer 0, both reloading 0xFFFF: an overflow each cycle), first
        @ started before the chain, then while it runs. Each read after 16
        @ NOPs from the store that starts it, as the stopwatch is.
        ldr     r0, =0xFFFF
        strh    r0, [r4, #TM0]
        mov     r0, #0x80
        strh    r0, [r4, #TM0 + 2]      @ timer 0 on
        mov     r0, #0x84
        strh    r0, [r4, #TM1 + 2]      @ timer 1 on, counting up
        nops    16
        ldrh    r1, [r4, #TM1]
        str     r1, [r11], #4
        mov     r0, #0
        strh    r0, [r4, #TM0 + 2]
        strh    r0, [r4, #TM1 + 2]
        ldr     r0, =0xFFFF
        strh    r0, [r4, #TM1]
        mov     r0, #0
        strh    r0, [r4, #TM2]
        mov     r3, #0x84
        mov     r5, #0x80
        strh    r3, [r4, #TM2 + 2]      @ timer 2 counting up
        strh    r3, [r4, #TM1 + 2]      @ timer 1 counting up
        strh    r5, [r4, #TM0 + 2]      @ timer 0 on
        nops    16
        ldrh    r1, [r4, #TM2]
        str     r1, [r11], #4
        mov     r0, #0
        strh    r0, [r4, #TM2 + 2]
        nops    8
        strh    r3, [r4, #TM2 + 2]      @ timer 2 again, the chain running
        nops    16
        ldrh    r1, [r4, #TM2]
        str     r1, [r11], #4
        mov     r0, #0
        strh    r0, [r4, #TM0 + 2]
        strh    r0, [r4, #TM1 + 2]
        strh    r0, [r4, #TM2 + 2]

        @ ---- Timers 0, 1, 2 at prescalers 64, 256, 1024, read before and
        @ after a wait of 4,096 cycles (the three reads as far apart).
        mov     r0, #0
        strh    r0, [r4, #TM0]
        strh    r0, [r4, #TM1]
        strh    r0, [r4, #TM2]
        mov     r0, #0x81
        strh    r0, [r4, #TM0 + 2]
        mov     r0, #0x82
        strh    r0, [r4, #TM1 + 2]
        mov     r0, #0x83
        strh    r0, [r4, #TM2 + 2]
        ldrh    r1, [r4, #TM0]
        ldrh    r2, [r4, #TM1]
        ldrh    r3, [r4, #TM2]
        @ 4,096 cycles from each read to the next of the same timer: the
        @ two LDRHs after the first (3 each), the LDR and two MOVs (3, 1,
        @ 1), 1,021 passes of SUBS, BNE (1 + 3), the last falling through
        @ (1 + 1).
        ldr     r0, =1021
        mov     r0, r0
        mov     r0, r0
5:      subs    r0, r0, #1
        bne     5b
        ldrh    r5, [r4, #TM0]
        ldrh    r6, [r4, #TM1]
        ldrh    r8, [r4, #TM2]
        sub     r0, r5, r1
        str     r0, [r11], #4
        sub     r0, r6, r2
        str     r0, [r11], #4
        sub     r0, r8, r3
        str     r0, [r11], #4
        mov     r0, #0
        strh    r0, [r4, #TM0 + 2]
        strh    r0, [r4, #TM1 + 2]
        strh    r0, [r4, #TM2 + 2]

        @ ---- DMA 0 copying the stopwatch at each HBlank of lines 0-7,
        @ then timer 0 at prescaler 64 at each of three VBlanks, then the
        @ stopwatch read by the handler of the VCOUNT-match interrupt at
        @ line 100 of three frames: the distances between readings. The CPU
        @ waits halted, woken by the VCOUNT-match interrupt.
        add     r2, r4, #0x100
        mov     r0, #0x0004
        strh    r0, [r2]                @ IE: VCOUNT match
        mvn     r0, #0
        strh    r0, [r2, #2]
        mov     r0, #1
        strh    r0, [r2, #8]            @ IME
        mov     r0, #0
        bl      wait_line
        mov     r0, #0
        strh    r0, [r4, #STOPWATCH]
        mov     r0, #0x80
        strh    r0, [r4, #STOPWATCH + 2]
        add     r0, r4, #STOPWATCH
        @ DMA 0 source: the stopwatch
        dma0_take_at_hblank
        mov     r0, #8
        mov     r12, #1
        bl      halt_to_line
        mov     r0, #0
        strh    r0, [r7, #0xBA]
        mov     r12, #8
        bl      store_distances

        mov     r0, #0
        strh    r0, [r4, #TM0]
        mov     r0, #0x81
        strh    r0, [r4, #TM0 + 2]      @ timer 0 at prescaler 64
        str     r4, [r7, #0xB0]         @ DMA 0 source: timer 0
        ldr     r0, =TAKEN
        str     r0, [r7, #0xB4]
        ldr     r0, =0x9300             @ on, VBlank, repeat, source fixed, halfwords
        strh    r0, [r7, #0xBA]
        mov     r0, #170
        mov     r12, #3
        bl      halt_to_line
        mov     r0, #0
        strh    r0, [r7, #0xBA]
        mov     r12, #3
        bl      store_distances

        ldr     r0, =irq_at
        ldr     r1, =TAKEN
        str     r1, [r0]                @ the handler stores its readings
        mov     r0, #100
        mov     r12, #3
        bl      halt_to_line
        mov     r12, #3
        bl      store_distances
        mov     r0, #0
        strh    r0, [r7, #4]

        @ ---- Timer 2's interrupt with the CPU halted between, the
        @ stopwatch read by the handler five times: at prescaler 1 from
        @ reload 0xFE00, at prescaler 64 from 0xFFF0, and counting up on
        @ timer 1 (prescaler 1 from 0xFF00) from 0xFFFC. The distances.
        add     r2, r4, #0x100
        mov     r0, #0x0020
        strh    r0, [r2]                @ IE: timer 2
        adr     r9, timer_irq_cases
7:      ldmia   r9!, {r0, r3, r5, r6}   @ timer 1 reload, control; timer 2's
        cmn     r0, #1
        beq     8f
        ldr     r1, =irq_at
        ldr     r2, =TAKEN
        str     r2, [r1]
        strh    r0, [r4, #TM1]
        strh    r5, [r4, #TM2]
        strh    r6, [r4, #TM2 + 2]
        strh    r3, [r4, #TM1 + 2]
        mov     r12, #5
        bl      halt_times
        mov     r0, #0
        strh    r0, [r4, #TM1 + 2]
        strh    r0, [r4, #TM2 + 2]
        mov     r12, #5
        bl      store_distances
        b       7b
timer_irq_cases:
        .word   0, 0, 0xFE00, 0xC0
        .word   0, 0, 0xFFF0, 0xC1
        .word   0xFF00, 0x80, 0xFFFC, 0xC4
        .word   -1
8:      add     r2, r4, #0x100
        mov     r0, #0
        strh    r0, [r2, #8]
        ldr     r1, =irq_at
        str     r0, [r1]

        @ ---- The same halts with IME off: HALT ends on the request, no
        @ interrupt taken; the loop reads the stopwatch and clears IF.
        @ Timer 2 at prescaler 1 from 0xFF00; five readings, as distances.
        mvn     r0, #0
        strh    r0, [r2, #2]
        ldr     r0, =0xFF00
        strh    r0, [r4, #TM2]
        mov     r0, #0xC0
        strh    r0, [r4, #TM2 + 2]
        ldr     r1, =TAKEN
        ldr     r3, =0x04000301
        mov     r12, #5
        mov     r5, #0x20
        mov     r0, #0
11:     strb    r0, [r3]                @ HALTCNT: halt
        ldrh    r6, [r4, #STOPWATCH]
        strh    r6, [r1], #2
        strh    r5, [r2, #2]            @ IF: timer 2 served
        subs    r12, r12, #1
        bne     11b
        strh    r0, [r4, #TM2 + 2]
        mov     r12, #5
        bl      store_distances
        add     r2, r4, #0x100
        mov     r0, #0
        strh    r0, [r2]

        @ ---- A timer stopped keeps its count; started again it counts
        @ from its reload, written while it was stopped: timer 2 from
        @ 0x1000 for 16 NOPs, read twice stopped, then from 0x2000.
        mov     r0, #0x1000
        strh    r0, [r4, #TM2]
        mov     r3, #0x80
        mov     r5, #0
        strh    r3, [r4, #TM2 + 2]
        nops    16
        strh    r5, [r4, #TM2 + 2]      @ stopped
        ldrh    r1, [r4, #TM2]
        nops    16
        ldrh    r6, [r4, #TM2]
        sub     r0, r6, r1
        str     r0, [r11], #4           @ no step while stopped
        mov     r0, #0x2000
        strh    r0, [r4, #TM2]
        strh    r3, [r4, #TM2 + 2]
        ldrh    r1, [r4, #TM2]
        str     r1, [r11], #4
        strh    r5, [r4, #TM2 + 2]

        @ ---- Control and reload writes that start nothing: timer 2 from
        @ 0 for 8 NOPs, its IRQ bit set while it runs (no restart), read;
        @ then stopped, a new reload written, read.
        strh    r5, [r4, #TM2]
        strh    r3, [r4, #TM2 + 2]
        nops    8
        mov     r0, #0xC0
        strh    r0, [r4, #TM2 + 2]      @ still on, IRQ bit set
        ldrh    r1, [r4, #TM2]
        str     r1, [r11], #4
        strh    r5, [r4, #TM2 + 2]
        ldrh    r1, [r4, #TM2]
        ldr     r0, =0x5555
        strh    r0, [r4, #TM2]          @ reload only
        ldrh    r6, [r4, #TM2]
        sub     r0, r6, r1
        str     r0, [r11], #4

        @ ---- DMA 0 at HBlank over one frame, from line 161 to line 161:
        @ the units it moved (each a nonzero halfword at TAKEN).
        ldr     r1, =TAKEN
        mov     r0, #0
        mov     r2, #256
9:      strh    r0, [r1], #2
        subs    r2, r2, #1
        bne     9b
        mov     r0, #161
        bl      wait_line
        ldr     r0, =one
        dma0_take_at_hblank
        mov     r0, #161
        bl      wait_line
        mov     r0, #0
        strh    r0, [r7, #0xBA]
        ldr     r1, =TAKEN
        mov     r2, #256
        mov     r3, #0
10:     ldrh    r0, [r1], #2
        cmp     r0, #0
        addne   r3, r3, #1
        subs    r2, r2, #1
        bne     10b
        str     r3, [r11], #4

        @ ---- timers 0 and 1 started by one STM, its two data cycles one
        @ after the other, and read by two LDRH 3 cycles apart; then started
        @ by two STR 2 cycles apart and read by one LDMIA, a cycle apart:
        @ the second count less the first, the first less the second.
        mov     r0, #0
        str     r0, [r4, #TM0]
        str     r0, [r4, #TM1]
        mov     r0, #0x00800000         @ reload 0, prescaler 1, started
        mov     r1, #0x00800000
        stmia   r4, {r0, r1}
        ldrh    r2, [r4, #TM0]
        ldrh    r3, [r4, #TM1]
        sub     r0, r3, r2
        str     r0, [r11], #4
        mov     r0, #0
        str     r0, [r4, #TM0]
        str     r0, [r4, #TM1]
        mov     r0, #0x00800000
        str     r0, [r4, #TM0]
        str     r0, [r4, #TM1]
        ldmia   r4, {r2, r3}
        sub     r0, r2, r3
        mov     r0, r0, lsl #16         @ the counts' halves
        mov     r0, r0, asr #16
        str     r0, [r11], #4
        mov     r0, #0
        str     r0, [r4, #TM0]
        str     r0, [r4, #TM1]

        @ ---- Timers 1 and 2 at prescaler 64, started 32 cycles apart,
        @ read by one LDMIA at 8 passes about 96 cycles apart (half a
        @ period on each time): timer 1's count less timer 2's at each.
        @ Both step where the one divider of all timers passes a period, so
        @ the difference is the same at every pass; timers that each counted
        @ from their own start would differ by one at every other pass.
        ldr     r0, =0x00810000         @ reload 0, prescaler 64, on
        str     r0, [r4, #TM1]
        nops    30
        str     r0, [r4, #TM2]
        mov     r12, #8
        add     r1, r4, #TM1
1:      ldmia   r1, {r2, r3}
        sub     r2, r2, r3
        mov     r2, r2, lsl #16
        mov     r2, r2, asr #16
        str     r2, [r11], #4
        nops    80
        subs    r12, r12, #1
        bne     1b
        mov     r0, #0
        str     r0, [r4, #TM1]
        str     r0, [r4, #TM2]

        ldr     r0, =DONE
        str     r0, [r11]
idle:   b       idle

        .include "wait_line.inc"

@ Halts r12 times, each until the VCOUNT-match interrupt of line r0;
@ clobbers r0-r2, r12.
halt_to_line:
        mov     r0, r0, lsl #8
        orr     r0, r0, #0x20           @ VCOUNT setting, its interrupt on
        strh    r0, [r7, #4]
@ Halts r12 times, each until an interrupt; clobbers r0, r2, r12.
halt_times:
        ldr     r2, =0x04000301
        mov     r0, #0
1:      strb    r0, [r2]                @ HALTCNT: halt
        subs    r12, r12, #1
        bne     1b
        bx      lr

@ Stores the r12 - 1 distances between the r12 halfword readings at TAKEN
@ (mod 0x10000); clobbers r0-r3, r12.
store_distances:
        ldr     r1, =TAKEN
        ldrh    r2, [r1], #2
1:      subs    r12, r12, #1
        bxeq    lr
        ldrh    r3, [r1], #2
        sub     r0, r3, r2
        mov     r0, r0, lsl #16
        mov     r0, r0, lsr #16
        str     r0, [r11], #4
        mov     r2, r3
        b       1b

irq_handler:
        ldrh    r3, [r4, #STOPWATCH]
        add     r0, r4, #0x100
        ldrh    r1, [r0, #2]
        strh    r1, [r0, #2]            @ acknowledge
        ldr     r0, =irq_at             @ a reading, where one is asked for
        ldr     r1, [r0]
        cmp     r1, #0
        strneh  r3, [r1], #2
        strne   r1, [r0]
        bx      lr

        .align  2
irq_at:
        .word   0
one:
        .word   1
        .pool
