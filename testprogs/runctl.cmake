# Run control's cartridges: a program that reacts to the keypad, for input
# record and replay runs.
add_arm_program(runctl_keys SOURCES runctl_keys.s)
