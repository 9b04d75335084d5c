// Whether 1 KiB of palette RAM or OAM still equals the copy a per-thread
// table was built from: asked on every line, so it is worth the AVX2 copy
// where the CPU has it. Also longer runs of bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gba {

bool ppu_same_kib(const uint8_t* a, const uint8_t* b);
// Whether `size` bytes at `a` and `b` are equal: a KiB at a time as above,
// the rest with memcmp. Fewer steps a byte than memcmp where the CPU has
// AVX2, for the large compares made every frame (pictures, replay
// fingerprints).
bool ppu_same_bytes(const uint8_t* a, const uint8_t* b, size_t size);
// Where `size` bytes at `a` and `b` first differ, to the KiB: every byte
// before the offset returned is equal; `size` when all are.
size_t ppu_first_difference(const uint8_t* a, const uint8_t* b, size_t size);

}  // namespace gba
