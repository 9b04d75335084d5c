#include "machine/save_state.h"

#include <cstring>

namespace gba {

uint64_t SnapshotReader::read_le(size_t width) {
  size_t take = width;
  if (remaining() < width) {
    take = remaining();
    ok = false;
  }
  uint64_t value = 0;
  for (size_t i = 0; i < take; ++i) value |= static_cast<uint64_t>(pos[i]) << (8 * i);
  pos += take;
  return value;
}

bool SnapshotReader::read_bytes(uint8_t* out, size_t count) {
  if (remaining() < count) {
    if (count != 0) std::memset(out, 0, count);
    ok = false;
    return false;
  }
  if (count != 0) std::memcpy(out, pos, count);
  pos += count;
  return true;
}

namespace {
void put_le(SnapshotBuffer& out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
}  // namespace

void snapshot_put_u8(SnapshotBuffer& out, uint8_t value) { out.push_back(value); }
void snapshot_put_u16(SnapshotBuffer& out, uint16_t value) { put_le(out, value, 2); }
void snapshot_put_u32(SnapshotBuffer& out, uint32_t value) { put_le(out, value, 4); }
void snapshot_put_u64(SnapshotBuffer& out, uint64_t value) { put_le(out, value, 8); }
void snapshot_put_i64(SnapshotBuffer& out, int64_t value) {
  put_le(out, static_cast<uint64_t>(value), 8);
}
void snapshot_put_bool(SnapshotBuffer& out, bool value) { out.push_back(value ? 1 : 0); }
void snapshot_put_bytes(SnapshotBuffer& out, const uint8_t* bytes, size_t count) {
  if (count != 0) out.insert(out.end(), bytes, bytes + count);
}

}  // namespace gba
