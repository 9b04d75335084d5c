@ A game's loops that call small helpers with BL, the prefetch buffer off
@ (as WAITCNT is left by games that never turn it on; its twin
@ timing_leaf_calls_buffered turns it on, as most games do): ARM and Thumb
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

        .equ    LEAF_WAITS, 0x0014
        .include "leaf_calls.inc"
