@ timing_leaf_calls with the prefetch buffer on (see there and
@ leaf_calls.inc): the same loops, helpers and results.
        .include "run_header.inc"
        .include "iwram_copy.inc"
        cartridge_header "TIMING LEAFB", "TMLB"

        .equ    LEAF_WAITS, 0x4014
        .include "leaf_calls.inc"
