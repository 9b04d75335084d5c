/*
 * Gives the analyses their view of the guest image and their small evaluators. Addresses pass
 * through the mappings to reach image bytes, and the code checks build on those reads to judge
 * whether an address can start code. The evaluators work out operands, load addresses and stack
 * slots from what is known about the registers, and return false rather than guess.
 * record_branch_target feeds the outcome back as call targets or seeds for the worklist.
 */
#include "selfheal/finder_context.h"

#include <bit>

#include "armv4t/arm_decoder.h"
#include "armv4t/thumb_decoder.h"
#include "platform/switches.h"

namespace selfheal {

namespace {

using K = armv4t::InstructionKind;

bool kind_is(const armv4t::DecodedInstruction& d, K kind) { return d.kind == armv4t::kind_value(kind); }

}  // namespace

// Updates the slot of this register and offset, else takes a free one, else overwrites slot 0. A
// full table thus forgets a store, and find returns null for it.
StoreSlotCache::Slot& StoreSlotCache::set(uint8_t reg, uint32_t offset, uint32_t value) {
  for (Slot& s : slots)
    if (s.used && s.reg == reg && s.offset == offset) {
      s.value = value;
      return s;
    }
  for (Slot& s : slots)
    if (!s.used) {
      s = {1, reg, offset, value};
      return s;
    }
  slots[0] = {1, reg, offset, value};
  return slots[0];
}

const StoreSlotCache::Slot* StoreSlotCache::find(uint8_t reg, uint32_t offset) const {
  for (const Slot& s : slots)
    if (s.used && s.reg == reg && s.offset == offset) return &s;
  return nullptr;
}

// Slots are keyed by register and not by address: once the register holds another value, its
// offsets name other memory.
void StoreSlotCache::drop_base(uint8_t reg) {
  for (Slot& s : slots)
    if (s.used && s.reg == reg) s = Slot{};
}

void StoreSlotCache::drop(uint8_t reg, uint32_t offset) {
  for (Slot& s : slots)
    if (s.used && s.reg == reg && s.offset == offset) s = Slot{};
}

// Keeps the pointer without copying the bytes, so the image must outlive the context.
FinderContext::FinderContext(const uint8_t* image_bytes, uint64_t size, uint32_t base)
    : image(image_bytes), image_size(size), image_base(base) {}

// Pinning lives in pinned_keys, which is_pinned reads; a seed pushed straight onto seeds does not
// get pinned.
void FinderContext::add_seed(const FinderSeed& seed) {
  if (seed.pinned) pinned_keys.insert(function_key(seed.pc, seed.thumb));
  seeds.push_back(seed);
}

bool FinderContext::is_pinned(uint32_t address, uint8_t thumb) const {
  return pinned_keys.count(function_key(address, thumb)) != 0;
}

// The first mapping that holds the address wins, and an address in none is taken as an image
// address already. With 0x200 bytes mapped from 0x08001000 to 0x03000000, 0x03000010 becomes
// 0x08001010. When the result is outside the image, out is left as it was.
bool FinderContext::translate(uint32_t address, uint32_t& out) const {
  uint32_t t = address;
  for (const AddressMapping& m : mappings)
    if (m.run_start <= address && address - m.run_start < m.size) {
      t = address - m.run_start + m.image_start;
      break;
    }
  if (t < image_base || uint64_t(t - image_base) >= image_size) return false;
  out = t;
  return true;
}

// Only the start is translated; the length is then measured against the image's end, in 64 bits so
// that the sum cannot wrap.
bool FinderContext::contains_range(uint32_t address, uint32_t length) const {
  uint32_t t;
  if (!translate(address, t)) return false;
  return uint64_t(t - image_base) + length <= image_size;
}

// The range must have been checked with contains_range or contains_word first: a failed
// translation is not reported here. Reading byte by byte gives little-endian values at any
// alignment.
uint32_t FinderContext::read_u32(uint32_t address) const {
  uint32_t t = address;
  translate(address, t);
  const uint8_t* p = image + (t - image_base);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t FinderContext::read_u16(uint32_t address) const {
  uint32_t t = address;
  translate(address, t);
  const uint8_t* p = image + (t - image_base);
  return uint16_t(p[0] | p[1] << 8);
}

// Takes an image address: no mapping is applied and no bound is checked, so the caller must have
// done both.
uint32_t FinderContext::raw_u32(uint32_t a) const {
  const uint8_t* p = image + (a - image_base);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t FinderContext::raw_u16(uint32_t a) const {
  const uint8_t* p = image + (a - image_base);
  return uint16_t(p[0] | p[1] << 8);
}

// 0 can mean a word outside the image as well as a stored zero.
uint32_t FinderContext::read_u32_or_zero(uint32_t address) const {
  return contains_word(address) ? read_u32(address) : 0;
}

bool FinderContext::in_excluded_region(uint32_t address) const { return find_excluded_region(address) != nullptr; }

const ExcludedRegion* FinderContext::find_excluded_region(uint32_t address) const {
  for (const ExcludedRegion& r : excluded_regions)
    if (r.start <= address && address < r.end) return &r;
  return nullptr;
}

void FinderContext::add_excluded_region(uint32_t start, uint32_t end, std::string name) {
  excluded_regions.push_back({start, end, std::move(name)});
}

// The table's bytes are excluded so that they are not taken for code: 5 entries of 2 bytes at
// 0x08001000 exclude up to, not including, 0x0800100A.
void FinderContext::add_thumb_jump_table(uint32_t table, uint32_t entry_size, uint32_t count, uint32_t site) {
  jump_table_spans.push_back({table, entry_size, count, site});
  add_excluded_region(table, table + entry_size * count, "Thumb relative jump_table");
}

void FinderContext::add_mapping(uint32_t run_start, uint32_t image_start, uint32_t size, std::string name) {
  mappings.push_back({run_start, image_start, size, std::move(name)});
}

// The details are not kept. In probe mode the call itself is the signal, left in probe_hit;
// otherwise it does nothing.
void FinderContext::add_diagnostic(uint32_t, uint32_t, const std::string&, const char*) {
  if (probe_mode) probe_hit = 1;
}

// The bytes come from image_address, which is not translated, while pc is the address the decoder
// is given, so copied code decodes as at the place it runs.
bool FinderContext::decode(uint32_t pc, uint32_t image_address, uint8_t thumb, armv4t::DecodedInstruction& out) const {
  const uint32_t size = thumb ? 2 : 4;
  if (image_address < image_base) return false;
  const uint64_t offset = image_address - image_base;
  if (offset + size > image_size) return false;
  const uint8_t* p = image + offset;
  if (thumb)
    out = armv4t::decode_thumb(uint32_t(p[0]) | uint32_t(p[1]) << 8, pc);
  else
    out = armv4t::decode_arm(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24, pc);
  return true;
}

bool FinderContext::looks_like_thumb_code(uint32_t address, uint8_t strict) const {
  return looks_like_code(address, 1, strict);
}

bool FinderContext::looks_like_code(uint32_t address, uint8_t thumb, uint8_t strict) const {
  const uint32_t size = thumb ? 2 : 4;
  if (address & (size - 1)) return false;
  if (!contains_range(address, size) || in_excluded_region(address)) return false;
  // A strict look decodes six instructions in a row, 12 bytes of Thumb or 24 of ARM; a loose one
  // just the first.
  const int count = strict ? 6 : 1;
  for (int i = 0; i < count; ++i) {
    const uint32_t a = address + uint32_t(i) * size;
    // Reached only after the first instruction has passed: code that runs up to the image's end is
    // accepted on what could be decoded.
    if (!contains_range(a, size)) return true;
    const armv4t::DecodedInstruction d =
        thumb ? armv4t::decode_thumb(read_u16(a), a) : armv4t::decode_arm(read_u32(a), a);
    if (d.undefined) return false;
  }
  return true;
}

// Looks for a store-multiple that pushes LR with SP writeback, such as 0xE92D4010 (push r4 and
// lr), at the address or one word later, so one instruction may come before the push.
bool FinderContext::arm_push_lr_near(uint32_t address) const {
  for (uint32_t a : {address, address + 4}) {
    if (!contains_word(a)) return false;
    const armv4t::DecodedInstruction d = armv4t::decode_arm(read_u32(a), a);
    if (kind_is(d, K::Stm) && d.list_writeback && d.list_base == 13 && d.list_pre && !d.list_up &&
        (d.register_list & (1u << 14)))
      return true;
  }
  return false;
}

// The high byte 0xB5 is Thumb's push with LR; the low byte lists r0 to r7 and does not matter
// here.
bool FinderContext::thumb_push_lr_at(uint32_t address) const {
  return contains_halfword(address) && (read_u16(address) >> 8) == 0xB5;
}

bool jump_tables_enabled() { return !platform::switches().no_jt; }

bool looks_like_code_entry(const FinderContext& context, uint32_t address, uint8_t thumb, uint8_t strict) {
  uint32_t t;
  return context.looks_like_code(address, thumb, strict) && context.translate(address, t);
}

// Errs towards true, so that a stale register value is not trusted: a call, a software interrupt
// or an undefined instruction counts as writing any register. The call test comes first, ahead of
// the branch kinds that answer false.
bool instruction_writes_register(const armv4t::DecodedInstruction& d, uint8_t r) {
  if (d.is_call) return true;
  switch (K(d.kind)) {
    case K::Tst:
    case K::Teq:
    case K::Cmp:
    case K::Cmn:
    case K::B:
    case K::Bx:
    case K::Msr: return false;
    case K::Ldr:
    case K::Ldrb:
    case K::Ldrh:
    case K::Ldrsb:
    case K::Ldrsh: return r == d.rd || (d.writeback && r == d.base);
    case K::Str:
    case K::Strb:
    case K::Strh: return d.writeback && r == d.base;
    case K::Ldm: return ((d.register_list >> r) & 1u) || (d.list_writeback && r == d.list_base);
    case K::Stm: return d.list_writeback && r == d.list_base;
    case K::Umull:
    case K::Umlal:
    case K::Smull:
    // The long multiplies have two result registers, held in rd and rn.
    case K::Smlal: return r == d.rd || r == d.rn;
    case K::Und:
    case K::Swi: return true;
    default: return r == d.rd;
  }
}

namespace {

// R15 reads as the word-aligned address + 4 in these helpers.
bool register_value(const KnownRegister (&regs)[16], const armv4t::DecodedInstruction& d, unsigned r, uint32_t& out) {
  if (r == 15) {
    out = (d.address + 4) & ~3u;
    return true;
  }
  if (r > 15 || !regs[r].known) return false;
  out = regs[r].value;
  return true;
}

}  // namespace

bool evaluate_operand2(const KnownRegister (&regs)[16], const armv4t::DecodedInstruction& d, uint32_t& out) {
  const armv4t::ShifterOperand& op = d.operand2;
  if (!op.is_register) {
    out = op.imm;
    return true;
  }
  // out means something only when true is returned; some refusals below come after it was written.
  if (op.shift_by_register) return false;
  uint32_t v;
  if (!register_value(regs, d, op.rm, v)) return false;
  out = v;
  const unsigned n = op.amount;
  if (n > 31) return false;
  switch (op.shift) {
    case 0: out = v << n; return true;
    case 1:
      // In the ARM encoding an immediate amount of 0 stands for a shift by 32 here, so it is
      // refused instead of being computed as no shift. The same holds for the arithmetic shift
      // below.
      if (n == 0) return false;
      out = v >> n;
      return true;
    case 2:
      if (n == 0) return false;
      out = uint32_t(int32_t(v) >> n);
      return true;
    default: return false;
  }
}

// Only the immediate offset enters, so the result holds for forms without a register offset. A
// post-indexed access uses the base alone. A Thumb load at 0x08000102 from PC with offset 8 reads
// 0x08000104 + 8 = 0x0800010C.
bool load_store_address(uint8_t thumb, const KnownRegister (&regs)[16], const armv4t::DecodedInstruction& d,
                        uint32_t& out) {
  uint32_t base;
  if (d.base == 15)
    base = thumb ? (d.address + 4) & ~3u : d.address + 8;
  else if (d.base > 15 || !regs[d.base].known)
    return false;
  else
    base = regs[d.base].value;
  out = d.pre_index ? (d.up ? base + d.offset_imm : base - d.offset_imm) : base;
  return true;
}

bool thumb_load_address(const KnownRegister (&regs)[16], const armv4t::DecodedInstruction& d, uint32_t& out) {
  if (!d.pre_index || d.writeback) return false;
  uint32_t base;
  if (!register_value(regs, d, d.base, base)) return false;
  uint32_t offset;
  if (d.register_offset) {
    if (d.offset_shift_by_register || d.offset_shift != 0 || d.offset_amount > 31) return false;
    uint32_t v;
    if (!register_value(regs, d, d.offset_rm, v)) return false;
    offset = v << d.offset_amount;
  } else {
    offset = d.offset_imm;
  }
  out = d.up ? base + offset : base - offset;
  // Only a word-aligned address is accepted.
  return (out & 3u) == 0;
}

// Names a slot by register and offset. A base known to derive from another register is expressed
// through that one, so different routes to a slot agree: with r7 recorded as r13 + 8, an access at
// r7 + 4 gives r13 and 12.
bool stack_slot_of(const RegisterBase (&bases)[16], const armv4t::DecodedInstruction& d, uint8_t& out_register,
                   int32_t& out_offset) {
  if (d.register_offset || d.base > 14) return false;
  int32_t offset = d.pre_index ? (d.up ? int32_t(d.offset_imm) : -int32_t(d.offset_imm)) : 0;
  const RegisterBase& b = bases[d.base];
  if (b.valid) {
    out_register = b.base_reg;
    offset += b.offset;
  } else {
    out_register = d.base;
  }
  out_offset = offset;
  return true;
}

// The offset of r's word from the base register, as it was before the transfer or, with
// after_writeback, as it is afterwards. Pushing r4, r5 and lr gives lr -12 + 8 = -4 from the old
// SP, and -4 + 12 = 8 from the new one.
bool block_transfer_slot_offset(const armv4t::DecodedInstruction& d, uint8_t r, uint8_t after_writeback, int32_t& out) {
  const bool up = d.list_up, pre = d.list_pre;
  const uint32_t list = d.register_list;
  // On ARMv4T an empty list transfers r15 alone, yet moves the base by 64 bytes, as if all sixteen
  // registers were listed.
  if (list == 0) {
    if (r != 15) return false;
    out = up ? (pre ? 4 : 0) : (pre ? -64 : -60);
    if (after_writeback && d.list_writeback) out -= up ? 64 : -64;
    return true;
  }
  if (!((list >> r) & 1u)) return false;
  const int32_t n = std::popcount(list);
  // Registers lie in ascending order from the lowest address in both directions, so the listed
  // ones below r give its place.
  const int32_t k = std::popcount(list & ((1u << r) - 1u));
  int32_t total;
  if (up) {
    out = (pre ? 4 : 0) + 4 * k;
    total = 4 * n;
  } else {
    out = (pre ? -4 * n : 4 - 4 * n) + 4 * k;
    total = -4 * n;
  }
  if (after_writeback && d.list_writeback) out -= total;
  return true;
}

void record_branch_target(FinderContext& context, FoundFunction& f, uint32_t address, uint8_t thumb) {
  const uint32_t d = address & ~1u;
  if (d == 0 || !context.contains_range(d, thumb ? 2 : 4)) return;
  if (context.in_excluded_region(d)) {
    context.add_diagnostic(d, f.entry, f.name, "branch");
    return;
  }
  // A target in the function's own state becomes a call target, which find_functions also uses to
  // find hosts for pinned entries; one in the other state must carry its state along and goes out
  // as a seed.
  if (thumb == f.thumb)
    f.call_targets.push_back(d);
  else
    context.transfer_seeds.push_back({d, thumb, "", 0, context.probe_mode, 0});
}

}  // namespace selfheal
