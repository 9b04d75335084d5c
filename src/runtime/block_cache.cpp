#include "runtime/block_cache.h"

#include "armv4t/arm_decoder.h"
#include "armv4t/thumb_decoder.h"
#include "runtime/time_base.h"

namespace {

RuntimeBlock g_blocks[kRuntimeBlockSlots];
// Forgetting every block is a new generation: no block memory is touched.
uint32_t g_generation = 1;
gba::GbaPageTable g_table;

inline uint32_t slot_of(uint32_t pc) { return ((pc >> 1) ^ (pc >> 12)) & (kRuntimeBlockSlots - 1); }

// A block ends after any instruction that may leave the straight line.
bool ends_block(const armv4t::DecodedInstruction& d) {
  using K = armv4t::InstructionKind;
  return d.is_branch || d.writes_pc || d.undefined || d.kind == armv4t::kind_value(K::Swi) ||
         d.kind == armv4t::kind_value(K::Msr) || d.kind >= armv4t::kKindCount;
}

}  // namespace

RuntimeBlock* runtime_block_at(const gba::GbaPageTable& table, uint32_t pc, bool thumb) {
  RuntimeBlock& b = g_blocks[slot_of(pc)];
  if (b.address == pc && b.thumb == uint8_t(thumb) && b.generation == g_generation) [[likely]]
    return &b;
  if (!(thumb ? table.read_pointer<2>(pc) : table.read_pointer<4>(pc))) return nullptr;
  const uint32_t size = thumb ? 2 : 4;
  uint32_t n = 0;
  uint16_t bank_users = 0;
  for (uint32_t a = pc; n < kRuntimeBlockLength; a += size) {
    const uint8_t* p = thumb ? table.read_pointer<2>(a) : table.read_pointer<4>(a);
    // A block stays inside one 32 KiB page of one area.
    if (!p || (n != 0 && (a & 0x7FFF) == 0)) break;
    const uint32_t raw = thumb ? gba::GbaPageTable::load<2>(p) : gba::GbaPageTable::load<4>(p);
    b.raw[n] = raw;
    const armv4t::DecodedInstruction& d = b.insn[n] =
        thumb ? armv4t::decode_thumb(uint16_t(raw), a) : armv4t::decode_arm(raw, a);
    if (runtime_touches_banks(d)) bank_users |= 1u << n;
    ++n;
    if (ends_block(d)) break;
  }
  if (n == 0) {
    b.drop();
    return nullptr;
  }
  b.address = pc;
  b.generation = g_generation;
  b.thumb = uint8_t(thumb);
  b.count = uint8_t(n);
  b.bank_users = bank_users;
  return &b;
}

void runtime_blocks_clear() {
  if (++g_generation == 0) {
    // After 2^32 generations the old numbers come back: drop them all once.
    for (RuntimeBlock& b : g_blocks) b.drop();
    g_generation = 1;
  }
}

const gba::GbaPageTable& runtime_page_table(gba::GbaBus& bus) {
  static uint64_t epoch = 0;
  if (!g_table.current(bus) || epoch != g_runtime_state_epoch) {
    g_table.build(bus);
    epoch = g_runtime_state_epoch;
    runtime_blocks_clear();
  }
  return g_table;
}

void RuntimeBlockBus::enter_general() {
  general_ = true;
  charge_clock();
  if (cpu_) {
    runtime_copy_live_registers(*cpu_, g_cpu);
    g_cpu.R[15] = pc_;
  }
}
