# Homebrew-shaped games written in C and built as such games are (see
# add_c_program): the native-code benchmarks' compiled guest code.
foreach(game snake particles life)
  add_c_program(homebrew_${game} LINKER_SCRIPT homebrew/homebrew.ld
                SOURCES homebrew/crt0.s homebrew/lib.c homebrew/${game}.c)
endforeach()

# Snake waiting for each frame on a flag its interrupt handler raises, a
# loop of loads from work RAM, where the others halt in the BIOS.
add_c_program(homebrew_snake_flag_wait LINKER_SCRIPT homebrew/homebrew.ld DEFINES GAME_FLAG_WAIT=1
              SOURCES homebrew/crt0.s homebrew/lib.c homebrew/snake.c)

# Snake waiting for each frame by polling VCOUNT (Thumb code in the
# cartridge), where the others halt in the BIOS.
add_c_program(homebrew_snake_vcount_wait LINKER_SCRIPT homebrew/homebrew.ld DEFINES GAME_VCOUNT_WAIT=1
              SOURCES homebrew/crt0.s homebrew/lib.c homebrew/snake.c)

# Life as most games run: the cartridge's prefetch buffer on (WAITCNT 0x4317
# at the start of main), for the benchmarks of buffer-on code.
add_c_program(homebrew_life_buffered LINKER_SCRIPT homebrew/homebrew.ld DEFINES GAME_WAITCNT=0x4317
              SOURCES homebrew/crt0.s homebrew/lib.c homebrew/life.c)

# Life that turns the prefetch buffer on only after its first 600 frames:
# its functions run, and are compiled, with the buffer off first.
add_c_program(homebrew_life_late_buffer LINKER_SCRIPT homebrew/homebrew.ld DEFINES GAME_WAITCNT_LATE=600
              SOURCES homebrew/crt0.s homebrew/lib.c homebrew/life.c)

# A game-shaped loop with the prefetch buffer on that times its own calls
# (the timing suite compares the times between the engines).
add_c_program(homebrew_timed_calls LINKER_SCRIPT homebrew/homebrew.ld
              SOURCES homebrew/crt0.s homebrew/lib.c homebrew/timed_calls.c)
