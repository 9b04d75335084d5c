# Guest programs of the ARMv4T core.
add_arm_program(armv4t_bench SOURCES armv4t_bench.s)
