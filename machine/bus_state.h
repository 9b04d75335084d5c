// Layout of the BUS0 snapshot body (GbaBus::save_state / load_state): the
// five guest memory arrays, then little-endian fields. A body may end after
// any field; one that ends inside a field, or inside the arrays, is refused.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gba {

namespace bus_state {
inline constexpr size_t kArrayBytes = 0x40000 + 0x8000 + 0x400 + 0x18000 + 0x400;
inline constexpr size_t kRtcBytes = 45;
inline constexpr size_t kMapperBytes = 97;
// Field sizes after the arrays, in body order.
inline constexpr size_t kFieldBytes[] = {4, 1, 8, kRtcBytes, kMapperBytes, 4, 4, 4};
inline constexpr size_t kFullBytes = kArrayBytes + 4 + 1 + 8 + kRtcBytes + kMapperBytes + 12;

// Whether a body of `size` bytes ends on a field boundary (or holds the
// whole layout).
constexpr bool body_size_accepted(size_t size) {
  if (size < kArrayBytes) return false;
  size_t at = kArrayBytes;
  for (size_t field : kFieldBytes) {
    if (size == at) return true;
    at += field;
  }
  return size >= at;
}
}  // namespace bus_state

}  // namespace gba
