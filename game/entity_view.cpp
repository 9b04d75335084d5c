#include "game/entity_view.h"

#include <cstring>

#include "runtime/memory_interface.h"
#include "runtime/time_base.h"

namespace {

constexpr uint32_t kObjectWindowEnd = 0x03007F90;

bool object_address_valid(uint32_t a) { return a >= 0x03000000 && a <= kObjectWindowEnd && a % 4 == 0; }

struct DecodedHeader {
  uint32_t tracked = 0;
  uint8_t latched = 0;
  int16_t camera_x = 0;
};

bool read_header(ModStateCursor& cursor, DecodedHeader& header, uint8_t* snapshot) {
  header.tracked = cursor.read_u32();
  header.latched = cursor.read_u8();
  header.camera_x = int16_t(cursor.read_u16());
  cursor.read_bytes(snapshot, TrdxAdaptiveState::kSnapshotBytes);
  return (header.tracked == 0 || object_address_valid(header.tracked)) && header.latched <= 1;
}

// Decoded payload, held apart until it is known to be whole.
struct DecodedPayload {
  DecodedHeader header;
  uint8_t snapshot[TrdxAdaptiveState::kSnapshotBytes];
  TrdxEntitySprite current[TrdxAdaptiveState::kMaxRecords];
  uint16_t current_count = 0;
  TrdxEntitySprite previous[TrdxAdaptiveState::kMaxRecords];
  uint16_t previous_count = 0;
};

bool decode(ModStateCursor& cursor, DecodedPayload& p) {
  if (!read_header(cursor, p.header, p.snapshot)) return false;
  if (!trdx_read_entity_records(cursor, p.current, &p.current_count)) return false;
  if (!trdx_read_entity_records(cursor, p.previous, &p.previous_count)) return false;
  return cursor.ok && cursor.remaining() == 0;
}

}  // namespace

bool trdx_read_entity_records(ModStateCursor& cursor, TrdxEntitySprite* records, uint16_t* count) {
  const uint16_t n = cursor.read_u16();
  if (count) *count = 0;
  if (n > TrdxAdaptiveState::kMaxRecords) return false;
  bool slot_seen[TrdxAdaptiveState::kMaxRecords] = {};
  for (uint16_t i = 0; i < n; ++i) {
    TrdxEntitySprite r;
    r.object = cursor.read_u32();
    r.object_x = int32_t(cursor.read_u32());
    r.sprite_x = int32_t(cursor.read_u32());
    r.attr0 = cursor.read_u16();
    r.attr1 = cursor.read_u16();
    r.attr2 = cursor.read_u16();
    r.kind = cursor.read_u16();
    r.slot = cursor.read_u16();
    if (!object_address_valid(r.object) || r.sprite_x < -32768 || r.sprite_x > 32767) return false;
    if ((uint32_t(r.sprite_x) & 0x1FF) != (r.attr1 & 0x1FFu) || r.kind > 300) return false;
    if (r.slot >= TrdxAdaptiveState::kMaxRecords || slot_seen[r.slot]) return false;
    slot_seen[r.slot] = true;
    records[i] = r;
  }
  if (count) *count = n;
  return true;
}

void trdx_write_entity_records(std::vector<uint8_t>& out, const TrdxEntitySprite* records, uint16_t count) {
  snapshot_append_u16(out, count);
  for (uint16_t i = 0; i < count; ++i) {
    const TrdxEntitySprite& r = records[i];
    snapshot_append_u32(out, r.object);
    snapshot_append_u32(out, uint32_t(r.object_x));
    snapshot_append_u32(out, uint32_t(r.sprite_x));
    snapshot_append_u16(out, r.attr0);
    snapshot_append_u16(out, r.attr1);
    snapshot_append_u16(out, r.attr2);
    snapshot_append_u16(out, r.kind);
    snapshot_append_u16(out, r.slot);
  }
}

bool trdx_entity_view_save(void*, std::vector<uint8_t>& out) {
  trdx_adaptive_revalidate();
  const TrdxAdaptiveState& s = trdx_adaptive_state();
  snapshot_append_u32(out, s.tracked_object);
  snapshot_append_u8(out, s.camera_latched ? 1 : 0);
  snapshot_append_u16(out, uint16_t(s.latched_camera_x));
  snapshot_append_bytes(out, s.snapshot, sizeof(s.snapshot));
  trdx_write_entity_records(out, s.current, s.current_count);
  trdx_write_entity_records(out, s.previous, s.previous_count);
  return true;
}

bool trdx_entity_view_validate(void*, ModStateCursor& cursor, std::string& error) {
  static DecodedPayload scratch;  // 15 KB; kept off the guest thread's stack
  if (!decode(cursor, scratch)) {
    error = "invalid TRTL entity publication state";
    return false;
  }
  return true;
}

void trdx_entity_view_load(void*, ModStateCursor& cursor) {
  static DecodedPayload p;
  if (!decode(cursor, p)) return;  // the registry sees the cursor and refuses
  TrdxAdaptiveState& s = trdx_adaptive_state();
  s.tracked_object = p.header.tracked;
  std::memcpy(s.snapshot, p.snapshot, sizeof(s.snapshot));
  std::memcpy(s.current, p.current, sizeof(TrdxEntitySprite) * p.current_count);
  s.current_count = p.current_count;
  std::memcpy(s.previous, p.previous, sizeof(TrdxEntitySprite) * p.previous_count);
  s.previous_count = p.previous_count;
  s.camera_latched = p.header.latched != 0;
  s.latched_camera_x = p.header.camera_x;
  // The state load that brought this payload moves the epoch; keep what was
  // restored through that one change.
  s.restored = true;
  s.bus = runtime_current_bus();
  s.epoch = g_runtime_state_epoch;
}
