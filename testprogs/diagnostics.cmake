# Guest programs of the diagnostics: a block routine for the widescreen probes.
add_arm_program(ws_block SOURCES ws_block.s)
