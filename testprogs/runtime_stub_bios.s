@ A minimal stand-in for the handheld's BIOS with the entry points the
@ runtime relies on: the vectors, the reset handler at 0x68, the IRQ
@ trampoline at 0x128 with its return at 0x138, and the SWI dispatcher at
@ 0x140 with its return path at 0x170 and its routine table at 0x1C8.
@ Every SWI number runs one routine: it stores the CPSR it runs with at
@ 0x03000000 and adds 1 to R0.

        .section .text.start, "ax"
        .arm
        .global _start
_start:
        b       reset                   @ 0x00
        b       .                       @ 0x04 undefined
        b       swi_dispatch            @ 0x08
        b       .                       @ 0x0C
        b       .                       @ 0x10
        b       .                       @ 0x14
        b       irq_trampoline          @ 0x18
        b       .                       @ 0x1C

        .org    0x68
reset:
        mov     r0, #0x12
        msr     cpsr_c, r0
        mov     sp, #0x03000000
        orr     sp, sp, #0x7F00
        orr     sp, sp, #0xA0
        mov     r0, #0x13
        msr     cpsr_c, r0
        mov     sp, #0x03000000
        orr     sp, sp, #0x7F00
        orr     sp, sp, #0xE0
        mov     r0, #0x1F
        msr     cpsr_c, r0
        mov     sp, #0x03000000
        orr     sp, sp, #0x7F00
        mov     lr, #0x08000000
        bx      lr

        .org    0x128
irq_trampoline:
        stmfd   sp!, {r0-r3, r12, lr}
        mov     r0, #0x04000000
        add     lr, pc, #0              @ lr = 0x138
        ldr     pc, [r0, #-4]

        .org    0x138
irq_return:
        ldmfd   sp!, {r0-r3, r12, lr}
        subs    pc, lr, #4

        .org    0x140
swi_dispatch:
        stmfd   sp!, {r11, r12, lr}
        ldrb    r12, [lr, #-2]          @ the comment byte
        adr     r11, swi_table
        ldr     r12, [r11, r12, lsl #2]
        mrs     r11, spsr
        stmfd   sp!, {r11}
        and     r11, r11, #0x80         @ keep the caller's I bit
        orr     r11, r11, #0x1F         @ system mode
        msr     cpsr_fc, r11
        stmfd   sp!, {r2, lr}
        adr     lr, swi_return
        bx      r12

        .org    0x170
swi_return:
        ldmfd   sp!, {r2, lr}
        mov     r12, #0xD3
        msr     cpsr_fc, r12
        ldmfd   sp!, {r11}
        msr     spsr_fc, r11
        ldmfd   sp!, {r11, r12, lr}
        movs    pc, lr

        .org    0x190
swi_routine:
        mrs     r3, cpsr
        mov     r2, #0x03000000
        str     r3, [r2]
        add     r0, r0, #1
        bx      lr

        .org    0x1C8
swi_table:
        .rept   43
        .word   swi_routine
        .endr
