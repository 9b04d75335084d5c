@ The title screen of video_title_polled.s, whose VBlank wait reads the
@ VBlank flag of DISPSTAT instead of VCOUNT, as other games do.
        .equ    TITLE_POLLS_DISPSTAT, 1
        .include "run_header.inc"
        cartridge_header "VIDEO POLL 2", "VPL2"
        .include "title_screen.inc"
