// BUS0 snapshot body of GbaBus.
#include "machine/bus_state.h"

#include "machine/bus.h"

namespace gba {

void GbaBus::save_state(SnapshotBuffer& out) const {
  out.reserve(out.size() + bus_state::kFullBytes);
  snapshot_put_bytes(out, ewram, kEwramSize);
  snapshot_put_bytes(out, iwram, kIwramSize);
  snapshot_put_bytes(out, palette, kPaletteSize);
  snapshot_put_bytes(out, vram, kVramSize);
  snapshot_put_bytes(out, oam, kOamSize);
  snapshot_put_u32(out, last_bios_word);
  snapshot_put_bool(out, bios_readable);
  snapshot_put_u64(out, unmapped_count);
  rtc.save_state(out);
  page_mapper.save_state(out);
  snapshot_put_u32(out, memory_control);
  snapshot_put_u32(out, live_waits->n16[2]);
  snapshot_put_u32(out, live_waits->prefetch_head);
}

void GbaBus::load_state(SnapshotReader& in) {
  // A body cut anywhere but after a whole group is refused before anything
  // is restored, so a damaged snapshot never leaves half-restored memory
  // behind or half-read fields marked bad.
  if (!bus_state::body_size_accepted(in.remaining())) {
    in.ok = false;
    return;
  }
  in.read_bytes(ewram, kEwramSize);
  in.read_bytes(iwram, kIwramSize);
  in.read_bytes(palette, kPaletteSize);
  in.read_bytes(vram, kVramSize);
  in.read_bytes(oam, kOamSize);
  last_bios_word = snapshot_read_u32(in);
  bios_readable = snapshot_read_bool(in);
  unmapped_count = snapshot_read_u64(in);
  if (in.remaining() != 0) {
    rtc.load_state(in);
    if (in.remaining() != 0) page_mapper.load_state(in);
  }
  live_waits->reset();
  memory_control = kMemoryControlReset;
  if (in.remaining() != 0) {
    memory_control = snapshot_read_u32(in);
    const uint32_t ewram_wait = snapshot_read_u32(in);
    if (ewram_wait >= 1 && ewram_wait <= 15) live_waits->n16[2] = static_cast<uint8_t>(ewram_wait);
    live_waits->prefetch_head = snapshot_read_u32(in);
  }
  live_waits->apply_waitcnt(io.reg16(io_reg::kWaitcnt));
  live_waits->apply_memory_control(((15u - live_waits->n16[2]) & 0xF) << 24);
}

}  // namespace gba
