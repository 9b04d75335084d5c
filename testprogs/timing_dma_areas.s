@ What a game's copies cost by the memory they move between, measured with
@ timer 3 (prescaler 1) from IWRAM code, the picture unit in forced blank
@ so that it never holds video memory: DMA 3 transfers, immediate, from the
@ cartridge (halfwords and words, at two WAITCNT settings, from each of its
@ three wait-state areas, and across a 128 KiB boundary) and to EWRAM,
@ VRAM, palette RAM, OAM and the cartridge; then block loads (LDMIA) from
@ the cartridge beside and across a 128 KiB boundary, once and in a loop,
@ in ARM and in Thumb code; then DMA 0 with a word count of 0, DMA 0 at
@ HBlank pausing a long DMA 3; the HBlank interrupts of a frame; last
@ DMA of the stopwatch's own count, immediate and at HBlank, where each
@ unit reads it at its own cycle.
@ Results: words from 0x03004000 in the order measured (see the test),
@ then 0x600DF00D.
        .include "run_header.inc"
        .include "iwram_copy.inc"
        cartridge_header "TIMING DMAAR", "TMDA"

        .equ    RESULTS, 0x03004000
        .equ    DONE, 0x600DF00D
        .equ    WAITCNT, 0x04000204
        .equ    BOUNDARY, 0x08020000    @ a 128 KiB block of the cartridge opens
        .equ    TAKEN, 0x03006000       @ readings DMA 0 stores

        main_in_iwram run_all
        .include "stopwatch.inc"
        .include "dma0_take.inc"

run_all:
        ldr     r4, =0x04000100         @ the stopwatch
        mov     r7, #0x04000000         @ DMA, DISPCNT
        ldr     r11, =RESULTS
        mov     r0, #0x80               @ forced blank
        strh    r0, [r7]
        ldr     r10, =WAITCNT

        @ ---- DMA 3 immediate: WAITCNT, source, destination, count, control.
        adr     r9, dma_cases
1:      ldmia   r9!, {r0, r2, r3, r5, r6}
        cmn     r0, #1
        beq     2f
        strh    r0, [r10]
        str     r2, [r7, #0xD4]
        str     r3, [r7, #0xD8]
        strh    r5, [r7, #0xDC]
        watch_start
        strh    r6, [r7, #0xDE]
        watch_store
        b       1b

        .equ    H16, 0x8000             @ enable, halfwords
        .equ    W32, 0x8400             @ enable, words
dma_cases:
        @ from the cartridge to IWRAM
        .word   0x0000, 0x08010000, 0x03006000, 16, H16
        .word   0x0000, 0x08010000, 0x03006000, 16, W32
        .word   0x0014, 0x08010000, 0x03006000, 16, H16
        .word   0x0014, 0x08010000, 0x03006000, 16, W32
        .word   0x0000, 0x0A010000, 0x03006000, 16, H16
        .word   0x0000, 0x0C010000, 0x03006000, 16, H16
        @ across the boundary: 8 units before it, 8 after
        .word   0x0000, BOUNDARY - 16, 0x03006000, 16, H16
        .word   0x0000, BOUNDARY - 32, 0x03006000, 16, W32
        @ from IWRAM to EWRAM, VRAM, palette RAM, OAM
        .word   0x0000, 0x03006000, 0x02001000, 16, H16
        .word   0x0000, 0x03006000, 0x02001000, 16, W32
        .word   0x0000, 0x03006000, 0x06000000, 16, H16
        .word   0x0000, 0x03006000, 0x06000000, 16, W32
        .word   0x0000, 0x03006000, 0x05000000, 16, W32
        .word   0x0000, 0x03006000, 0x07000000, 16, W32
        @ from the cartridge to the cartridge (writes there are dropped)
        .word   0x0000, 0x08010000, 0x08018000, 16, H16
        @ from the cartridge with its prefetch buffer on
        .word   0x4000, 0x08010000, 0x03006000, 16, H16
        .word   -1

        @ ---- LDMIA of eight words from the cartridge at WAITCNT 0x0000:
        @ inside a block, then across the boundary (its fifth word).
2:      mov     r0, #0
        strh    r0, [r10]
        ldr     r8, =0x08010000
        watch_start
        ldmia   r8, {r0-r3, r5, r6, r9, r12}
        watch_store
        ldr     r8, =BOUNDARY - 16
        watch_start
        ldmia   r8, {r0-r3, r5, r6, r9, r12}
        watch_store

        @ ---- The same two in a loop of 16 passes, as a game's copy loop.
        ldr     r8, =0x08010000
        bl      ldm_loop
        ldr     r8, =BOUNDARY - 16
        bl      ldm_loop

        @ ---- Thumb LDMIA of four words, inside a block and across the
        @ boundary (its third word): once, then 16 passes of a loop.
        ldr     r3, =0x08010000
        bl      thumb_ldm_case
        ldr     r3, =BOUNDARY - 8
        bl      thumb_ldm_case

        @ ---- DMA 0 with a word count of 0: 0x4000 halfwords, IWRAM to a
        @ fixed IWRAM address.
        mov     r7, #0x04000000
        ldr     r0, =0x03000000
        str     r0, [r7, #0xB0]
        ldr     r0, =0x03006000
        str     r0, [r7, #0xB4]
        mov     r0, #0
        strh    r0, [r7, #0xB8]
        ldr     r0, =0x8040             @ enable, halfwords, destination fixed
        watch_start
        strh    r0, [r7, #0xBA]
        watch_store

        @ ---- DMA 0 at HBlank, copying the stopwatch, over lines 20-22,
        @ with DMA 3 of 1,000 halfwords (IWRAM to IWRAM) started early in
        @ line 20 so that line 20's HBlank falls inside it: the stopwatch
        @ around DMA 3's start, then the distances between DMA 0's readings.
        mov     r0, #20
        bl      wait_line
        add     r0, r4, #STOPWATCH
        dma0_take_at_hblank
        ldr     r0, =0x03000000
        str     r0, [r7, #0xD4]
        ldr     r0, =0x03006800
        str     r0, [r7, #0xD8]
        ldr     r0, =1000
        strh    r0, [r7, #0xDC]
        mov     r0, #0x8000             @ enable, halfwords
        ldrh    r5, [r4, #STOPWATCH]
        strh    r0, [r7, #0xDE]
        ldrh    r6, [r4, #STOPWATCH]
        sub     r0, r6, r5
        str     r0, [r11], #4
        mov     r0, #23
        bl      wait_line
        mov     r0, #0
        strh    r0, [r7, #0xBA]
        ldr     r1, =TAKEN
        ldrh    r2, [r1]
        ldrh    r3, [r1, #2]
        ldrh    r5, [r1, #4]
        sub     r0, r3, r2
        str     r0, [r11], #4
        sub     r0, r5, r3
        str     r0, [r11], #4

        @ ---- HBlank interrupts over one frame, from line 161 to line 161:
        @ the handler counts them.
        ldr     r0, =0x03007FFC
        ldr     r1, =count_irq
        str     r1, [r0]
        mov     r0, #161
        bl      wait_line
        add     r2, r4, #0x100
        mov     r0, #0x0002
        strh    r0, [r2]                @ IE: HBlank
        mvn     r0, #0
        strh    r0, [r2, #2]
        mov     r0, #0x10
        strh    r0, [r7, #4]            @ DISPSTAT: HBlank interrupt on
        mov     r0, #1
        strh    r0, [r2, #8]            @ IME
        mov     r0, #161
        bl      wait_line
        add     r2, r4, #0x100
        mov     r0, #0
        strh    r0, [r2, #8]
        strh    r0, [r2]
        strh    r0, [r7, #4]
        ldr     r0, =irqs
        ldr     r0, [r0]
        str     r0, [r11], #4

        @ ---- DMA 3 immediate of the stopwatch's count (source fixed):
        @ destination, count, control, unit size. The differences of each
        @ unit's reading to the next.
        adr     r9, count_copies
1:      ldmia   r9!, {r3, r5, r6, r8}
        cmn     r3, #1
        beq     2f
        add     r2, r4, #STOPWATCH
        str     r2, [r7, #0xD4]
        str     r3, [r7, #0xD8]
        strh    r5, [r7, #0xDC]
        watch_start
        strh    r6, [r7, #0xDE]
        bl      unit_steps
        b       1b
        @ ---- the same by DMA 0 at an HBlank, four halfwords into IWRAM
2:      add     r2, r4, #STOPWATCH
        str     r2, [r7, #0xB0]
        ldr     r3, =0x03006200
        str     r3, [r7, #0xB4]
        mov     r0, #4
        strh    r0, [r7, #0xB8]
        watch_start
        ldr     r0, =0xA100             @ enable, HBlank, source fixed
        strh    r0, [r7, #0xBA]
        mov     r0, #30
        bl      wait_line
        mov     r8, #2
        bl      unit_steps

        ldr     r0, =DONE
        str     r0, [r11]
idle:   b       idle

@ Times 16 passes of an eight-word LDMIA from r8; clobbers r0-r3, r5-r7,
@ r9, r10, r12.
ldm_loop:
        mov     r0, #16
        watch_start
1:      ldmia   r8, {r2, r3, r5-r7, r9, r10, r12}
        subs    r0, r0, #1
        bne     1b
        watch_store
        bx      lr

@ Stores the differences of four readings r8 bytes apart from r3;
@ clobbers r0-r3.
unit_steps:
        mov     r2, #3
1:      ldrh    r0, [r3]
        add     r3, r3, r8
        ldrh    r1, [r3]
        sub     r0, r1, r0
        str     r0, [r11], #4
        subs    r2, r2, #1
        bne     1b
        bx      lr

        .equ    H16_FIXED, 0x8100       @ enable, halfwords, source fixed
        .equ    W32_FIXED, 0x8500       @ enable, words, source fixed
count_copies:
        .word   0x03006100, 4, H16_FIXED, 2     @ halfwords into IWRAM
        .word   0x02010000, 4, H16_FIXED, 2     @ halfwords into EWRAM
        .word   0x02010000, 4, W32_FIXED, 4     @ words into EWRAM
        .word   -1

count_irq:
        add     r0, r4, #0x100
        ldrh    r1, [r0, #2]
        strh    r1, [r0, #2]            @ acknowledge
        ldr     r0, =irqs
        ldr     r1, [r0]
        add     r1, r1, #1
        str     r1, [r0]
        bx      lr
        .align  2
irqs:
        .word   0

        .include "wait_line.inc"

@ Stores the two counts of thumb_ldm for the address in r3; clobbers r0-r3,
@ r5-r7.
thumb_ldm_case:
        push    {lr}
        ldr     r0, =thumb_ldm
        mov     lr, pc
        bx      r0
        str     r0, [r11], #4
        str     r1, [r11], #4
        pop     {lr}
        bx      lr
        .pool

@ Thumb: an LDMIA of four words from r3 timed once (r0), then 16 passes of
@ a loop of it (r1), by the stopwatch at r4.
        .thumb
        .thumb_func
thumb_ldm:
        push    {r5-r7, lr}
        mov     r1, #0
        strh    r1, [r4, #STOPWATCH + 2]
        strh    r1, [r4, #STOPWATCH]
        mov     r1, #0x80
        mov     r0, r3
        strh    r1, [r4, #STOPWATCH + 2]
        ldmia   r0!, {r1, r2, r5, r6}
        ldrh    r0, [r4, #STOPWATCH]
        push    {r0}
        mov     r7, #16
        mov     r1, #0
        strh    r1, [r4, #STOPWATCH + 2]
        strh    r1, [r4, #STOPWATCH]
        mov     r1, #0x80
        strh    r1, [r4, #STOPWATCH + 2]
1:      mov     r0, r3
        ldmia   r0!, {r1, r2, r5, r6}
        sub     r7, #1
        bne     1b
        ldrh    r1, [r4, #STOPWATCH]
        pop     {r0}
        pop     {r5-r7}
        pop     {r2}
        bx      r2
        .arm

@ Cartridge room past the first 128 KiB block, for the copies above.
        .section .text.room, "a"
        .space  0x20100
