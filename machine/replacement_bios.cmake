# cmake -DINPUT=<raw image> -DOUTPUT=<header> -P replacement_bios.cmake
# Writes the assembled replacement BIOS as a byte array for
# machine/replacement_bios.cpp to embed.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from machine/replacement_bios.s; do not edit.\n"
  "#pragma once\n\n"
  "#include <cstdint>\n\n"
  "inline constexpr uint32_t kReplacementBiosCodeSize = ${size};\n"
  "inline constexpr uint8_t kReplacementBiosCode[] = {\n  ${bytes}\n};\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
