@ A battery save and a long function: every frame the cartridge counts up
@ a 32-bit number in SRAM (bytes 0-3, its complement in bytes 4-7) and then
@ runs a function of some three thousand different instructions, whose
@ native code takes a compiler several objects and seconds to build. A
@ synchronous heal compiles it on the guest's thread in the first frame.
        .include "run_header.inc"
        cartridge_header "RUN LONGCOMP", "RLCP"

main:
        mov     r4, #0x04000000
        mov     r5, #0x0E000000         @ SRAM
        mov     r6, #0                  @ the count
frame:
        add     r6, r6, #1
        mov     r0, r6
        mvn     r1, r6
        mov     r2, #0
1:      strb    r0, [r5, r2]
        add     r3, r2, #4
        strb    r1, [r5, r3]
        mov     r0, r0, lsr #8
        mov     r1, r1, lsr #8
        add     r2, r2, #1
        cmp     r2, #4
        bne     1b
        bl      long_work
2:      ldrh    r0, [r4, #6]            @ wait for line 160
        cmp     r0, #160
        bne     2b
3:      ldrh    r0, [r4, #6]            @ and for it to pass
        cmp     r0, #160
        beq     3b
        b       frame
        .pool

@ No two neighbours alike: nothing of it folds into a loop.
long_work:
        mov     r0, #0
        mov     r1, #0
        .set    k, 0
        .rept   1500
        add     r0, r0, #(k & 0xFF)
        eor     r1, r1, r0, ror #((k % 31) + 1)
        .set    k, k + 1
        .endr
        bx      lr

        .align  4
        .ascii  "SRAM_V113"
        .space  32                      @ the save type scan looks 16 bytes on
