# add_arm_program(<name> SOURCES <files>... [LINKER_SCRIPT <file>] [THUMB])
# Assembles and links a small guest test program with the ARM cross toolchain
# into ${CMAKE_BINARY_DIR}/testprogs/<name>.gba (a raw cartridge image).
find_program(ARM_AS arm-none-eabi-as REQUIRED)
find_program(ARM_LD arm-none-eabi-ld REQUIRED)
find_program(ARM_OBJCOPY arm-none-eabi-objcopy REQUIRED)
find_program(ARM_OBJDUMP arm-none-eabi-objdump REQUIRED)

add_custom_target(testprogs ALL)

function(add_arm_program name)
  cmake_parse_arguments(ARG "" "LINKER_SCRIPT" "SOURCES" ${ARGN})
  if(NOT ARG_LINKER_SCRIPT)
    set(ARG_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/testprogs/cart.ld)
  endif()
  set(out_dir ${CMAKE_BINARY_DIR}/testprogs)
  set(objects)
  # The shared pieces the sources include: a change to one assembles again.
  file(GLOB includes CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/testprogs/*.inc)
  foreach(src ${ARG_SOURCES})
    get_filename_component(base ${src} NAME_WE)
    set(obj ${out_dir}/${name}-${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${ARM_AS} -mcpu=arm7tdmi -I ${CMAKE_SOURCE_DIR}/testprogs -o ${obj} ${CMAKE_CURRENT_SOURCE_DIR}/${src}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${src} ${includes}
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(elf ${out_dir}/${name}.elf)
  set(bin ${out_dir}/${name}.gba)
  add_custom_command(OUTPUT ${bin}
    COMMAND ${ARM_LD} -T ${ARG_LINKER_SCRIPT} -o ${elf} ${objects}
    COMMAND ${ARM_OBJCOPY} -O binary ${elf} ${bin}
    DEPENDS ${objects} ${ARG_LINKER_SCRIPT}
    VERBATIM)
  add_custom_target(testprog_${name} DEPENDS ${bin})
  add_dependencies(testprogs testprog_${name})
endfunction()

# add_c_program(<name> SOURCES <files>... LINKER_SCRIPT <file>)
# Compiles C (and assembles start code) with the ARM cross compiler as a
# homebrew game is built: -O2, Thumb with interworking, libgcc for division;
# writes ${CMAKE_BINARY_DIR}/testprogs/<name>.gba.
find_program(ARM_CC arm-none-eabi-gcc REQUIRED)
function(add_c_program name)
  cmake_parse_arguments(ARG "" "LINKER_SCRIPT" "SOURCES;DEFINES" ${ARGN})
  set(defines)
  foreach(d ${ARG_DEFINES})
    list(APPEND defines -D${d})
  endforeach()
  set(out_dir ${CMAKE_BINARY_DIR}/testprogs)
  set(sources)
  foreach(src ${ARG_SOURCES})
    list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${src})
  endforeach()
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/homebrew/*.h)
  set(elf ${out_dir}/${name}.elf)
  set(bin ${out_dir}/${name}.gba)
  add_custom_command(OUTPUT ${bin}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${ARM_CC} -O2 -mthumb -mthumb-interwork -mcpu=arm7tdmi -ffreestanding ${defines}
            -fno-tree-loop-distribute-patterns -nostdlib -T ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_LINKER_SCRIPT}
            -o ${elf} ${sources} -lgcc
    COMMAND ${ARM_OBJCOPY} -O binary ${elf} ${bin}
    DEPENDS ${sources} ${headers} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_LINKER_SCRIPT}
    VERBATIM)
  add_custom_target(testprog_${name} DEPENDS ${bin})
  add_dependencies(testprogs testprog_${name})
endfunction()
