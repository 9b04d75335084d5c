#include "runtime/block_cache.h"

#include <cstring>

#include "armv4t/arm_decoder.h"
#include "armv4t/thumb_decoder.h"
#include "runtime/time_base.h"

namespace runtime_blocks_detail {
RuntimeBlock g_blocks[kRuntimeBlockSlots];
// Forgetting every block is a new generation: no block memory is touched.
uint32_t g_generation = 1;
uint64_t g_runs = 0;
uint64_t g_link_epoch = 1;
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

// True when the block is code no store reaches (the cartridge's or the
// BIOS's) in memory that holds it up to the second opcode past its end.
bool fixed_code(const gba::GbaPageTable& table, const RuntimeBlock& b) {
  const uint32_t region = b.address >> 24;
  if (region != 0x00 && (region < 0x08 || region > 0x0D)) return false;
  const uint32_t size = b.thumb ? 2 : 4;
  const uint32_t beyond = b.address + (uint32_t(b.count) + 1) * size;
  if ((beyond >> 15) != (b.address >> 15)) return false;
  return b.thumb ? table.code_pointer<2>(beyond) != nullptr : table.code_pointer<4>(beyond) != nullptr;
}

}  // namespace

RuntimeBlock* runtime_blocks_detail::decode_block(RuntimeBlock& b, const gba::GbaPageTable& table, uint32_t pc,
                                                  bool thumb) {
  // ARM code entered with bit 1 of the pc set runs one by one.
  if (!thumb && (pc & 3u) != 0) return nullptr;
  ++g_link_epoch;
  if (!(thumb ? table.code_pointer<2>(pc) : table.code_pointer<4>(pc))) return nullptr;
  const uint32_t size = thumb ? 2 : 4;
  uint32_t n = 0;
  uint16_t bank_users = 0;
  for (uint32_t a = pc; n < kRuntimeBlockLength; a += size) {
    const uint8_t* p = thumb ? table.code_pointer<2>(a) : table.code_pointer<4>(a);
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
  b.host = thumb ? table.code_pointer<2>(pc) : table.code_pointer<4>(pc);
  b.op[n] = runtime_block_end_op();
  b.priced = {-1, -1};
  b.timed = 0;
  b.address = pc;
  b.generation = g_generation;
  b.thumb = uint8_t(thumb);
  b.count = uint8_t(n);
  b.bank_users = bank_users;
  b.fixed = uint8_t(fixed_code(table, b));
  b.checked_run = RuntimeBlock::kNoRun;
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

// A block lies in one page of one area: its opcodes are side by side there,
// compared eight bytes at a time (code in RAM is compared at every entry
// into a block, where the library's comparison cost more than this).
bool runtime_block_matches_memory(const RuntimeBlock& b) {
  const uint8_t* m = b.host;
  const uint8_t* k = b.thumb ? reinterpret_cast<const uint8_t*>(b.half) : reinterpret_cast<const uint8_t*>(b.raw);
  const uint32_t n = uint32_t(b.count) * (b.thumb ? 2u : 4u);
  const auto load = []<typename T>(const uint8_t* p, T) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  if (n >= 8) {
    uint64_t diff = 0;
    for (uint32_t i = 0; i + 8 < n; i += 8) diff |= load(m + i, uint64_t()) ^ load(k + i, uint64_t());
    return (diff | (load(m + n - 8, uint64_t()) ^ load(k + n - 8, uint64_t()))) == 0;
  }
  if (n >= 4)
    return ((load(m, uint32_t()) ^ load(k, uint32_t())) |
            (load(m + n - 4, uint32_t()) ^ load(k + n - 4, uint32_t()))) == 0;
  return load(m, uint16_t()) == load(k, uint16_t());
}

void runtime_blocks_clear() {
  ++runtime_blocks_detail::g_link_epoch;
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
  aside_ |= kGeneral | kGeneralAccess;
  replay_.end(waits_.buffer);
  settle_pipeline(cpu_.r[15], cpu_.thumb != 0);
  charge_clock();
  runtime_copy_live_registers(cpu_, flags_ ? flags_->merged(cpu_.flags) : cpu_.flags, g_cpu);
  bus_.cpu_pc = cpu_.r[15];
}

bool RuntimeBlockBus::compare_opcodes(RuntimeBlock& b) {
  if (!runtime_block_matches_memory(b)) return false;
  // Stretches of code this far apart are watched apart.
  constexpr uintptr_t kNear = 0x1000;
  const uintptr_t start = uintptr_t(b.host);
  const uintptr_t end = start + (uintptr_t(b.count) + 2u) * (b.thumb ? 2u : 4u);
  if (compared_start_ == compared_end_ || start + kNear < compared_start_ || compared_end_ + kNear < end) {
    run_ = ++runtime_blocks_detail::g_runs;
    compared_start_ = start;
    compared_end_ = end;
  } else {
    compared_start_ = std::min(compared_start_, start);
    compared_end_ = std::max(compared_end_, end);
  }
  b.checked_run = run_;
  b.checked_stores = code_stores_;
  watch();
  return true;
}

void RuntimeBlockBus::enter_code() {
  aside_ |= kCodeWritten;
  settle_pipeline(cpu_.r[15], cpu_.thumb != 0);
}
