@ The title screen of run_title_screen.s, whose main loop, after each
@ VBlank, waits for the start key by polling KEYINPUT, as some games'
@ "press start" screens do.
        .equ    TITLE_WAITS_FOR_START, 1
        .include "run_header.inc"
        cartridge_header "VIDEO KEYS  ", "VKEY"
        .include "title_screen.inc"
