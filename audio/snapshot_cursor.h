// Read cursor over one snapshot section's bytes. Reads that would pass the
// end clear `ok` and yield zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct SnapshotSectionCursor {
  const uint8_t* position = nullptr;
  const uint8_t* end = nullptr;
  bool ok = true;

  size_t remaining() const { return position && end > position ? static_cast<size_t>(end - position) : 0; }

  // Copies n bytes when they are all there; otherwise zero-fills, clears ok
  // and leaves the position where it was.
  bool read_bytes(void* out, size_t n) {
    if (remaining() < n) {
      std::memset(out, 0, n);
      ok = false;
      return false;
    }
    std::memcpy(out, position, n);
    position += n;
    return true;
  }
  template <typename T>
  T read_le() {
    uint8_t b[sizeof(T)];
    read_bytes(b, sizeof(T));
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(b[i]) << (8 * i));
    return v;
  }
};
