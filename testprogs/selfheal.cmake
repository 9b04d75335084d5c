# Guest programs of the function finder's tests.
add_arm_program(selfheal_arm SOURCES selfheal_arm.s)
add_arm_program(selfheal_thumb SOURCES selfheal_thumb.s)
