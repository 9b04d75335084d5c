# Picture test programs: effects that change from line to line.
add_arm_program(video_line_effects SOURCES video_line_effects.s)
