@ Tight loops in IWRAM whose code is rewritten while they run by something
@ other than their own stores: a timer interrupt every 1024 cycles flips the
@ add of an ARM and of a Thumb loop between #1 and #2, and an HBlank DMA
@ writes a table of alternating adds into a third loop. Each loop's sum
@ shows which versions of its code ran. Every round's sums go to IWRAM.
        .include "run_header.inc"
        cartridge_header "RAM LOOPS   ", "RAML"

        .equ    ARM_LOOP, 0x03000400
        .equ    THUMB_LOOP, 0x03000500
        .equ    DMA_LOOP, 0x03000600
        .equ    IRQ_COUNT, 0x03002000
        .equ    ROUNDS, 0x03002004
        .equ    RESULTS, 0x03002100

main:
        msr     cpsr_c, #0x1F           @ system mode, interrupts on
        ldr     sp, =0x03007E00
        ldr     r0, =0x03007FFC
        ldr     r1, =irq_handler
        str     r1, [r0]
        mov     r4, #0x04000000
        ldr     r0, =0x4317             @ ROM waits 3/1, prefetch on
        add     r1, r4, #0x200
        strh    r0, [r1, #4]
        add     r1, r4, #0x100
        ldr     r0, =0xFC00             @ timer 0: overflow every 1024 cycles
        strh    r0, [r1]
        mov     r0, #0xC0               @ enabled, interrupt on overflow
        strh    r0, [r1, #2]
        mov     r0, #8                  @ timer 0 interrupt
        add     r1, r4, #0x200
        strh    r0, [r1]
        mov     r0, #1
        strh    r0, [r1, #8]            @ IME
        mov     r11, #0                 @ round

round:
        @ fresh copies of the three loops
        ldr     r0, =arm_loop
        ldr     r1, =ARM_LOOP
        bl      copy_loop
        ldr     r0, =thumb_loop
        ldr     r1, =THUMB_LOOP
        bl      copy_loop
        ldr     r0, =dma_loop
        ldr     r1, =DMA_LOOP
        bl      copy_loop

        @ the ARM loop, flipped by the interrupt
        mov     r0, #0
        ldr     r3, =2000
        ldr     r12, =ARM_LOOP
        mov     lr, pc
        bx      r12
        mov     r7, r0
        @ the Thumb loop, flipped by the interrupt
        mov     r0, #0
        ldr     r3, =2000
        ldr     r12, =THUMB_LOOP + 1
        mov     lr, pc
        bx      r12
        mov     r8, r0
        @ the loop the HBlank DMA writes into, one table word each line,
        @ started where a dozen visible lines follow
1:      ldrh    r0, [r4, #6]
        cmp     r0, #140
        bhi     1b
        ldr     r0, =dma_table
        str     r0, [r4, #0xD4]
        ldr     r0, =DMA_LOOP
        str     r0, [r4, #0xD8]
        ldr     r0, =0xA6400001         @ HBlank, repeat, words, fixed target
        str     r0, [r4, #0xDC]
        mov     r0, #0
        ldr     r3, =3000
        ldr     r12, =DMA_LOOP
        mov     lr, pc
        bx      r12
        mov     r9, r0
        mov     r0, #0
        str     r0, [r4, #0xDC]         @ DMA off

        @ the round's sums
        ldr     r0, =RESULTS
        and     r1, r11, #0x3F
        add     r0, r0, r1, lsl #4
        stmia   r0, {r7-r9, r11}
        add     r11, r11, #1
        ldr     r0, =ROUNDS
        str     r11, [r0]
        b       round

@ r0 = a loop (four words), r1 = where it goes
copy_loop:
        ldmia   r0, {r2, r3, r5, r6}
        stmia   r1, {r2, r3, r5, r6}
        bx      lr

irq_handler:
        mov     r3, #0x04000000
        add     r3, r3, #0x200
        ldr     r2, [r3]
        and     r2, r2, r2, lsr #16
        strh    r2, [r3, #2]
        ldr     r3, =0x03007FF8
        ldrh    r1, [r3]
        orr     r1, r1, r2
        strh    r1, [r3]
        ldr     r3, =IRQ_COUNT
        ldr     r1, [r3]
        add     r1, r1, #1
        str     r1, [r3]
        @ add #1 <-> add #2 in both flipped loops
        ldr     r3, =ARM_LOOP
        ldr     r1, [r3]
        eor     r1, r1, #3
        str     r1, [r3]
        ldr     r3, =THUMB_LOOP
        ldrh    r1, [r3]
        eor     r1, r1, #3
        strh    r1, [r3]
        bx      lr
        .pool

@ ---- copied to IWRAM ----
        .align  2
arm_loop:
1:      add     r0, r0, #1
        subs    r3, r3, #1
        bne     1b
        bx      lr
dma_loop:
1:      add     r0, r0, #1
        subs    r3, r3, #1
        bne     1b
        bx      lr

        .thumb
        .align  2
thumb_loop:
1:      add     r0, #1
        sub     r3, #1
        bne     1b
        bx      lr
        .hword  0, 0, 0, 0

        .arm
        .align  2
dma_table:
        .rept   32
        add     r0, r0, #2
        add     r0, r0, #1
        .endr
