# Guest programs of the execution core.
add_arm_program(runtime_stub_bios SOURCES runtime_stub_bios.s LINKER_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/runtime_bios.ld)
# The block runner's instruction shapes under interrupts.
add_arm_program(block_forms SOURCES block_forms.s)
# Loops in IWRAM rewritten under them by an interrupt handler and by DMA.
add_arm_program(ram_loops SOURCES ram_loops.s)
# Loops in IWRAM over two blocks, the second rewriting the first.
add_arm_program(ram_patched_blocks SOURCES ram_patched_blocks.s)
# ARM code entered with bit 1 of the pc set, in the cartridge and in IWRAM.
add_arm_program(cpu_pc_bit1 SOURCES cpu_pc_bit1.s)
