@ Tone cartridge: square-wave channel 2 plays a steady 1,024 Hz tone at full
@ volume on both sides (131072 / (2048 - 1920) Hz), then the program idles.
        .include "run_header.inc"
        cartridge_header "HOST TONE   ", "HTON"

main:
        mov     r4, #0x04000000
        mov     r0, #0x80
        strh    r0, [r4, #0x84]         @ SOUNDCNT_X: sound on
        ldr     r0, =0x2277
        strh    r0, [r4, #0x80]         @ SOUNDCNT_L: channel 2 left and right, volume 7
        mov     r0, #0x0002
        strh    r0, [r4, #0x82]         @ SOUNDCNT_H: tone channels at 100 %
        ldr     r0, =0xF080
        strh    r0, [r4, #0x68]         @ SOUND2CNT_L: 50 % duty, envelope volume 15, no step
        ldr     r0, =0x8780
        strh    r0, [r4, #0x6C]         @ SOUND2CNT_H: frequency 1920, restart
idle:
        b       idle
        .ltorg
