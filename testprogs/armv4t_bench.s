@ CPU-bound loops for the interpreter benchmark: a Thumb loop run from the
@ cartridge and an ARM loop copied to IWRAM, each mixing ALU work, loads and
@ stores and branches, called alternately forever.

    .syntax unified
    .section .text.start, "ax"
    .arm
    .global _start
_start:
    ldr r0, =__iwram_load
    ldr r1, =__iwram_start
    ldr r2, =__iwram_end
copy_iwram:
    cmp r1, r2
    ldrlt r3, [r0], #4
    strlt r3, [r1], #4
    blt copy_iwram
    ldr sp, =0x03007F00
    mov r0, #0
    mov r1, #0
outer:
    ldr r7, =thumb_loop + 1
    mov lr, pc
    bx r7
    ldr r7, =arm_loop
    mov lr, pc
    bx r7
    b outer
    .ltorg

    .text
    .thumb
    .thumb_func
thumb_loop:
    push {r4-r7, lr}
    movs r4, #64
    ldr r5, =0x02000000
1:
    adds r0, r0, r4
    eors r1, r0
    lsls r2, r1, #3
    str r2, [r5, #4]
    ldr r3, [r5, #4]
    strh r3, [r5, #8]
    ldrb r6, [r5, #8]
    cmp r6, #0x80
    bhi 2f
    adds r1, r1, #1
2:
    subs r4, #1
    bne 1b
    pop {r4-r7}
    pop {r2}
    bx r2
    .align 2
    .ltorg

    .section .iwram, "ax"
    .arm
arm_loop:
    stmfd sp!, {r4-r6, lr}
    mov r4, #64
    ldr r5, =0x03001000
1:
    add r0, r0, r4, lsl #2
    eor r1, r1, r0, ror #3
    mul r2, r1, r4
    str r2, [r5], #4
    ldr r3, [r5, #-4]!
    ldmia r5, {r6}
    tst r3, #1
    orrne r0, r0, #1
    subs r4, r4, #1
    bne 1b
    ldmfd sp!, {r4-r6, pc}
    .ltorg
