# Guest programs of the interpreter bridge and the replacement BIOS tests.
add_arm_program(bridge_vblank_wait SOURCES bridge_vblank_wait.s)
