@ ARM guest code for the function finder's tests: a BL chain, a polling
@ loop, a switch through a word table bounded by a compare, a software
@ interrupt, a user-bank return, a mode switch and a misaligned load.
@ Addresses matter to the tests' expected function lists: keep the order.
        .arm
        .section .text.start
        .global _start
_start:
        stmfd   sp!, {r4, lr}           @ 0x08000000
        bl      leaf_a                  @ 0x08000004
        bl      chain                   @ 0x08000008
        bl      switch_fn               @ 0x0800000C
        ldmfd   sp!, {r4, pc}           @ 0x08000010

leaf_a:                                 @ 0x08000014
        mov     r0, #1
        bx      lr

chain:                                  @ 0x0800001C
        stmfd   sp!, {lr}
        bl      poll                    @ 0x08000020
        swi     0x050000                @ 0x08000024
        mov     r1, #2                  @ 0x08000028 (after the SWI)
        ldmfd   sp!, {pc}               @ 0x0800002C

poll:                                   @ 0x08000030
        ldr     r2, =0x04000004
1:      ldrh    r3, [r2]                @ 0x08000034: a load-and-compare loop
        tst     r3, #1
        beq     1b                      @ 0x0800003C
        bx      lr                      @ 0x08000040

switch_fn:                              @ 0x08000044
        stmfd   sp!, {lr}
        cmp     r0, #2                  @ 0x08000048
        bhi     sw_default              @ 0x0800004C
        ldr     r1, =sw_table           @ 0x08000050
        ldr     r1, [r1, r0, lsl #2]    @ 0x08000054
        bx      r1                      @ 0x08000058
sw_default:                             @ 0x0800005C
        mov     r0, #0
        ldmfd   sp!, {pc}

case0:                                  @ 0x08000064
        mov     r0, #10
        ldmfd   sp!, {pc}
case1:                                  @ 0x0800006C
        mov     r0, #11
        ldmfd   sp!, {pc}
case2:                                  @ 0x08000074
        msr     cpsr_c, #0xD2           @ to IRQ mode
        ldr     r0, [r1, #1]            @ misaligned load
        ldmfd   sp!, {r0, pc}^          @ 0x0800007C: return with the status restore

        .pool                           @ 0x08000080: two literals
sw_table:                               @ 0x08000088
        .word   case0, case1, case2
