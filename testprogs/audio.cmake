# Guest programs of the sound unit.
add_arm_program(audio_fifo SOURCES audio_fifo.s)
