#include "game/ram_code_probe.h"

#include "runtime/dispatch.h"
#include "runtime/memory_interface.h"

namespace {

struct RomRoutine {
  uint32_t address;
  uint32_t length;
};

// Tried in this order: the longest routine wins over the others.
constexpr RomRoutine kRoutines[] = {{0x080E7918, 48}, {0x080E7858, 36}, {0x080E7814, 4}};

constexpr uint32_t kWindowStart = 0x03007000;
constexpr uint32_t kWindowEnd = 0x03008000;  // exclusive

bool same_bytes(uint32_t ram, uint32_t rom, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i)
    if (bus_read_u8(ram + i) != bus_read_u8(rom + i)) return false;
  return true;
}

}  // namespace

int trdx_iwram_code_probe(uint32_t pc, uint32_t thumb) {
  if (!thumb || pc < kWindowStart || pc >= kWindowEnd) return 0;
  for (const RomRoutine& r : kRoutines) {
    uint32_t s = pc - (r.length - 2);
    if (pc < r.length - 2 || s < kWindowStart) s = kWindowStart;
    s = (s + 1) & ~1u;
    for (; s <= pc && s + r.length <= kWindowEnd; s += 2) {
      if (!same_bytes(s, r.address, r.length)) continue;
      // The dispatcher takes Thumb targets with bit 0 set.
      runtime_dispatch((r.address + (pc - s)) | 1u);
      return 1;
    }
  }
  return 0;
}
