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

RuntimeBlock* runtime_block_at(const gba::GbaPageTable& table, uint32_t pc, bool thumb, bool* fresh) {
  RuntimeBlock& b = g_blocks[slot_of(pc)];
  if (b.address == pc && b.thumb == uint8_t(thumb) && b.generation == g_generation) [[likely]] {
    if (fresh) *fresh = false;
    return &b;
  }
  if (fresh) *fresh = true;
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
    b.op[n] = runtime_block_op_of(d);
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

bool runtime_block_matches_memory(const gba::GbaPageTable& table, const RuntimeBlock& b) {
  // A block lies in one page of one area: its opcodes are side by side.
  if (b.thumb) {
    const uint8_t* p = table.read_pointer<2>(b.address);
    if (!p) return false;
    for (uint32_t i = 0; i < b.count; ++i)
      if (gba::GbaPageTable::load<2>(p + 2 * i) != b.raw[i]) return false;
  } else {
    const uint8_t* p = table.read_pointer<4>(b.address);
    if (!p) return false;
    for (uint32_t i = 0; i < b.count; ++i)
      if (gba::GbaPageTable::load<4>(p + 4 * i) != b.raw[i]) return false;
  }
  return true;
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

// R15 holds the running instruction's address until its accesses are done.
void RuntimeBlockBus::enter_general() {
  general_ = true;
  settle_pipeline(cpu_.r[15], cpu_.thumb != 0);
  charge_clock();
  runtime_copy_live_registers(cpu_, g_cpu);
  bus_.cpu_pc = cpu_.r[15];
}

void RuntimeBlockBus::enter_code() {
  code_written_ = true;
  settle_pipeline(cpu_.r[15], cpu_.thumb != 0);
}
