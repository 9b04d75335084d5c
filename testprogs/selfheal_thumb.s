@ Thumb guest code for the function finder's tests: BL pairs, a switch
@ through a table of halfword offsets, a literal pointer to a Thumb
@ function, and a handler installed at the interrupt vector.
@ Addresses matter to the tests' expected function lists: keep the order.
        .arm
        .section .text.start
        .global _start
_start:
        adr     r0, thumb_main + 1      @ 0x08000000
        bx      r0                      @ 0x08000004

        .thumb
        .syntax unified
        .align  2
thumb_main:                             @ 0x08000008
        push    {r4, lr}
        bl      t_leaf                  @ 0x0800000A
        bl      t_switch                @ 0x0800000E
        ldr     r0, =t_handler + 1      @ 0x08000012
        ldr     r1, =0x03007FFC         @ 0x08000014
        str     r0, [r1]                @ 0x08000016
        ldr     r2, =t_callback + 1     @ 0x08000018
        pop     {r4, pc}                @ 0x0800001A

t_leaf:                                 @ 0x0800001C
        movs    r0, #1
        bx      lr

t_switch:                               @ 0x08000020
        push    {lr}
        cmp     r1, #2                  @ 0x08000022
        bhi     t_default               @ 0x08000024
        adr     r3, t_table             @ 0x08000026
        lsls    r2, r1, #1              @ 0x08000028
        ldrh    r0, [r3, r2]            @ 0x0800002A
        lsls    r0, r0, #1              @ 0x0800002C
        add     pc, r0                  @ 0x0800002E: cases at 0x08000032 + 2 * entry
        nop                             @ 0x08000030
t_case0:                                @ 0x08000032
        movs    r0, #10
        pop     {pc}
t_case1:                                @ 0x08000036
        movs    r0, #11
        pop     {pc}
t_case2:                                @ 0x0800003A
        movs    r0, #12
        pop     {pc}
t_default:                              @ 0x0800003E
        movs    r0, #0
        pop     {pc}
        .align  2
t_table:                                @ 0x08000044
        .short  (t_case0 - t_case0) / 2
        .short  (t_case1 - t_case0) / 2
        .short  (t_case2 - t_case0) / 2
        .short  0

t_handler:                              @ 0x0800004C
        push    {lr}
        movs    r0, #3
        pop     {pc}

t_callback:                             @ 0x08000052
        push    {r4, lr}
        movs    r4, #4
        pop     {r4, pc}
        .pool
