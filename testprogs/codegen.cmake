# Guest programs of the emitter's tests.
add_arm_program(codegen_arm_table SOURCES codegen_arm_table.s)
add_arm_program(codegen_thumb_table SOURCES codegen_thumb_table.s)
