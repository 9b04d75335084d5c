@ Reads of the BIOS from outside it, in a game's shape: the main loop waits
@ for VBlank in the BIOS, then waits in the cartridge for a VCount
@ interrupt; the handler (in the cartridge, called by the BIOS) reads the
@ BIOS too. The BIOS answers such a read with the last opcode it fetched.
@ Results: three words a frame from 0x03004000 for eight frames: what the
@ handler read (its last run), what the main loop read after the BIOS wait
@ returned, and after the VCount interrupt returned into the cartridge;
@ then 0x600DF00D.
        .include "run_header.inc"
        cartridge_header "TIMING BIOSL", "TMBL"

        .equ    RESULTS, 0x03004000
        .equ    DONE, 0x600DF00D
        .equ    WORDS, 3 * 8
        .equ    HANDLER_READ, 0x03003000
        .equ    VCOUNT_SEEN, 0x03003004

main:
        mov     r4, #0x04000000
        irq_vector irq_handler
        ldr     r0, =(100 << 8) | 0x28  @ VBlank and VCount (line 100) requests
        strh    r0, [r4, #0x04]
        add     r1, r4, #0x200
        mov     r0, #0x05               @ IE: VBlank, VCount
        strh    r0, [r1]
        mov     r0, #1
        strh    r0, [r1, #8]            @ IME
        ldr     r8, =RESULTS
        mov     r9, #0
        mov     r10, #0                 @ the BIOS's first word
frame:
        swi     0x050000                @ VBlankIntrWait
        ldr     r5, [r10]
        ldr     r0, =HANDLER_READ
        ldr     r0, [r0]
        bl      note
        mov     r0, r5
        bl      note
        ldr     r2, =VCOUNT_SEEN
        mov     r3, #0
        str     r3, [r2]
1:      ldr     r3, [r2]                @ in the cartridge until the interrupt
        cmp     r3, #0
        beq     1b
        ldr     r0, [r10]
        bl      note
        cmp     r9, #WORDS
        blo     frame
        ldr     r0, =DONE
        bl      note
idle:   b       idle

@ r0 kept as the next result.
note:
        str     r0, [r8, r9, lsl #2]
        add     r9, r9, #1
        bx      lr

irq_handler:                            @ r4 = 0x04000000 (the main loop's)
        mov     r2, #0
        ldr     r3, [r2]                @ the BIOS, read from outside it
        ldr     r2, =HANDLER_READ
        str     r3, [r2]
        add     r0, r4, #0x200
        ldrh    r1, [r0, #2]
        strh    r1, [r0, #2]            @ acknowledged
        ldr     r2, =0x03007FF8         @ told to the BIOS wait
        ldrh    r3, [r2]
        orr     r3, r3, r1
        strh    r3, [r2]
        tst     r1, #0x04
        ldrne   r2, =VCOUNT_SEEN
        movne   r3, #1
        strne   r3, [r2]
        bx      lr
        .pool
