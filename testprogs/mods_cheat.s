@ Cheat target: shows the halfword at 0x02000000 as the backdrop colour,
@ over and over, so a cheat that writes it changes the picture.
        .include "run_header.inc"
        cartridge_header "MODS CHEAT  ", "MCHT"

main:
        mov     r4, #0x04000000
        mov     r0, #0
        strh    r0, [r4]                @ mode 0, no layers: the backdrop shows
        ldr     r5, =0x02000000
        ldr     r6, =0x05000000
1:      ldrh    r0, [r5]
        strh    r0, [r6]
        b       1b
        .ltorg
