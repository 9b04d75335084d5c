# The run driver's benchmark cartridges and the small BIOS image they need
# for the waits that the high-level BIOS leaves to the BIOS code.
add_arm_program(run_cpu SOURCES run_cpu.s)
add_arm_program(run_game_like SOURCES run_game_like.s)
add_arm_program(run_bios SOURCES run_bios.s LINKER_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/run_bios.ld)
