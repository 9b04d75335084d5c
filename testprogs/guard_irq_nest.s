@ Interrupt storm: the VBlank handler re-enables interrupts without
@ acknowledging the request, so every handler is interrupted again at once
@ and the nesting never ends. The handler counts its entries at 0x02000000;
@ the main loop counts its passes at 0x02000004 and paints the backdrop.
        .include "run_header.inc"
        cartridge_header "GUARD NESTIR", "GINS"

        .equ    COUNTS, 0x02000000

main:
        mov     r4, #0x04000000
        ldr     r0, =0x03007FFC
        ldr     r1, =irq_handler
        str     r1, [r0]
        ldr     r5, =COUNTS
        mov     r0, #0
        str     r0, [r5]
        str     r0, [r5, #4]
        strh    r0, [r4]                @ mode 0, no layers: the backdrop
        mov     r0, #0x0008
        strh    r0, [r4, #0x04]         @ VBlank interrupt request
        add     r1, r4, #0x200
        mov     r0, #1
        strh    r0, [r1]                @ IE: VBlank
        strh    r0, [r1, #8]            @ IME
        mov     r6, #0x05000000
loop:
        ldr     r0, [r5, #4]
        add     r0, r0, #1
        str     r0, [r5, #4]
        strh    r0, [r6]
        b       loop

@ IRQ mode. No acknowledge: IF keeps the VBlank bit.
irq_handler:
        ldr     r2, =COUNTS
        ldr     r3, [r2]
        add     r3, r3, #1
        str     r3, [r2]
        mrs     r3, cpsr
        bic     r3, r3, #0x80
        msr     cpsr_c, r3              @ taken again right here
        bx      lr

        .ltorg
