@ Title-screen cartridge whose main loop waits for each VBlank by reading
@ VCOUNT, as some games do, instead of halting in the BIOS: the CPU runs
@ through the frame, so each line is drawn at its own HBlank. The picture
@ is the still title screen of run_title_screen.s (a tiled logo over a
@ patterned background, blended, and a row of sprites), and the loop
@ writes the same scroll values and copies the same shadow OAM by DMA.
        .equ    TITLE_POLLS_VCOUNT, 1
        .include "run_header.inc"
        cartridge_header "VIDEO POLL  ", "VPOL"
        .include "title_screen.inc"
