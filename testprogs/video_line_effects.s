@ Per-line picture effects: a striped text background (BG0, eight stripes
@ of eight pixels, repeating every 64) whose horizontal scroll changes on
@ every line through a repeating HBlank DMA from a table, and whose display
@ control the HBlank interrupt switches so that each second band of 16 lines
@ shows only the backdrop.
@   line L, (L & 16) == 0: pixel x has stripe colour ((x + 3L) & 255) >> 3 & 7
@   line L, (L & 16) != 0: the backdrop colour
        .include "run_header.inc"
        cartridge_header "LINE EFFECTS", "LFXT"

        .equ    TABLE, 0x02000000       @ BG0HOFS per line: 3 * L
        .equ    PALETTE, 0x05000000
        .equ    VRAM, 0x06000000
        .equ    MAP, 0x0600F800         @ screen block 31

main:
        mov     r4, #0x04000000
        mov     r0, #0x80               @ forced blank while setting up
        strh    r0, [r4]

        ldr     r1, =PALETTE            @ backdrop, then stripe colours 1..8
        ldr     r2, =colours
        mov     r3, #9
1:      ldrh    r0, [r2], #2
        strh    r0, [r1], #2
        subs    r3, r3, #1
        bne     1b

        ldr     r1, =VRAM + 32          @ tile k (1..8): every texel index k
        mov     r3, #1
2:      orr     r0, r3, r3, lsl #4
        orr     r0, r0, r0, lsl #8
        orr     r0, r0, r0, lsl #16
        mov     r2, #8
3:      str     r0, [r1], #4
        subs    r2, r2, #1
        bne     3b
        add     r3, r3, #1
        cmp     r3, #9
        bne     2b

        ldr     r1, =MAP                @ map column c shows tile (c & 7) + 1
        mov     r3, #0
4:      and     r0, r3, #7
        add     r0, r0, #1
        strh    r0, [r1], #2
        add     r3, r3, #1
        cmp     r3, #1024
        bne     4b

        ldr     r1, =TABLE
        mov     r3, #0
5:      add     r0, r3, r3, lsl #1
        strh    r0, [r1], #2
        add     r3, r3, #1
        cmp     r3, #161
        bne     5b

        ldr     r0, =0x1F00             @ BG0: screen block 31, 4 bpp, priority 0
        strh    r0, [r4, #0x08]

        ldr     r0, =0x03007FFC
        ldr     r1, =handler
        str     r1, [r0]
        mov     r0, #0x10               @ DISPSTAT: HBlank interrupt
        strh    r0, [r4, #0x04]
        add     r2, r4, #0x200
        mov     r0, #0x02               @ IE: HBlank
        strh    r0, [r2]
        mov     r0, #1                  @ IME
        strh    r0, [r2, #8]

frame:
1:      ldrh    r0, [r4, #6]            @ wait for line 160
        cmp     r0, #160
        bne     1b
        @ re-arm DMA 0 for the next frame: line 0's scroll now, the DMA gives
        @ line L + 1 its scroll at the HBlank of line L
        mov     r0, #0
        strh    r0, [r4, #0xBA]
        ldr     r1, =TABLE
        ldrh    r0, [r1], #2
        strh    r0, [r4, #0x10]
        str     r1, [r4, #0xB0]
        ldr     r0, =0x04000010
        str     r0, [r4, #0xB4]
        mov     r0, #1
        strh    r0, [r4, #0xB8]
        ldr     r0, =0xA240             @ enable, HBlank, repeat, fixed destination
        strh    r0, [r4, #0xBA]
2:      ldrh    r0, [r4, #6]
        cmp     r0, #160
        beq     2b
        b       frame

handler:                                @ r0 = 0x04000000 on entry
        add     r3, r0, #0x200
        ldrh    r1, [r3, #2]            @ acknowledge
        strh    r1, [r3, #2]
        ldrh    r1, [r0, #6]            @ the next line
        add     r1, r1, #1
        cmp     r1, #228
        moveq   r1, #0
        tst     r1, #16
        moveq   r2, #0x0100             @ BG0 shown
        movne   r2, #0x0000             @ backdrop only
        strh    r2, [r0]
        bx      lr

        .pool
        .align  1
colours:
        .hword  0x7C00                  @ backdrop: blue
        .hword  0x001F, 0x03E0, 0x7FFF, 0x0000, 0x7FE0, 0x03FF, 0x7C1F, 0x4210
