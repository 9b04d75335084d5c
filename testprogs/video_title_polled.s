@ Title-screen cartridge whose main loop waits for each VBlank by reading
@ VCOUNT, as some games do, instead of halting in the BIOS: the CPU runs
@ through the frame, so each line is drawn at its own HBlank. The picture
@ is the still title screen of run_title_screen.s (a tiled logo over a
@ patterned background, blended, and a row of sprites), and the loop
@ writes the same scroll values and copies the same shadow OAM by DMA.
        .include "run_header.inc"
        cartridge_header "VIDEO POLL  ", "VPOL"

        .equ    SPRITES, 16
        .equ    SHADOW_OAM, 0x02000000
        .equ    FRAMES, 0x02000400

main:
        ldr     r0, =0x03007FFC
        ldr     r1, =irq_handler
        str     r1, [r0]
        mov     r4, #0x04000000

        @ palettes: 256 background and 256 object colours
        dma3    palette, 0x05000000, 0x84000100

        @ 32 tiles of 4 bpp in char block 0: stripes and checks by pattern
        ldr     r0, =0x06000000
        mov     r1, #0                  @ word index
1:      mov     r2, r1, lsr #3          @ tile number
        and     r3, r1, #7              @ row
        eor     r2, r2, r3, lsl #1
        and     r2, r2, #15
        orr     r2, r2, r2, lsl #4
        orr     r2, r2, r2, lsl #8
        orr     r2, r2, r2, lsl #16
        str     r2, [r0], #4
        add     r1, r1, #1
        cmp     r1, #32 * 8
        bne     1b

        @ BG1 (screen block 29): the background pattern, entries counted
        @ down from the last (row r, column c: tile (c & 15) + r)
        ldr     r0, =0x0600E800 + 2048
        mov     r1, #1024
2:      sub     r1, r1, #1
        and     r2, r1, #15
        add     r2, r2, r1, lsr #5
        and     r2, r2, #31
        orr     r2, r2, #0x2000         @ palette bank 2
        strh    r2, [r0, #-2]!
        cmp     r1, #0
        bne     2b

        @ BG0 (screen block 28): the logo, a block of rows 6..11, columns 4..25
        ldr     r0, =0x0600E000
        mov     r1, #6                  @ row
3:      mov     r2, #4                  @ column
4:      add     r3, r2, r1, lsl #5
        add     r3, r0, r3, lsl #1
        add     r5, r1, r2
        and     r5, r5, #15
        add     r5, r5, #16
        orr     r5, r5, #0x1000         @ palette bank 1
        strh    r5, [r3]
        add     r2, r2, #1
        cmp     r2, #26
        bne     4b
        add     r1, r1, #1
        cmp     r1, #12
        bne     3b

        @ object tiles: one 8x8 arrow, 4 bpp, at the start of OBJ VRAM
        dma3    arrow, 0x06010000, 0x84000008

        @ shadow OAM: a row of sprites under the logo ("press start"), the
        @ other entries hidden
        ldr     r0, =SHADOW_OAM
        mov     r1, #0
5:      cmp     r1, #SPRITES
        movhs   r2, #0x0200             @ attribute 0: hidden
        movlo   r2, #120                @ attribute 0: y
        strh    r2, [r0], #2
        add     r2, r1, r1, lsl #2
        add     r2, r2, #40             @ attribute 1: x
        strh    r2, [r0], #2
        mov     r2, #0
        strh    r2, [r0], #4            @ attribute 2: tile 0; the affine word
        add     r1, r1, #1
        cmp     r1, #128
        bne     5b

        ldr     r0, =0x1C00             @ BG0: char 0, screen 28
        strh    r0, [r4, #0x08]
        ldr     r0, =0x1D01             @ BG1: char 0, screen 29, priority 1
        strh    r0, [r4, #0x0A]
        ldr     r0, =0x0241             @ BG0 over BG1, alpha blended
        strh    r0, [r4, #0x50]
        ldr     r0, =0x060A
        strh    r0, [r4, #0x52]
        ldr     r0, =0x1340             @ mode 0, BG0, BG1, OBJ, 1D objects
        strh    r0, [r4]

        vblank_interrupt_on

frame:
        add     r1, r4, #0x06           @ VCOUNT
1:      ldrh    r0, [r1]                @ out of the VBlank of the frame before
        cmp     r0, #160
        bhs     1b
2:      ldrh    r0, [r1]                @ into this frame's VBlank
        cmp     r0, #160
        blo     2b

        @ shadow OAM to OAM in the blank
        dma3    SHADOW_OAM, 0x07000000, 0x84000100

        mov     r0, #0                  @ the scroll, written again
        strh    r0, [r4, #0x10]
        strh    r0, [r4, #0x12]
        mov     r0, #4
        strh    r0, [r4, #0x14]

        add     r1, r4, #0x100
        ldrh    r0, [r1, #0x30]         @ KEYINPUT: start pressed ends the title
        tst     r0, #0x0008
        beq     frame
        ldr     r1, =FRAMES
        ldr     r0, [r1]
        add     r0, r0, #1
        str     r0, [r1]
        b       frame

irq_handler:
        bios_wait_irq_handler

        .align  2
        .pool

        .section .rodata
        .align  2
palette:                                @ grey-blue ramps, bank by bank
        .irp    bank, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        .irp    i, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
        .hword  ((\i * 2) | (\i * 2) << 5 | ((\bank + \i) & 31) << 10)
        .endr
        .endr
arrow:
        .word   0x00000001, 0x00000011, 0x00000121, 0x00001221
        .word   0x00012221, 0x00001221, 0x00000121, 0x00000011
