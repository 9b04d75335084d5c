// Byte sink and bounded reader for snapshot section bodies. Every section
// writer appends little-endian values to a byte vector; every section reader
// takes a SnapshotCursor over exactly its payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct SnapshotCursor {
  const uint8_t* cur = nullptr;
  const uint8_t* end = nullptr;
  bool ok = true;

  SnapshotCursor() = default;
  SnapshotCursor(const uint8_t* data, size_t size) : cur(data), end(data + size) {}

  size_t remaining() const { return cur && end > cur ? size_t(end - cur) : 0; }

  // A read that finds fewer bytes than it needs consumes what is there, uses
  // it as the low-order bytes of the value and clears ok.
  uint64_t read_le(size_t width) {
    size_t take = remaining() < width ? remaining() : width;
    uint64_t value = 0;
    for (size_t i = 0; i < take; ++i) value |= uint64_t(cur[i]) << (8 * i);
    cur += take;
    if (take < width) ok = false;
    return value;
  }
  uint8_t read_u8() { return uint8_t(read_le(1)); }
  uint16_t read_u16() { return uint16_t(read_le(2)); }
  uint32_t read_u32() { return uint32_t(read_le(4)); }
  uint64_t read_u64() { return read_le(8); }

  // Copies n bytes; a short read copies what is there, zero-fills the rest
  // and clears ok.
  bool read_bytes(void* out, size_t n) {
    size_t take = remaining() < n ? remaining() : n;
    if (take) std::memcpy(out, cur, take);
    if (take < n) std::memset(static_cast<uint8_t*>(out) + take, 0, n - take);
    cur += take;
    if (take < n) ok = false;
    return take == n;
  }
};

inline void snapshot_append_le(std::vector<uint8_t>& out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
inline void snapshot_append_u8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }
inline void snapshot_append_u16(std::vector<uint8_t>& out, uint16_t value) { snapshot_append_le(out, value, 2); }
inline void snapshot_append_u32(std::vector<uint8_t>& out, uint32_t value) { snapshot_append_le(out, value, 4); }
// A u64 goes as its low u32 followed by its high u32, which is its little-endian form.
inline void snapshot_append_u64(std::vector<uint8_t>& out, uint64_t value) { snapshot_append_le(out, value, 8); }
inline void snapshot_append_bytes(std::vector<uint8_t>& out, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}
