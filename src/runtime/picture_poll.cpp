#include "runtime/picture_poll.h"

#include <cstring>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "machine/bus.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_glue.h"
#include "runtime/memory_interface.h"
#include "runtime/time_base.h"
#include "video/ppu.h"

namespace {

using armv4t::DecodedInstruction;
using armv4t::InstructionKind;
using armv4t::kind_value;

constexpr uint32_t kLine = gba::kPpuDotsPerLine * gba::kPpuCyclesPerDot;
constexpr uint32_t kHBlank = gba::kPpuHBlankDot * gba::kPpuCyclesPerDot;
constexpr uint32_t kFrame = kLine * gba::kPpuLinesPerFrame;
// A loop's body after its read, its branch back included.
constexpr uint32_t kLongestBody = 8;
// Phases looked at ahead: two frames' worth.
constexpr uint32_t kMostPhases = 2 * 2 * gba::kPpuLinesPerFrame;

// The opcode at `pc` from memory that holds code as fetched (work RAM or
// the cartridge image with nothing in front of it); false elsewhere.
bool code_at(const gba::GbaBus& bus, uint32_t pc, bool thumb, uint32_t& opcode) {
  const uint32_t size = thumb ? 2 : 4;
  const uint8_t* at = nullptr;
  switch (pc >> 24) {
    case 0x2: at = bus.ewram + (pc & (gba::GbaBus::kEwramSize - 1) & ~(size - 1)); break;
    case 0x3: at = bus.iwram + (pc & (gba::GbaBus::kIwramSize - 1) & ~(size - 1)); break;
    case 0x8:
    case 0x9: {
      const uint64_t offset = pc & 0x1FFFFFF & ~(size - 1);
      if (bus.rom == nullptr || bus.page_mapper.enabled || bus.gpio.any_enabled() || gba::g_rom_read_hooks.u16 ||
          gba::g_rom_read_hooks.u32 || offset + size > bus.rom_size)
        return false;
      at = bus.rom + offset;
      break;
    }
    default: return false;
  }
  opcode = 0;
  std::memcpy(&opcode, at, size);
  return true;
}

// A wait loop: `reg` loaded from the picture unit's register at `address`
// (`size` bytes) by the instruction at its head, then `count` instructions
// up to the branch back.
struct PollLoop {
  uint8_t reg = 0;
  uint32_t address = 0, size = 0;
  DecodedInstruction body[kLongestBody];
  uint32_t count = 0;
  uint16_t uses = 0;  // the registers below R15 the body reads or writes
};

uint32_t load_size(unsigned kind) {
  if (kind == kind_value(InstructionKind::Ldr)) return 4;
  if (kind == kind_value(InstructionKind::Ldrh)) return 2;
  if (kind == kind_value(InstructionKind::Ldrb)) return 1;
  return 0;
}

bool find_loop(const gba::GbaBus& bus, uint32_t head, bool thumb, PollLoop& loop) {
  const uint32_t step = thumb ? 2 : 4;
  uint32_t opcode = 0;
  if (!code_at(bus, head, thumb, opcode)) return false;
  const DecodedInstruction read =
      thumb ? armv4t::decode_thumb(uint16_t(opcode), head) : armv4t::decode_arm(opcode, head);
  const uint32_t size = load_size(read.kind);
  // A plain load that changes nothing but its register, from an address the
  // pass does not move.
  if (size == 0 || read.undefined || read.cond != 14 || !read.pre_index || read.writeback || read.rd >= 15 ||
      read.base >= 15 || read.rd == read.base)
    return false;
  uint32_t offset = read.offset_imm;
  if (read.register_offset) {
    if (read.offset_rm >= 15 || read.offset_rm == read.rd || read.offset_shift != 0 || read.offset_amount != 0 ||
        read.offset_shift_by_register)
      return false;
    offset = g_cpu.R[read.offset_rm];
  }
  loop.address = g_cpu.R[read.base] + (read.up ? offset : 0u - offset);
  loop.size = size;
  loop.reg = read.rd;
  // The read this pass made, of DISPSTAT and VCOUNT alone.
  if (loop.address != g_runtime_last_io_addr || size != g_runtime_last_io_size || loop.address % size != 0 ||
      loop.address < 0x04000004u || loop.address + size > 0x04000008u)
    return false;
  // Data operations (no multiply: its cycles follow its operands), then a
  // branch back to the head.
  for (uint32_t n = 0; n < kLongestBody; ++n) {
    const uint32_t pc = head + (n + 1) * step;
    if (!code_at(bus, pc, thumb, opcode)) return false;
    const DecodedInstruction d = thumb ? armv4t::decode_thumb(uint16_t(opcode), pc) : armv4t::decode_arm(opcode, pc);
    if (d.undefined) return false;
    loop.body[n] = d;
    if (d.kind == kind_value(InstructionKind::B)) {
      loop.count = n + 1;
      return d.target == head;
    }
    if (!armv4t::kind_data_processing(d.kind) || d.writes_pc || d.rd == 15) return false;
    if (d.kind != kind_value(InstructionKind::Mov) && d.kind != kind_value(InstructionKind::Mvn))
      loop.uses |= uint16_t(1u << d.rn);
    if (!armv4t::kind_compare(d.kind)) loop.uses |= uint16_t(1u << d.rd);
    if (d.operand2.is_register) loop.uses |= uint16_t(1u << d.operand2.rm);
    if (d.operand2.is_register && d.operand2.shift_by_register) loop.uses |= uint16_t(1u << d.operand2.amount);
  }
  return false;
}

// What the register read at `address` (`size` bytes) holds `at` cycles into
// the frame, DISPSTAT's stored bits being `stored` (GbaIo::live_dispstat and
// live_vcount as functions of time).
uint32_t picture_value(uint32_t address, uint32_t size, uint64_t at, uint16_t stored) {
  const uint32_t line = uint32_t(at / kLine);
  const uint32_t dot = uint32_t(at % kLine) / gba::kPpuCyclesPerDot;
  uint32_t dispstat = stored & ~7u;
  if (line > 159 && line < gba::kPpuLinesPerFrame - 1) dispstat |= 1;
  if (dot >= gba::kPpuHBlankDot) dispstat |= 2;
  if ((stored >> 8) == line) dispstat |= 4;
  const uint32_t word = dispstat | (line << 16);
  const uint32_t value = word >> ((address - 0x04000004u) * 8);
  return size == 4 ? value : value & ((1u << (size * 8)) - 1);
}

// One pass of the loop's body from `start` with `value` read: whether it
// branches back leaving every register but the one read, and the flags, as
// `start` has them; `ran` marks the steps whose condition passed.
bool at_rest_with(const PollLoop& loop, const armv4t::CpuState& start, uint32_t value, uint32_t& ran) {
  // Data operations reach no memory.
  struct NoMemory final : armv4t::Bus {
    uint8_t read_u8(uint32_t) override { return 0; }
    uint16_t read_u16(uint32_t) override { return 0; }
    uint32_t read_u32(uint32_t) override { return 0; }
    void write_u8(uint32_t, uint8_t) override {}
    void write_u16(uint32_t, uint16_t) override {}
    void write_u32(uint32_t, uint32_t) override {}
  } none;
  armv4t::CpuState s = start;
  s.r[loop.reg] = value;
  ran = 0;
  for (uint32_t i = 0; i < loop.count; ++i) {
    const DecodedInstruction& d = loop.body[i];
    if (!armv4t::condition_passed(d.cond, s.flags)) {
      if (i + 1 == loop.count) return false;  // the loop would end
      continue;
    }
    ran |= 1u << i;
    if (i + 1 == loop.count) break;
    s.r[15] = d.address;
    uint32_t cycles = 0;
    armv4t::execute(s, none, d, &cycles);
  }
  for (uint32_t r = 0; r < 15; ++r)
    if (r != loop.reg && s.r[r] != start.r[r]) return false;
  return s.flags == start.flags;
}

// What at_rest_with() found for the values a loop read, from one state: a
// poll comes back to the same rest frame after frame, and the values it
// reads (the lines, the flags) repeat. A pure function's results, kept for
// the loop (its opcodes) and what they were worked out from: the flags and
// the registers its body reads or writes.
class RestMemo {
 public:
  // The memo of the last few loops that holds `loop` from `start`, or the
  // oldest emptied for it (a frame's wait is often two loops in turn).
  static RestMemo& of(const PollLoop& loop, const armv4t::CpuState& start) {
    static RestMemo memos[4];
    static uint32_t oldest = 0;
    for (RestMemo& m : memos)
      if (m.holds(loop, start)) return m;
    RestMemo& m = memos[oldest];
    oldest = (oldest + 1) % 4;
    m.take(loop, start);
    return m;
  }
  bool at_rest(const PollLoop& loop, const armv4t::CpuState& start, uint32_t value, uint32_t& ran) {
    Entry& e = entries_[(value ^ (value >> 8) ^ (value >> 16)) & (kEntries - 1)];
    if (!e.valid || e.value != value) {
      e.value = value;
      e.rest = at_rest_with(loop, start, value, e.ran);
      e.valid = true;
    }
    ran = e.ran;
    return e.rest;
  }

 private:
  void take(const PollLoop& loop, const armv4t::CpuState& start) {
    head_ = loop.body[0].address;
    thumb_ = loop.body[0].thumb;
    reg_ = loop.reg;
    address_ = loop.address;
    size_ = loop.size;
    count_ = loop.count;
    for (uint32_t i = 0; i < loop.count; ++i) raw_[i] = loop.body[i].raw;
    std::memcpy(regs_, start.r, sizeof regs_);
    flags_ = start.flags;
    for (Entry& e : entries_) e.valid = false;
  }
  bool holds(const PollLoop& loop, const armv4t::CpuState& start) const {
    if (head_ != loop.body[0].address || thumb_ != loop.body[0].thumb || reg_ != loop.reg || address_ != loop.address ||
        size_ != loop.size || count_ != loop.count || flags_ != start.flags)
      return false;
    for (uint32_t i = 0; i < loop.count; ++i)
      if (raw_[i] != loop.body[i].raw) return false;
    for (uint32_t r = 0; r < 15; ++r)
      if (((loop.uses >> r) & 1) && r != reg_ && regs_[r] != start.r[r]) return false;
    return true;
  }
  static constexpr uint32_t kEntries = 256;
  struct Entry {
    uint32_t value = 0;
    bool rest = false, valid = false;
    uint32_t ran = 0;
  };
  uint32_t head_ = 1, address_ = 0, size_ = 0, count_ = 0;
  uint8_t thumb_ = 0, reg_ = 0, flags_ = 0;
  uint32_t raw_[kLongestBody] = {};
  uint32_t regs_[15] = {};
  Entry entries_[kEntries];
};

// Cycles from `at` (into the frame) to the next phase.
uint32_t to_next_phase(uint64_t at, bool line_only) {
  const uint32_t in_line = uint32_t(at % kLine);
  return !line_only && in_line < kHBlank ? kHBlank - in_line : kLine - in_line;
}

}  // namespace

bool runtime_picture_poll_rest(uint32_t head, uint64_t period, int64_t first, int64_t horizon, bool line_only,
                               PicturePollRest& rest) {
  const gba::GbaBus* bus = g_runtime_bus;
  const gba::GbaPpu* ppu = g_runtime_ppu;
  if (!bus || !ppu || period == 0 || first <= 0 || first >= horizon) return false;
  const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
  PollLoop loop;
  if (!find_loop(*bus, head, thumb, loop)) return false;
  // Where a read at the clock sees the picture unit (as
  // runtime_cycles_to_ppu_phase works it out).
  const uint64_t now = (uint64_t(ppu->line * gba::kPpuDotsPerLine + ppu->dot) * gba::kPpuCyclesPerDot +
                        ppu->leftover_cycles + g_runtime_pending_cycles) %
                       kFrame;
  const uint16_t stored = bus->io.dispstat();
  armv4t::CpuState start{};
  runtime_cpu_to_interp(g_cpu, start);
  // The loop as measured: the value read now, and its pass at rest with it.
  RestMemo& memo = RestMemo::of(loop, start);
  uint32_t ran_now = 0, ran = 0;
  const uint32_t value_now = picture_value(loop.address, loop.size, now, stored);
  if (start.r[loop.reg] != value_now || to_next_phase(now, line_only) != uint64_t(first) ||
      !memo.at_rest(loop, start, value_now, ran_now))
    return false;
  // Phases ahead while the loop stays at rest through them, each from its
  // start to the next one's (or the horizon).
  struct Phase {
    int64_t start, end;
    uint32_t value;
  };
  Phase last{INT64_MIN, first, value_now}, before = last;
  int64_t begins = first;
  for (uint32_t n = 0; n < kMostPhases && begins < horizon; ++n) {
    const uint64_t at = (now + uint64_t(begins)) % kFrame;
    const uint32_t value = picture_value(loop.address, loop.size, at, stored);
    if (!memo.at_rest(loop, start, value, ran) || ran != ran_now) break;
    const int64_t ends = begins + int64_t(to_next_phase(at, line_only));
    before = last;
    last = {begins, ends < horizon ? ends : horizon, value};
    begins = ends;
  }
  if (last.start == INT64_MIN) return false;
  // The last pass skipped ends before the last phase at rest does, and its
  // read (somewhere within the pass) lies in one phase: the value it read.
  const int64_t p = int64_t(period);
  int64_t passes = (last.end - 1) / p;
  if ((passes - 1) * p >= last.start) {
    rest.value = last.value;
  } else {
    // The last phase is shorter than two passes: end in the one before it.
    passes = (last.start - 1) / p;
    if ((passes - 1) * p < before.start) return false;
    rest.value = before.value;
  }
  if (passes * p < first) return false;
  rest.passes = uint64_t(passes);
  rest.reg = loop.reg;
  return true;
}
