@ Direct sound A fed by DMA channel 1 from timer 0: a table of signed 8-bit
@ samples, (3 * i) mod 256, played at 16,384 Hz (timer 0 overflowing every
@ 1,024 cycles) at full volume on both sides. The main loop only waits.

    .syntax unified
    .section .text.start, "ax"
    .arm
    .global _start
_start:
    ldr r0, =0x04000000
    mov r1, #0x80
    strh r1, [r0, #0x84]        @ SOUNDCNT_X: master enable
    ldr r1, =0x0B04
    strh r1, [r0, #0x82]        @ SOUNDCNT_H: A full volume, right+left, timer 0, reset

    ldr r1, =samples
    str r1, [r0, #0xBC]         @ DMA1SAD
    ldr r1, =0x040000A0
    str r1, [r0, #0xC0]         @ DMA1DAD: FIFO A
    mov r1, #4
    strh r1, [r0, #0xC4]        @ DMA1CNT_L
    ldr r1, =0xB640
    strh r1, [r0, #0xC6]        @ enable, special timing, 32-bit, repeat, fixed destination

    add r2, r0, #0x100
    ldr r1, =0xFC00
    strh r1, [r2, #0x00]        @ TM0CNT_L: reload 65536 - 1024
    mov r1, #0x80
    strh r1, [r2, #0x02]        @ TM0CNT_H: enable, prescaler 1
idle:
    b idle
    .ltorg

    .balign 4
samples:
    .set i, 0
    .rept 8192
    .byte (i * 3) & 0xFF
    .set i, i + 1
    .endr
