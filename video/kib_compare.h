// Whether 1 KiB of palette RAM or OAM still equals the copy a per-thread
// table was built from: asked on every line, so it is worth the AVX2 copy
// where the CPU has it.
#pragma once

#include <cstdint>

namespace gba {

bool ppu_same_kib(const uint8_t* a, const uint8_t* b);

}  // namespace gba
