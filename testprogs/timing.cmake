# Timing programs: counts measured with the timers, pinned by the timing
# suite on every runner.
add_arm_program(timing_cart SOURCES timing_cart.s)
add_arm_program(timing_devices SOURCES timing_devices.s)
add_arm_program(timing_video SOURCES timing_video.s)
# One VCOUNT wait routine called for lines in turn: the frame and line each ends on.
add_arm_program(timing_vcount_targets SOURCES timing_vcount_targets.s)
add_arm_program(timing_sound_fifo SOURCES timing_sound_fifo.s)
# A sound driver's FIFO refills seen from its frame work: where each starts.
add_arm_program(timing_sound_driver SOURCES timing_sound_driver.s)
# Long runs of one instruction (NOPs, zeros) in a game-shaped loop.
add_arm_program(timing_padding SOURCES timing_padding.s)
# A game's Thumb loop of BL calls under a timer interrupt: where each is taken.
add_arm_program(timing_irq_calls SOURCES timing_irq_calls.s)
# Loops of BL calls to small ARM and Thumb helpers under a timer interrupt,
# the buffer off and on: every runner serves each at the same place.
add_arm_program(timing_leaf_calls SOURCES timing_leaf_calls.s)
add_arm_program(timing_leaf_calls_buffered SOURCES timing_leaf_calls_buffered.s)
# IF and a timer's count polled from the cartridge across its overflow.
add_arm_program(timing_irq_flags SOURCES timing_irq_flags.s)
# Sound FIFO refills that start on each cycle of a load from the cartridge
# and of other instructions with internal cycles, in a game's main loop.
add_arm_program(timing_fifo_overlap SOURCES timing_fifo_overlap.s)
# The prefetch buffer around block transfers and swaps with the cartridge.
add_arm_program(timing_buffer SOURCES timing_buffer.s)
# Timer starts, reloads, count-up and prescalers; timed DMA and a VCOUNT
# interrupt each frame, read by the timers.
add_arm_program(timing_timer_units SOURCES timing_timer_units.s)
# What DMA transfers and block loads cost by the areas they move between.
add_arm_program(timing_dma_areas SOURCES timing_dma_areas.s)
# A timer interrupt due while a DMA holds the bus: where it is taken.
add_arm_program(timing_dma_irq SOURCES timing_dma_irq.s)
# Interrupts around MSR writes of the I bit: where each is taken.
add_arm_program(timing_msr_irq SOURCES timing_msr_irq.s)
# Reads of the BIOS from the cartridge during and after its code: the last
# opcode the BIOS fetched.
add_arm_program(timing_bios_latch SOURCES timing_bios_latch.s)
