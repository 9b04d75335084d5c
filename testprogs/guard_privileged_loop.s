@ A main loop that never leaves a privileged mode. The mode comes from the
@ byte at 0x080000C0 (patched by the tests: 0x13 SVC, 0x12 IRQ, 0x1B UND),
@ interrupts stay masked, and the loop counts its passes into the backdrop
@ colour without ever halting.
        .include "run_header.inc"
        cartridge_header "GUARD PRIVLP", "GPRV"
mode_byte:
        .word   0x13

main:
        ldr     r0, mode_byte
        and     r0, r0, #0x1F
        orr     r0, r0, #0xC0           @ IRQ and FIQ masked
        msr     cpsr_c, r0
        mov     r4, #0x04000000
        mov     r0, #0
        strh    r0, [r4]                @ mode 0, no layers: the backdrop
        mov     r5, #0x05000000
        mov     r1, #0
loop:
        add     r1, r1, #1
        strh    r1, [r5]
        b       loop
