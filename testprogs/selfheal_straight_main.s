@ A main of straight code that sets up and calls the function that holds
@ the program's loop, which never returns: a run reaches the loop only
@ through main's call, so that main's native code is what dispatches the
@ loop's function (and so has it compiled).
        .include "run_header.inc"
        cartridge_header "STRAIGHT MN ", "STMN"

main:
        mov     r4, #0x04000000
        ldr     r0, =0x0403             @ mode 3, BG2
        strh    r0, [r4]
        ldr     r5, =0x06000000         @ next pixel
        ldr     r6, =0x06012C00         @ end of the mode-3 frame
        ldr     r8, =0x12345678         @ state
        bl      work
        bx      lr

@ xorshift steps, each plotted: never returns
work:
1:      eor     r8, r8, r8, lsl #13
        eor     r8, r8, r8, lsr #17
        eor     r8, r8, r8, lsl #5
        strh    r8, [r5], #2
        cmp     r5, r6
        ldreq   r5, =0x06000000
        b       1b
        .pool
