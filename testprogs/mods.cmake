# Guest programs of the mod tests.
add_arm_program(mods_hooks SOURCES mods_hooks.s)
add_arm_program(mods_cheat SOURCES mods_cheat.s)
