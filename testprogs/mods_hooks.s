@ Function hooks: calls an ARM and a Thumb counting function 100 times each,
@ then parks. The functions sit at fixed addresses so a test can hook them:
@ bump_arm at 0x08000400 adds 1 to the word at 0x03000000, bump_thumb at
@ 0x08000420 adds 1 to the word at 0x03000004.
        .include "run_header.inc"
        cartridge_header "MODS HOOKS  ", "MHOK"

main:
        ldr     r0, =0x03000000
        mov     r1, #0
        str     r1, [r0]
        str     r1, [r0, #4]
        mov     r4, #100
1:      bl      bump_arm
        ldr     r3, =bump_thumb + 1
        mov     lr, pc
        bx      r3
        subs    r4, r4, #1
        bne     1b
        ldr     r5, =0x03000010
        mov     r1, #1
        str     r1, [r5]                @ done flag
park:   b       park
        .ltorg

        .org    0x400
        .arm
bump_arm:
        ldr     r1, [r0]
        add     r1, r1, #1
        str     r1, [r0]
        bx      lr

        .org    0x420
        .thumb
        .thumb_func
bump_thumb:
        ldr     r1, [r0, #4]
        add     r1, r1, #1
        str     r1, [r0, #4]
        bx      lr
