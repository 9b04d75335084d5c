// Byte sink and source of snapshot section bodies. A section writer appends
// little-endian fields to a byte vector; a section reader walks a cursor over
// the section's bytes and clears `ok` when a field runs past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gba {

using SnapshotBuffer = std::vector<uint8_t>;

struct SnapshotReader {
  const uint8_t* pos = nullptr;  // next byte to read
  const uint8_t* end = nullptr;  // one past the section's last byte
  bool ok = true;                // cleared by a read that does not fit; never set again

  SnapshotReader() = default;
  SnapshotReader(const uint8_t* data, size_t size) : pos(data), end(data + size) {}
  explicit SnapshotReader(const SnapshotBuffer& bytes)
      : pos(bytes.data()), end(bytes.data() + bytes.size()) {}

  size_t remaining() const { return pos < end ? static_cast<size_t>(end - pos) : 0; }
  bool at_end() const { return pos >= end; }

  // A little-endian number of `width` bytes (1 to 8). When fewer bytes remain,
  // those present form its low bytes, the rest read as 0, the cursor moves over
  // them and `ok` is cleared.
  uint64_t read_le(size_t width);
  uint8_t read_u8() { return static_cast<uint8_t>(read_le(1)); }
  uint16_t read_u16() { return static_cast<uint16_t>(read_le(2)); }
  uint32_t read_u32() { return static_cast<uint32_t>(read_le(4)); }
  uint64_t read_u64() { return read_le(8); }
  int64_t read_i64() { return static_cast<int64_t>(read_le(8)); }
  // Any non-zero byte is true.
  bool read_bool() { return read_le(1) != 0; }

  // Copies `count` bytes only whole. When they do not fit, `out` is zero-filled,
  // the cursor stays and `ok` is cleared; the result tells which happened.
  bool read_bytes(uint8_t* out, size_t count);
};

void snapshot_put_u8(SnapshotBuffer& out, uint8_t value);
void snapshot_put_u16(SnapshotBuffer& out, uint16_t value);
void snapshot_put_u32(SnapshotBuffer& out, uint32_t value);
void snapshot_put_u64(SnapshotBuffer& out, uint64_t value);
void snapshot_put_i64(SnapshotBuffer& out, int64_t value);
void snapshot_put_bool(SnapshotBuffer& out, bool value);
void snapshot_put_bytes(SnapshotBuffer& out, const uint8_t* bytes, size_t count);

}  // namespace gba
