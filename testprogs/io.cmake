add_arm_program(io_interrupts SOURCES io_interrupts.s)
