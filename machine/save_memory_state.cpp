// SAV0 section body of the save memory: the three chips' fields, active or
// not, so that a restore continues an EEPROM request, a Flash command sequence
// or a half-read answer where it stopped. change_count is not carried.
#include <cstring>

#include "machine/save_memory.h"

namespace gba {

namespace {

// Sizes the chips come in; a body naming any other is refused.
bool eeprom_geometry_valid(bool active, uint64_t size, uint32_t address_bits) {
  if (size > GbaSaveMemory::kEepromCapacity) return false;
  if (address_bits != 0 && address_bits != 6 && address_bits != 14) return false;
  return !active || (size != 0 && address_bits != 0);
}

bool flash_geometry_valid(bool active, uint64_t size, uint32_t banks) {
  if (size != 0 && size != 65536 && size != 131072) return false;
  if (banks != (size == 131072 ? 2u : 1u)) return false;
  return !active || size != 0;
}

bool sram_geometry_valid(bool active, uint64_t size) {
  if (size != 0 && size != 32768 && size != 65536) return false;
  return !active || size != 0;
}

// Reads a u32 count and then that many bytes; a count above `limit` is
// refused before anything is allocated.
bool read_vector(SnapshotReader& in, std::vector<uint8_t>& out, uint64_t limit) {
  const uint32_t count = snapshot_read_u32(in);
  if (!in.ok || count > limit || in.remaining() < count) return false;
  out.assign(in.cur, in.cur + count);
  in.cur += count;
  return true;
}

}  // namespace

void GbaSaveMemory::save_state(SnapshotBuffer& out) const {
  snapshot_put_bool(out, eeprom_active);
  snapshot_put_bool(out, dirty);
  snapshot_put_u64(out, eeprom_size);
  snapshot_put_u32(out, eeprom_address_bits);
  snapshot_put_u32(out, eeprom_address_mask);
  snapshot_put_bytes(out, eeprom.data(), eeprom.size());
  snapshot_put_u32(out, static_cast<uint32_t>(eeprom_request.size()));
  snapshot_put_bytes(out, eeprom_request.data(), eeprom_request.size());
  snapshot_put_bool(out, eeprom_reading);
  snapshot_put_u32(out, eeprom_read_address);
  snapshot_put_u32(out, eeprom_read_index);

  snapshot_put_bool(out, flash_active);
  snapshot_put_u64(out, flash_size);
  snapshot_put_u32(out, flash_banks);
  snapshot_put_u8(out, flash_maker);
  snapshot_put_u8(out, flash_device);
  snapshot_put_u8(out, flash_state);
  snapshot_put_bool(out, flash_id_mode);
  snapshot_put_u8(out, flash_bank);
  snapshot_put_u32(out, static_cast<uint32_t>(flash.size()));
  snapshot_put_bytes(out, flash.data(), flash.size());

  snapshot_put_bool(out, sram_active);
  snapshot_put_u64(out, sram_size);
  snapshot_put_u32(out, static_cast<uint32_t>(sram.size()));
  snapshot_put_bytes(out, sram.data(), sram.size());
}

// The body is read into a staged copy and applied only when every field is
// present and every size and count fits its chip: a refused snapshot must not
// reach the live chip (and from there the battery save).
bool GbaSaveMemory::load_state(SnapshotReader& in) {
  SnapshotReader cursor = in;
  auto refuse = [&in] {
    in.ok = false;
    return false;
  };

  // EEPROM part.
  const bool e_active = snapshot_read_bool(cursor);
  const bool e_dirty = snapshot_read_bool(cursor);
  const uint64_t e_size = snapshot_read_u64(cursor);
  const uint32_t e_bits = snapshot_read_u32(cursor);
  const uint32_t e_mask = snapshot_read_u32(cursor);
  if (!cursor.ok || !eeprom_geometry_valid(e_active, e_size, e_bits)) return refuse();
  if (cursor.remaining() < kEepromCapacity) return refuse();
  const uint8_t* e_bytes = cursor.cur;
  cursor.cur += kEepromCapacity;
  // A pending request is always shorter than a complete write request.
  std::vector<uint8_t> e_request;
  e_request.reserve(eeprom_request.capacity());
  if (!read_vector(cursor, e_request, e_bits == 0 ? 0 : e_bits + 66)) return refuse();
  const bool e_reading = snapshot_read_bool(cursor);
  const uint32_t e_read_address = snapshot_read_u32(cursor);
  const uint32_t e_read_index = snapshot_read_u32(cursor);
  if (!cursor.ok || e_read_index > 67) return refuse();

  const bool has_flash = cursor.remaining() != 0;
  bool f_active = false, f_id_mode = false;
  uint64_t f_size = 0;
  uint32_t f_banks = 0;
  uint8_t f_maker = 0, f_device = 0, f_state = 0, f_bank = 0;
  std::vector<uint8_t> f_bytes;
  if (has_flash) {
    f_active = snapshot_read_bool(cursor);
    f_size = snapshot_read_u64(cursor);
    f_banks = snapshot_read_u32(cursor);
    f_maker = snapshot_read_u8(cursor);
    f_device = snapshot_read_u8(cursor);
    f_state = snapshot_read_u8(cursor);
    f_id_mode = snapshot_read_bool(cursor);
    f_bank = snapshot_read_u8(cursor);
    if (!cursor.ok || !flash_geometry_valid(f_active, f_size, f_banks)) return refuse();
    if (!read_vector(cursor, f_bytes, f_size) || f_bytes.size() != f_size) return refuse();
  }

  const bool has_sram = has_flash && cursor.remaining() != 0;
  bool s_active = false;
  uint64_t s_size = 0;
  std::vector<uint8_t> s_bytes;
  if (has_sram) {
    s_active = snapshot_read_bool(cursor);
    s_size = snapshot_read_u64(cursor);
    if (!cursor.ok || !sram_geometry_valid(s_active, s_size)) return refuse();
    if (!read_vector(cursor, s_bytes, s_size) || s_bytes.size() != s_size) return refuse();
  }

  eeprom_active = e_active;
  dirty = e_dirty;
  eeprom_size = e_size;
  eeprom_address_bits = e_bits;
  eeprom_address_mask = e_mask;
  std::memcpy(eeprom.data(), e_bytes, kEepromCapacity);
  eeprom_request.swap(e_request);
  eeprom_reading = e_reading;
  eeprom_read_address = e_read_address;
  eeprom_read_index = e_read_index;
  if (has_flash) {
    flash_active = f_active;
    flash_size = f_size;
    flash_banks = f_banks;
    flash_maker = f_maker;
    flash_device = f_device;
    flash_state = f_state;
    flash_id_mode = f_id_mode;
    flash_bank = f_bank;
    flash.swap(f_bytes);
  }
  if (has_sram) {
    sram_active = s_active;
    sram_size = s_size;
    sram.swap(s_bytes);
  }
  in.cur = cursor.cur;
  return true;
}

}  // namespace gba
