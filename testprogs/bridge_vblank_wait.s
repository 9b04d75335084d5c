@ Interrupt-driven frame counter for runs without a BIOS image: a VBlank
@ handler installed at 0x03007FFC counts the interrupts it serves and
@ reports them in the BIOS flag word; the main loop waits with
@ VBlankIntrWait and counts the waits that return. The backdrop turns red
@ when the two counts ever differ after a wait, green while they agree.
        .include "run_header.inc"
        cartridge_header "BRIDGE VWAIT", "BVWT"

        .equ    COUNTS, 0x03000000      @ waits, interrupts, BIOS word, faults

main:
        mov     r4, #0x04000000
        ldr     r0, =0x03007FFC
        ldr     r1, =irq_handler
        str     r1, [r0]
        ldr     r5, =COUNTS
        mov     r0, #0
        str     r0, [r5]
        str     r0, [r5, #4]
        str     r0, [r5, #8]
        str     r0, [r5, #12]
        strh    r0, [r4]                @ mode 0, no layers: the backdrop
        mov     r0, #0x0008
        strh    r0, [r4, #0x04]         @ VBlank interrupt request
        add     r1, r4, #0x200
        mov     r0, #1
        strh    r0, [r1]                @ IE: VBlank
        strh    r0, [r1, #8]            @ IME

frame:
        swi     0x050000                @ VBlankIntrWait
        ldr     r0, [r5]
        add     r0, r0, #1
        str     r0, [r5]
        ldr     r1, [r5, #4]
        cmp     r0, r1
        ldrne   r2, [r5, #12]
        addne   r2, r2, #1
        strne   r2, [r5, #12]
        mov     r2, #0                  @ the BIOS as cartridge code sees it
        ldr     r2, [r2]
        str     r2, [r5, #8]
        ldr     r2, [r5, #12]
        cmp     r2, #0
        moveq   r3, #0x03E0             @ green
        movne   r3, #0x001F             @ red
        mov     r2, #0x05000000
        strh    r3, [r2]
        b       frame

@ IRQ mode, R0 = 0x04000000 from the BIOS entry.
irq_handler:
        add     r0, r0, #0x200
        ldrh    r1, [r0, #2]
        strh    r1, [r0, #2]            @ acknowledge
        ldr     r2, =0x03007FF8
        ldrh    r3, [r2]
        orr     r3, r3, r1
        strh    r3, [r2]
        tst     r1, #1
        ldrne   r2, =COUNTS + 4
        ldrne   r3, [r2]
        addne   r3, r3, #1
        strne   r3, [r2]
        bx      lr

        .ltorg
