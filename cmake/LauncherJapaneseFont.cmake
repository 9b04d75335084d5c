# The launcher's Japanese font, cut at build time from the system's Noto Sans
# CJK (fonts-noto-cjk) down to Dear ImGui's Japanese glyph ranges with
# fontTools' subsetter (python3-fonttools). Defines LAUNCHER_JAPANESE_FONT
# (the output, empty when the font or fontTools is missing).
set(LAUNCHER_CJK_SOURCE /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc)
set(LAUNCHER_JAPANESE_FONT "")
set(fonttools_python "")
foreach(candidate python3 /usr/bin/python3)
  find_program(python_candidate NAMES ${candidate} NO_CACHE)
  if(python_candidate AND NOT fonttools_python)
    execute_process(COMMAND ${python_candidate} -c "import fontTools.subset"
                    RESULT_VARIABLE no_fonttools OUTPUT_QUIET ERROR_QUIET)
    if(no_fonttools EQUAL 0)
      set(fonttools_python ${python_candidate})
    endif()
  endif()
  unset(python_candidate)
endforeach()
if(NOT EXISTS ${LAUNCHER_CJK_SOURCE})
  message(STATUS "Launcher Japanese font: ${LAUNCHER_CJK_SOURCE} not installed (tools/setup-debian installs it)")
elseif(NOT fonttools_python)
  message(STATUS "Launcher Japanese font: no python3 with fontTools (tools/setup-debian installs it)")
else()
  add_executable(japanese_glyph_ranges ${CMAKE_SOURCE_DIR}/tools/fonts/japanese_glyph_ranges.cpp)
  target_link_libraries(japanese_glyph_ranges PRIVATE imgui_sdl_backends)
  set(ranges ${CMAKE_CURRENT_BINARY_DIR}/japanese_glyph_ranges.txt)
  set(LAUNCHER_JAPANESE_FONT ${CMAKE_CURRENT_BINARY_DIR}/assets/fonts/NotoSansJP-Subset.ttf)
  add_custom_command(OUTPUT ${ranges}
    COMMAND japanese_glyph_ranges > ${ranges}
    DEPENDS japanese_glyph_ranges)
  # Index 0 of the collection is the Japanese face. Only the glyphs, no
  # layout features or hinting: the atlas rasterises plain outlines.
  add_custom_command(OUTPUT ${LAUNCHER_JAPANESE_FONT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/assets/fonts
    COMMAND ${fonttools_python} -m fontTools.subset ${LAUNCHER_CJK_SOURCE} --font-number=0
            --unicodes-file=${ranges} --layout-features= --no-hinting --desubroutinize
            --output-file=${LAUNCHER_JAPANESE_FONT}
    DEPENDS ${ranges} ${LAUNCHER_CJK_SOURCE}
    COMMENT "Cutting the launcher's Japanese font")
endif()
