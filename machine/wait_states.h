// Wait-state tables of the guest memory areas and the cartridge prefetch
// buffer. Generated code reads the live table `g_runtime_waits` directly, so
// the field names and layout are fixed.
#pragma once

#include <cstdint>

namespace gba {

class GbaBus;

// Whether `address` is the first of a 128 KiB block of the cartridge, where
// the cartridge bus starts afresh: a fetch there is non-sequential.
inline bool opens_cartridge_block(uint32_t address) {
  return (address >> 24) - 8u < 6u && (address & 0x1FFFFu) == 0;
}

struct WaitStateTable {
  uint8_t n16[16];  // non-sequential 8/16-bit waits, by address bits 24-27
  uint8_t s16[16];  // sequential 8/16-bit waits
  uint8_t n32[16];  // non-sequential 32-bit waits
  uint8_t s32[16];  // sequential 32-bit waits
  uint32_t prefetch_enabled;  // WAITCNT bit 14
  uint32_t prefetch_head;     // address just past the last buffered halfword

  // Values of WAITCNT 0 and memory control 0x0D000020.
  void reset();
  // Rebuilds entries 8-15 and the prefetch flag from a WAITCNT value.
  void apply_waitcnt(uint16_t value);
  // Rebuilds the EWRAM entries; false when bits 24-27 are all set (ignored).
  bool apply_memory_control(uint32_t value);

  // Inline: the interpreter asks these for every instruction.
  int32_t access_cycles(uint32_t address, int width, bool sequential) const {
    if (address > 0x0FFFFFFF) return 1;
    const uint32_t r = address >> 24;
    if (r >= 14) return n16[r] + 1;
    if (width == 4) return (sequential ? s32[r] : n32[r]) + 1;
    return (sequential ? s16[r] : n16[r]) + 1;
  }
  // The waits of an opcode fetch at `address`.
  int32_t wait_cycles(uint32_t address, bool halfword, bool sequential) const {
    const uint32_t r = address >> 24;
    if (r > 15) return 0;
    if (sequential && opens_cartridge_block(address)) sequential = false;
    if (sequential) return halfword ? s16[r] : s32[r];
    return halfword ? n16[r] : n32[r];
  }
  // Corrects a data access's cycles for what the prefetch buffer fetches
  // meanwhile; moves prefetch_head.
  int32_t prefetch_adjust(int32_t cycles, uint32_t fetch_address, bool thumb);
};

}  // namespace gba

// The process-wide live table of the bound machine.
extern gba::WaitStateTable g_runtime_waits;

// Binds `bus` as the current machine with `table` as its live wait table, or
// unbinds it when `table` is null.
void gba_bind_current_bus(gba::GbaBus* bus, gba::WaitStateTable* table);
