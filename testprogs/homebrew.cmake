# Homebrew-shaped games written in C and built as such games are (see
# add_c_program): the native-code benchmarks' compiled guest code.
foreach(game snake particles life)
  add_c_program(homebrew_${game} LINKER_SCRIPT homebrew/homebrew.ld
                SOURCES homebrew/crt0.s homebrew/lib.c homebrew/${game}.c)
endforeach()

# A game-shaped loop with the prefetch buffer on that times its own calls
# (the timing suite compares the times between the engines).
add_c_program(homebrew_timed_calls LINKER_SCRIPT homebrew/homebrew.ld
              SOURCES homebrew/crt0.s homebrew/lib.c homebrew/timed_calls.c)
