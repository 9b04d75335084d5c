# Picture test programs: effects that change from line to line.
add_arm_program(video_line_effects SOURCES video_line_effects.s)
# A still title screen whose VBlank wait reads VCOUNT: the CPU runs through
# the frame, so each line is drawn at its own HBlank (a benchmark cartridge).
add_arm_program(video_title_polled SOURCES video_title_polled.s)
# The same whose wait reads the VBlank flag of DISPSTAT.
add_arm_program(video_title_polled_dispstat SOURCES video_title_polled_dispstat.s)
# The same waiting after each VBlank for the start key by polling KEYINPUT.
add_arm_program(video_title_keywait SOURCES video_title_keywait.s)
