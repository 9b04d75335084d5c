@ Title-screen cartridge: a still picture (a tiled logo over a patterned
@ background, blended, and a row of sprites) under a main loop that waits
@ for each VBlank in the BIOS, reads the keys and, as games do every frame,
@ writes the same scroll values and copies the same shadow OAM by DMA.
        .include "run_header.inc"
        cartridge_header "RUN TITLE   ", "RTTL"
        .include "title_screen.inc"
