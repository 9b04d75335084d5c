@ ARM code entered with bit 1 of the pc set. A Thumb `bx pc` at an address
@ that is not a word's leaves the pc two bytes past a word boundary in ARM
@ state: the opcodes fetched are the aligned words, while the pc keeps the
@ bit, so everything that reads it (a MOV from pc, a pc-relative load, a
@ branch's target) sees it. A game's main loop waits for VBlank in the
@ BIOS each frame and calls a Thumb helper in the cartridge that switches
@ this way, and the same helper copied to IWRAM; each returns:
@   r0: the value a MOV from pc reads, less the helper's address
@   r1: a pc-relative LDR of the word 0x12345678 placed two words on (the
@       load's address is a halfword's, so the word comes rotated)
@   r2: a loop of 10 passes whose backward branch keeps the bit: 3 a pass
@ Results: words from 0x03004000, the three of each helper on each of four
@ frames, then 0x600DF00D.
        .include "run_header.inc"
        cartridge_header "CPU PC BIT 1", "CPB1"

        .equ    RESULTS, 0x03004000
        .equ    DONE, 0x600DF00D
        .equ    FRAMES, 4
        .equ    IWRAM_HELPER, 0x03000100

main:
        mov     r4, #0x04000000
        irq_vector irq_handler
        @ the helper copied to IWRAM, as a game copies its fast code
        ldr     r0, =helper
        ldr     r1, =IWRAM_HELPER
        ldr     r2, =helper_end
1:      ldr     r3, [r0], #4
        str     r3, [r1], #4
        cmp     r0, r2
        blo     1b
        vblank_interrupt_on
        ldr     r5, =RESULTS
        mov     r6, #FRAMES
frame:
        swi     0x050000                @ VBlankIntrWait
        ldr     r3, =helper + 1
        bl      call_r3
        ldr     r3, =helper
        sub     r0, r0, r3
        stmia   r5!, {r0-r2}
        ldr     r3, =IWRAM_HELPER + 1
        bl      call_r3
        ldr     r3, =IWRAM_HELPER
        sub     r0, r0, r3
        stmia   r5!, {r0-r2}
        subs    r6, r6, #1
        bne     frame
        ldr     r0, =DONE
        str     r0, [r5]
idle:   swi     0x050000
        b       idle

call_r3:
        bx      r3

irq_handler:
        bios_wait_irq_handler
        .pool

        .thumb
        .align  2
helper:
        nop                             @ so that the BX below is not at a word
        bx      pc                      @ ARM at helper + 6: bit 1 set
        .arm
        mov     r0, pc                  @ helper + 6 + 8
        ldr     r1, [pc]                @ from helper + 18: the word at 16, rotated
        b       1f
        .word   0x12345678
1:      mov     r2, #0
        mov     r3, #10
2:      add     r2, r2, #3
        subs    r3, r3, #1
        bne     2b
        bx      lr
        .align  2
helper_end:
