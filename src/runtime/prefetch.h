// The CPU's two-stage prefetch as interpreted code sees it: when an
// instruction executes, the next two have already been fetched, so stores
// into them change nothing until a branch or a write to R15 refills the
// pipeline. The interpreter bridge and the force-interpret step fetch
// through it.
#pragma once

#include <cstdint>

#include "machine/bus.h"
#include "machine/bus_page_table.h"
#include "runtime/time_base.h"

struct RuntimePrefetch {
  uint32_t address[2] = {0, 0};  // guest addresses of the two fetched slots
  uint32_t opcode[2] = {0, 0};
  uint8_t thumb = 0;
  uint8_t valid = 0;

  // The opcode at `pc`: taken from the pipeline when pc is its next slot in
  // the same state, else fetched; either way the slot after the next is
  // fetched now, before the instruction's own data accesses.
  uint32_t take(gba::GbaBus& bus, uint32_t pc, bool thumb_state) {
    const uint32_t size = thumb_state ? 2 : 4;
    uint32_t op;
    if (valid && address[0] == pc && thumb == uint8_t(thumb_state)) {
      op = opcode[0];
      address[0] = address[1];
      opcode[0] = opcode[1];
    } else {
      op = fetch(bus, pc, thumb_state);
      address[0] = pc + size;
      opcode[0] = fetch(bus, pc + size, thumb_state);
      thumb = uint8_t(thumb_state);
    }
    address[1] = pc + 2 * size;
    opcode[1] = fetch(bus, pc + 2 * size, thumb_state);
    valid = 1;
    return op;
  }
  void flush() { valid = 0; }

  // The pipeline as take(pc) leaves it, fetched from memory now; for code
  // whose opcodes cannot change between the two.
  void fill_after(const gba::GbaPageTable& table, gba::GbaBus& bus, uint32_t pc, bool thumb_state) {
    const uint32_t size = thumb_state ? 2 : 4;
    address[0] = pc + size;
    opcode[0] = fetch(table, bus, pc + size, thumb_state);
    address[1] = pc + 2 * size;
    opcode[1] = fetch(table, bus, pc + 2 * size, thumb_state);
    thumb = uint8_t(thumb_state);
    valid = 1;
  }

  // True when take(pc) would give what memory holds now: the pipeline has
  // nothing for pc, or its two opcodes are still those of memory.
  bool holds_memory(const gba::GbaPageTable& table, gba::GbaBus& bus, uint32_t pc, bool thumb_state) const {
    if (!valid || address[0] != pc || thumb != uint8_t(thumb_state)) return true;
    return opcode[0] == fetch(table, bus, pc, thumb_state) &&
           opcode[1] == fetch(table, bus, pc + (thumb_state ? 2 : 4), thumb_state);
  }

  // take() for the block runner, which knows the opcode it decoded: false,
  // with the pipeline untouched, when the opcode at `pc` is another one.
  // Plain memory is read through the page table.
  bool take_expected(const gba::GbaPageTable& table, gba::GbaBus& bus, uint32_t pc, bool thumb_state,
                     uint32_t expected) {
    const uint32_t size = thumb_state ? 2 : 4;
    const bool hit = valid && address[0] == pc && thumb == uint8_t(thumb_state);
    if ((hit ? opcode[0] : fetch(table, bus, pc, thumb_state)) != expected) return false;
    if (hit) {
      address[0] = address[1];
      opcode[0] = opcode[1];
    } else {
      address[0] = pc + size;
      opcode[0] = fetch(table, bus, pc + size, thumb_state);
      thumb = uint8_t(thumb_state);
    }
    address[1] = pc + 2 * size;
    opcode[1] = fetch(table, bus, pc + 2 * size, thumb_state);
    valid = 1;
    return true;
  }

 private:
  // An ARM opcode is the aligned word: a branch into ARM state may leave bit
  // 1 of the pc set (it stays set in the pc's value), the fetch ignores it.
  static uint32_t fetch(const gba::GbaPageTable& table, gba::GbaBus& bus, uint32_t address, bool thumb_state) {
    if (!thumb_state) address &= ~3u;
    if (thumb_state) {
      if (const uint8_t* p = table.read_pointer<2>(address)) return gba::GbaPageTable::load<2>(p);
    } else if (const uint8_t* p = table.read_pointer<4>(address)) {
      return gba::GbaPageTable::load<4>(p);
    }
    return fetch(bus, address, thumb_state);
  }
  // Work RAM holds plain bytes: read as the bus reads it, without its
  // general dispatch; everything else goes through the bus.
  static uint32_t fetch(gba::GbaBus& bus, uint32_t address, bool thumb_state) {
    if (!thumb_state) address &= ~3u;
    const uint8_t* ram = nullptr;
    switch (address >> 24) {
      case 0x02: ram = bus.ewram + (address & 0x3FFFF); break;
      case 0x03: ram = bus.iwram + (address & 0x7FFF); break;
      default: return thumb_state ? bus.read_u16(address) : bus.read_u32(address);
    }
    return thumb_state ? gba::GbaPageTable::load<2>(ram) : gba::GbaPageTable::load<4>(ram);
  }
};

// The pipeline left by the last interpreted instruction, with the machine
// time and state epoch at which it was left: it is reused only when nothing
// ran since (no native code, no halted time, no state load).
struct RuntimeParkedPrefetch {
  RuntimePrefetch pipeline;
  uint64_t clock = 0;
  uint64_t epoch = 0;
};
extern RuntimeParkedPrefetch g_runtime_parked_prefetch;

// The parked pipeline when it is still current, else an empty one.
inline RuntimePrefetch runtime_resume_prefetch() {
  const RuntimeParkedPrefetch& p = g_runtime_parked_prefetch;
  if (p.pipeline.valid && p.clock == g_runtime_cycles && p.epoch == g_runtime_state_epoch) return p.pipeline;
  return RuntimePrefetch{};
}

inline void runtime_park_prefetch(const RuntimePrefetch& pipeline) {
  g_runtime_parked_prefetch.pipeline = pipeline;
  g_runtime_parked_prefetch.clock = g_runtime_cycles;
  g_runtime_parked_prefetch.epoch = g_runtime_state_epoch;
}
