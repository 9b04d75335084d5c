@ A block routine in the shape the widescreen probes watch: R0 map header,
@ R1 tilemap entry index of the block's top-left tile, R2/R3 world block x/y.
@ It writes the block's 2x2 tile entries into the three tilemaps whose
@ pointers are the words at 0x03000000, 0x03000004 and 0x03000008; each
@ entry is (y << 8 | x) of the world block plus the layer and the tile's
@ place in the block (0-3) in bits 12-15.
        .include "run_header.inc"
        cartridge_header "WS BLOCK    ", "WSBK"

        .thumb
        .global block_routine
block_routine:                          @ 0x080000C0
        push    {r4-r7, lr}
        lsl     r5, r1, #1              @ byte offset of the top-left entry
        lsl     r6, r3, #8
        mov     r7, #0xFF
        and     r7, r2
        orr     r6, r7                  @ y << 8 | x
        ldr     r4, =0x03000000
        mov     r1, #0                  @ layer
1:      ldr     r7, [r4]
        add     r7, r5
        strh    r6, [r7, #0]            @ tile (0,0)
        ldr     r0, =0x1000
        add     r0, r6
        strh    r0, [r7, #2]            @ tile (1,0)
        add     r7, #64
        ldr     r0, =0x2000
        add     r0, r6
        strh    r0, [r7, #0]            @ tile (0,1)
        ldr     r0, =0x3000
        add     r0, r6
        strh    r0, [r7, #2]            @ tile (1,1)
        add     r6, #1                  @ next layer
        add     r4, #4
        add     r1, #1
        cmp     r1, #3
        bne     1b
        pop     {r4-r7}
        pop     {r0}
        bx      r0
        .pool

        .arm
main:   b       main
