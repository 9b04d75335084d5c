# Guest programs of the function finder's tests.
add_arm_program(selfheal_arm SOURCES selfheal_arm.s)
add_arm_program(selfheal_thumb SOURCES selfheal_thumb.s)
# Leaf calls under timer interrupts, for the heal tests' comparisons.
add_arm_program(selfheal_leaf_calls SOURCES selfheal_leaf_calls.s)
# Calls of helpers with frames, loads, stores and leaves of their own under
# timer interrupts, for the same comparisons.
add_arm_program(selfheal_framed_calls SOURCES selfheal_framed_calls.s)
# Loops with forward branches under timer interrupts, for the same comparisons.
add_arm_program(selfheal_forward_branches SOURCES selfheal_forward_branches.s)
# A main loop around one 3,000-instruction function, for the heal tests'
# split of functions too long for one compile.
add_arm_program(selfheal_long_function SOURCES selfheal_long_function.s)
# A straight main that calls the function holding the loop, for the default
# road's progress through code entered once.
add_arm_program(selfheal_straight_main SOURCES selfheal_straight_main.s)
