#include "runtime/block_cache.h"

#include <cstring>

#include "armv4t/arm_decoder.h"
#include "armv4t/thumb_decoder.h"
#include "runtime/time_base.h"

namespace runtime_blocks_detail {
RuntimeBlock g_blocks[kRuntimeBlockSlots];
// Forgetting every block is a new generation: no block memory is touched.
uint32_t g_generation = 1;
}  // namespace runtime_blocks_detail

using runtime_blocks_detail::g_blocks;
using runtime_blocks_detail::g_generation;

namespace {

// The page table of the bound bus and the state epoch it was built at.
struct PageTableCache {
  gba::GbaPageTable table;
  uint64_t epoch = 0;
};
PageTableCache g_pages;

// A block ends after any instruction that may leave the straight line.
bool ends_block(const armv4t::DecodedInstruction& d) {
  using K = armv4t::InstructionKind;
  return d.is_branch || d.writes_pc || d.undefined || d.kind == armv4t::kind_value(K::Swi) ||
         d.kind == armv4t::kind_value(K::Msr) || d.kind >= armv4t::kKindCount;
}

// True when the block is cartridge code in plain memory up to the second
// opcode past its end.
bool fixed_code(const gba::GbaPageTable& table, const RuntimeBlock& b) {
  const uint32_t region = b.address >> 24;
  if (region < 0x08 || region > 0x0D) return false;
  const uint32_t size = b.thumb ? 2 : 4;
  const uint32_t beyond = b.address + (uint32_t(b.count) + 1) * size;
  if ((beyond >> 15) != (b.address >> 15)) return false;
  return b.thumb ? table.read_pointer<2>(beyond) != nullptr : table.read_pointer<4>(beyond) != nullptr;
}

}  // namespace

RuntimeBlock* runtime_blocks_detail::decode_block(RuntimeBlock& b, const gba::GbaPageTable& table, uint32_t pc,
                                                  bool thumb) {
  // ARM code entered with bit 1 of the pc set runs one by one.
  if (!thumb && (pc & 3u) != 0) return nullptr;
  if (!(thumb ? table.read_pointer<2>(pc) : table.read_pointer<4>(pc))) return nullptr;
  const uint32_t size = thumb ? 2 : 4;
  uint32_t n = 0;
  uint16_t bank_users = 0;
  for (uint32_t a = pc; n < kRuntimeBlockLength; a += size) {
    const uint8_t* p = thumb ? table.read_pointer<2>(a) : table.read_pointer<4>(a);
    // A block stays inside one 32 KiB page of one area; an opcode whose own
    // fetch opens a cartridge block is not at the block's one price: the
    // general pass takes it.
    if (!p || (n != 0 && (a & 0x7FFF) == 0) || gba::opens_cartridge_block(a + 2 * size)) break;
    const uint32_t raw = thumb ? gba::GbaPageTable::load<2>(p) : gba::GbaPageTable::load<4>(p);
    b.raw[n] = raw;
    b.half[n] = uint16_t(raw);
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
  b.host = thumb ? table.read_pointer<2>(pc) : table.read_pointer<4>(pc);
  b.op[n] = runtime_block_end_op();
  b.priced = {-1, -1};
  b.timed = 0;
  b.address = pc;
  b.generation = g_generation;
  b.thumb = uint8_t(thumb);
  b.count = uint8_t(n);
  b.bank_users = bank_users;
  b.fixed = uint8_t(fixed_code(table, b));
  const armv4t::DecodedInstruction& last = b.insn[n - 1];
  b.idle_wait = uint8_t(last.kind == armv4t::kind_value(armv4t::InstructionKind::B) && last.target == pc &&
                        armv4t::idle_wait_body(b.insn, n - 1));
  return &b;
}

void RuntimeBlock::set_buffered_runs() {
  if (timed == kEveryStepGeneral)
    for (uint32_t i = 0; i < count; ++i) op[i].run = runtime_block_op_of(insn[i]).run;
  timed = kBuffered;
}

// A block lies in one page of one area: its opcodes are side by side.
bool runtime_block_matches_memory(const RuntimeBlock& b) {
  return b.thumb ? std::memcmp(b.host, b.half, size_t(b.count) * 2) == 0
                 : std::memcmp(b.host, b.raw, size_t(b.count) * 4) == 0;
}

void runtime_blocks_clear() {
  if (++g_generation == 0) {
    // After 2^32 generations the old numbers come back: drop them all once.
    for (RuntimeBlock& b : g_blocks) b.drop();
    g_generation = 1;
  }
}

const gba::GbaPageTable& runtime_page_table(gba::GbaBus& bus) {
  if (!g_pages.table.current(bus) || g_pages.epoch != g_runtime_state_epoch) {
    g_pages.table.build(bus);
    g_pages.epoch = g_runtime_state_epoch;
    runtime_blocks_clear();
  }
  return g_pages.table;
}

// R15 holds the running instruction's address until its accesses are done.
void RuntimeBlockBus::enter_general() {
  aside_ |= kGeneral;
  replay_.end(waits_.buffer);
  settle_pipeline(cpu_.r[15], cpu_.thumb != 0);
  charge_clock();
  runtime_copy_live_registers(cpu_, flags_ ? flags_->merged(cpu_.flags) : cpu_.flags, g_cpu);
  bus_.cpu_pc = cpu_.r[15];
}

void RuntimeBlockBus::enter_code() {
  aside_ |= kCodeWritten;
  settle_pipeline(cpu_.r[15], cpu_.thumb != 0);
}
