// Helpers of the BUS0 snapshot body: little-endian appends to the byte sink
// and integer reads from the section cursor that keep the bytes present when
// the input ends inside an integer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/snapshot_cursor.h"

namespace gba {

inline void put_le(std::vector<uint8_t>& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads `width` bytes little-endian. When fewer remain, the value is made of
// the bytes present with the missing high bytes zero, the position stays and
// ok is cleared.
inline uint64_t read_le_partial(SnapshotSectionCursor& in, int width) {
  const size_t have = in.remaining();
  const size_t take = have < static_cast<size_t>(width) ? have : static_cast<size_t>(width);
  uint64_t v = 0;
  for (size_t i = 0; i < take; ++i) v |= static_cast<uint64_t>(in.position[i]) << (8 * i);
  if (take < static_cast<size_t>(width)) {
    in.ok = false;
  } else {
    in.position += width;
  }
  return v;
}

}  // namespace gba
