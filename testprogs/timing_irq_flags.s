@ When a game's code sees a timer's interrupt request: Thumb code in the
@ cartridge (wait state 0 at 4/2, the prefetch buffer off) starts timer 0
@ from 0xFFEC with its interrupt enabled (IME off, so none is taken) and
@ reads IF six times in a row; then, started the same way, it reads the
@ timer's count six times. Each pair of passes follows 0 to 4 NOPs, so
@ that the reads fall on each phase of the overflow.
@ Then the same for a serial transfer's end (8 bits at 256 KiHz, its
@ interrupt on): after a wait of about 500 cycles, six reads of IF, then
@ six of SIOCNT, at five phases.
@ Then at five phases of timer 0's one overflow (started the same way, its
@ reload then 0) a read of IF followed by a later one, and an
@ acknowledgement of the timer's request in the first read's place
@ followed by the same later read.
@ Results: words from 0x03004000, for each phase the index of the first
@ read of IF that shows the timer's request and of the first read of the
@ count that shows the reload (a count below the one before); then for
@ each phase the first read of IF that shows the serial request and the
@ first of SIOCNT that shows the transfer ended; then for each phase the
@ timer's bit in the two reads and in the read after the acknowledgement;
@ then 0x600DF00D.
        .include "run_header.inc"
        cartridge_header "TIMING IRQIF", "TMIF"

        .equ    RESULTS, 0x03004000
        .equ    DONE, 0x600DF00D
        .equ    READS, 0x03006000       @ a pass's six readings
        .equ    RELOAD, 0xFFEC
        .equ    SERIAL_WAIT, 35         @ passes of the wait before the reads

main:
        ldr     r0, =thumb_main + 1
        bx      r0
        .pool

        .thumb
        .align  1
@ \nops NOPs, then six reads from r\base into r0-r3, r6, r7, kept at READS.
@ Clobbers r4.
        .macro  six_reads nops, base
        .rept   \nops
        mov     r8, r8
        .endr
        ldrh    r0, [\base]
        ldrh    r1, [\base]
        ldrh    r2, [\base]
        ldrh    r3, [\base]
        ldrh    r6, [\base]
        ldrh    r7, [\base]
        ldr     r4, =READS
        stmia   r4!, {r0-r3, r6, r7}
        .endm

@ Stores r0 as the next result (r9 its place).
        .macro  store_result
        mov     r7, r9
        stmia   r7!, {r0}
        mov     r9, r7
        .endm

@ Stops timer 0, acknowledges its request and starts it from RELOAD with
@ its interrupt on: r4 the timer, r5 IF, r3 timer 0's bit. Clobbers r0.
        .macro  restart_timer0
        ldr     r4, =0x04000100
        ldr     r5, =0x04000202
        mov     r0, #0
        strh    r0, [r4, #2]
        mov     r3, #8
        strh    r3, [r5]
        ldr     r0, =RELOAD
        strh    r0, [r4]
        mov     r0, #0xC0               @ on, interrupt, prescaler 1
        strh    r0, [r4, #2]
        .endm

@ restart_timer0, then six_reads from r\base (r5 IF, r4 the count).
@ Clobbers r0-r7.
        .macro  timed_reads nops, base
        restart_timer0
        six_reads \nops, \base
        .endm

        .macro  phase nops
        timed_reads \nops, r5
        mov     r0, #0x08               @ IF's timer 0 bit
        bl      first_with_bit
        store_result
        timed_reads \nops, r4
        bl      first_reloaded
        store_result
        .endm

@ restart_timer0 (its reload then 0, so that it overflows once in the
@ pass), then after \nops NOPs either reads IF into r0 (\ack 0) or writes
@ timer 0's bit to it (\ack 1: the acknowledgement), then after two NOPs
@ reads IF into r1. Clobbers r0-r5.
        .macro  ack_pass nops, ack
        restart_timer0
        mov     r0, #0                  @ the reload after the first overflow:
        strh    r0, [r4]                @ no second one for 65,536 cycles
        .rept   \nops
        mov     r8, r8
        .endr
        .if     \ack
        strh    r3, [r5]
        .else
        ldrh    r0, [r5]
        .endif
        mov     r8, r8
        mov     r8, r8
        ldrh    r1, [r5]
        .endm

@ The read pass's two readings of timer 0's bit, then the acknowledgement
@ pass's reading after it, as results.
        .macro  ack_phase nops
        ack_pass \nops + 0, 0
        mov     r2, #8
        and     r0, r2
        and     r1, r2
        mov     r6, r1
        store_result
        mov     r0, r6
        store_result
        ack_pass \nops + 0, 1
        mov     r0, #8
        and     r0, r1
        store_result
        .endm

@ Acknowledges the serial request and starts an 8-bit transfer on the
@ internal clock at 256 KiHz (512 cycles) with its interrupt on, waits
@ SERIAL_WAIT passes of a loop (14 cycles each), then six_reads from
@ r\base (r5 IF, r4 SIOCNT). Clobbers r0-r7.
        .macro  serial_reads nops, base
        ldr     r4, =0x04000128
        ldr     r5, =0x04000202
        mov     r0, #0x80
        strh    r0, [r5]
        ldr     r0, =0x4081             @ interrupt, start, internal clock
        strh    r0, [r4]
        mov     r0, #SERIAL_WAIT
1:      sub     r0, #1
        bne     1b
        six_reads \nops, \base
        .endm

        .macro  serial_phase nops
        serial_reads \nops, r5
        mov     r0, #0x80               @ IF's serial bit
        bl      first_with_bit
        store_result
        serial_reads \nops, r4
        mov     r0, #0x80               @ SIOCNT's start bit, clear at the end
        bl      first_without_bit
        store_result
        .endm

        .thumb_func
thumb_main:
        ldr     r0, =RESULTS
        mov     r9, r0
        phase   0
        phase   1
        phase   2
        phase   3
        phase   4
        b       2f                      @ over the phases' literals
        .pool
2:      serial_phase 0
        serial_phase 1
        serial_phase 2
        serial_phase 3
        serial_phase 4
        b       2f
        .pool
2:      ack_phase 0
        ack_phase 1
        ack_phase 2
        ack_phase 3
        ack_phase 4
        ldr     r0, =DONE
        store_result
1:      b       1b
        .pool

@ The index of the first reading at READS below the one before (6: none),
@ in r0. Clobbers r1-r3.
        .thumb_func
first_reloaded:
        ldr     r1, =READS
        mov     r0, #1
1:      ldrh    r2, [r1]
        ldrh    r3, [r1, #4]
        cmp     r3, r2
        bcc     2f
        add     r1, #4
        add     r0, #1
        cmp     r0, #6
        bne     1b
2:      bx      lr

@ The index of the first reading at READS with (first_with_bit) or
@ without (first_without_bit) the bits r0 (6: none), in r0. Clobbers
@ r1-r4.
        .thumb_func
first_with_bit:
        mov     r3, #0
        b       1f
        .thumb_func
first_without_bit:
        mov     r3, r0
1:      mov     r4, r0
        ldr     r1, =READS
        mov     r0, #0
2:      ldrh    r2, [r1]
        and     r2, r4
        cmp     r2, r3
        bne     3f
        add     r1, #4
        add     r0, #1
        cmp     r0, #6
        bne     2b
3:      bx      lr
        .pool
