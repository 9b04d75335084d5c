#include "selfheal/jump_tables.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "armv4t/arm_decoder.h"
#include "armv4t/thumb_decoder.h"
#include "platform/log.h"
#include "platform/switches.h"

namespace selfheal {

namespace {

bool jump_table_report() { return platform::switches().jt_report; }

constexpr uint32_t kUnboundedLimit = 1024;
constexpr uint32_t kGapLimitBytes = 4096;

struct Entry {
  uint32_t address;
  uint8_t thumb;
  uint32_t index;
};

// The mode and address a table word dispatches to.
Entry entry_of(uint32_t word, uint8_t via_bx, uint8_t function_thumb, uint32_t index) {
  if (via_bx) return {word & ~1u, uint8_t(word & 1u), index};
  return {word & (function_thumb ? ~1u : ~3u), function_thumb, index};
}

}  // namespace

void detect_word_jump_table(JumpTableCaller& caller, uint32_t base, uint32_t entry_size, uint32_t site, uint8_t via_bx,
                            uint32_t bound) {
  FinderContext& ctx = caller.context;
  const FoundFunction& f = caller.function;
  if (entry_size != 4) return;
  if (!ctx.jump_table_sites.insert(base).second) return;

  uint32_t limit = kUnboundedLimit;
  bool gap_mode = false;
  const bool strict = bound == 0;
  if (bound) {
    limit = bound;
  } else if (f.thumb != 1 && base < f.entry && (f.entry - base) % 4 == 0 && f.entry - base <= kGapLimitBytes &&
             ctx.arm_push_lr_near(f.entry)) {
    // The words between the table and the function's entry are all the
    // table can hold.
    bool ok = true;
    uint32_t non_zero = 0;
    for (uint32_t a = base; a < f.entry && ok; a += 4) {
      if (!ctx.contains_word(a) || ctx.in_excluded_region(a)) {
        ok = false;
        break;
      }
      const uint32_t w = ctx.read_u32(a);
      if (w == 0) continue;
      const Entry e = entry_of(w, via_bx, f.thumb == 1 ? 1 : 0, 0);
      if (!ctx.looks_like_code(e.address, e.thumb, 1)) ok = false;
      ++non_zero;
    }
    if (ok && non_zero >= 2) {
      limit = (f.entry - base) / 4;
      gap_mode = true;
    }
  }

  std::vector<Entry> kept;
  bool overlap = false;
  for (uint32_t i = 0;; ++i) {
    const uint32_t a = base + 4 * i;
    if (!ctx.contains_word(a)) break;
    if (ctx.in_excluded_region(a)) {
      overlap = i == 0;
      break;
    }
    const uint32_t w = ctx.read_u32(a);
    if (!(gap_mode && w == 0)) {
      const Entry e = entry_of(w, via_bx, f.thumb == 1 ? 1 : 0, i);
      if (e.address == 0 || !ctx.looks_like_code(e.address, e.thumb, strict ? 1 : 0)) break;
      kept.push_back(e);
    }
    if (i + 1 >= limit) break;
  }

  const bool accepted = bound ? kept.size() == bound : kept.size() >= 2;
  if (jump_table_report())
    platform::jump_table_log.err("base=0x%08X site=0x%08X %-6s bound=%-4s want=%u got=%zu -> %s\n", base, site,
                                 via_bx ? "BX" : "MOVpc", bound ? "yes" : "no", bound, kept.size(),
                                 accepted  ? "EMIT"
                                 : overlap ? "overlap"
                                           : "reject");
  if (!accepted) return;
  const uint32_t count = gap_mode ? limit : uint32_t(kept.size());
  ctx.add_excluded_region(base, base + 4 * count, "auto jump_table");
  for (const Entry& e : kept) {
    char name[48];
    std::snprintf(name, sizeof name, "autojt_%08X_%02u", base, e.index);
    ctx.transfer_seeds.push_back({e.address, e.thumb, name, 0, 0, 0});
  }
}

void detect_thumb_relative_jump_table(JumpTableCaller& caller, uint32_t table, uint32_t entry_size, uint32_t count,
                                      uint32_t site, uint8_t known_span) {
  FinderContext& ctx = caller.context;
  if ((entry_size != 1 && entry_size != 2) || count == 0) return;
  if (entry_size == 2 && (table & 1u)) return;
  if (ctx.image_size / entry_size < count) return;
  const uint64_t span = uint64_t(entry_size) * count;
  if (uint64_t(table) + span > 0xFFFFFFFFull) return;
  if (!ctx.contains_range(table, uint32_t(span))) return;
  if ((site + 4) & 1u) return;

  std::vector<uint32_t> targets;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t a = table + i * entry_size;
    const uint32_t entry =
        entry_size == 1 ? uint32_t(ctx.read_u16(a & ~1u) >> ((a & 1u) * 8)) & 0xFFu : ctx.read_u16(a);
    const uint64_t target = uint64_t(entry) * 2 + site + 4;
    if (target > 0xFFFFFFFFull) return;
    const uint32_t t = uint32_t(target);
    if (t >= table && uint64_t(t) < uint64_t(table) + span) return;
    uint32_t translated;
    if (!ctx.translate(t, translated) || !ctx.contains_range(t, 2) || ctx.in_excluded_region(t)) return;
    if (armv4t::decode_thumb(ctx.read_u16(t), t).undefined) return;
    targets.push_back(t);
  }
  if (!known_span && ctx.jump_table_sites.insert(table).second)
    ctx.add_excluded_region(table, table + uint32_t(span), "auto Thumb relative jump_table");
  for (uint32_t t : targets) {
    if (!caller.seen_targets.insert(t).second) continue;
    caller.pending_targets.push_back(t);
    caller.function.resume_points.push_back(t);
  }
}

namespace {

bool prologue_target(const FinderContext& c, uint32_t a) {
  return a >= c.code_start && c.code_end >= 12 && a <= c.code_end - 12 && c.contains_halfword(a) &&
         c.thumb_push_lr_at(a) && c.looks_like_thumb_code(a, 1);
}

void add_late_probe(FinderContext& c, uint32_t a) {
  if (c.late_keys.insert(function_key(a, 1)).second) c.discovered_seeds.push_back({a, 1, "", 0, 1, 0});
}

}  // namespace

void loop_check(FinderContext& c, uint32_t start, uint32_t end, const KnownRegister (&registers)[16]) {
  using K = armv4t::InstructionKind;
  if (!c.code_range_set() || start >= end || end - start > 64) return;
  std::vector<armv4t::DecodedInstruction> body;
  for (uint32_t a = start; a <= end; a += 2) {
    if (!c.contains_halfword(a) || c.in_excluded_region(a)) return;
    const armv4t::DecodedInstruction d = armv4t::decode_thumb(c.read_u16(a), a);
    if (d.undefined) return;
    if (a != end && (d.cond != 14 || d.is_branch || d.writes_pc || d.is_call)) return;
    body.push_back(d);
  }
  if (body.size() < 3) return;
  const armv4t::DecodedInstruction& branch = body.back();
  const armv4t::DecodedInstruction& compare = body[body.size() - 2];
  const unsigned cond = branch.cond;
  if (branch.kind != armv4t::kind_value(K::B) || branch.target != start ||
      !(cond == 1 || cond == 3 || cond == 9 || cond == 11 || cond == 13))
    return;
  if (compare.kind != armv4t::kind_value(K::Cmp) || compare.operand2.is_register) return;

  struct Store {
    uint32_t load_address, ram_address, value;
  };
  KnownRegister regs[16];
  uint32_t load_source[16] = {};
  for (int i = 0; i < 16; ++i) regs[i] = registers[i];
  std::vector<Store> stores;
  bool loaded_from_table = false;
  auto first_operand = [&](const armv4t::DecodedInstruction& d, uint32_t& out) {
    if (d.rn == 15) {
      out = (d.address + 4) & ~3u;
      return true;
    }
    if (d.rn > 15 || !regs[d.rn].known) return false;
    out = regs[d.rn].value;
    return true;
  };
  for (int pass = 0; pass < 256; ++pass) {
    bool stored = false;
    for (size_t i = 0; i + 1 < body.size(); ++i) {
      const armv4t::DecodedInstruction& d = body[i];
      const unsigned k = d.kind;
      uint32_t a = 0, b = 0;
      if ((k == armv4t::kind_value(K::Add) || k == armv4t::kind_value(K::Sub)) && d.rd <= 12) {
        if (!first_operand(d, a) || !evaluate_operand2(regs, d, b)) return;
        regs[d.rd] = {1, k == armv4t::kind_value(K::Add) ? a + b : a - b};
        load_source[d.rd] = 0;
      } else if (k == armv4t::kind_value(K::Mov) && d.rd <= 12) {
        if (!evaluate_operand2(regs, d, b)) return;
        const armv4t::ShifterOperand& op = d.operand2;
        const bool plain = op.is_register && !op.shift_by_register && op.shift == 0 && op.amount == 0 && op.rm < 16;
        load_source[d.rd] = plain ? load_source[op.rm] : 0;
        regs[d.rd] = {1, b};
      } else if (k == armv4t::kind_value(K::Ldr) && d.rd <= 12) {
        if (!thumb_load_address(regs, d, a) || !c.contains_word(a)) return;
        regs[d.rd] = {1, c.read_u32(a)};
        load_source[d.rd] = d.base == 15 ? 0 : a;
        if (d.base != 15) loaded_from_table = true;
      } else if (k == armv4t::kind_value(K::Str)) {
        if (d.rd > 15 || !regs[d.rd].known || !load_source[d.rd] || stored || !thumb_load_address(regs, d, a)) return;
        const bool ram = (a >= 0x02000000u && a <= 0x0203FFFCu) || (a >= 0x03000000u && a <= 0x03007FF8u);
        if (!ram) return;
        if (!stores.empty() &&
            (load_source[d.rd] != stores.back().load_address + 4 || a != stores.back().ram_address + 4))
          return;
        stores.push_back({load_source[d.rd], a, regs[d.rd].value});
        stored = true;
      } else if (i + 2 == body.size() && k == armv4t::kind_value(K::Cmp)) {
        // Decided below.
      } else {
        return;
      }
    }
    if (!stored || !loaded_from_table) return;
    uint32_t a = 0;
    if (!first_operand(compare, a)) return;
    const uint32_t b = compare.operand2.imm;
    const uint32_t r = a - b;
    const bool z = a == b, carry = a >= b, n = r >> 31, v = (((a ^ b) & (a ^ r)) >> 31) & 1u;
    bool again = false;
    switch (cond) {
      case 1: again = !z; break;
      case 3: again = !carry; break;
      case 9: again = !carry || z; break;
      case 11: again = n != v; break;
      default: again = z || n != v; break;
    }
    if (!again) break;
  }
  if (stores.size() < 2) return;
  std::set<uint32_t> prologues;
  for (const Store& s : stores)
    if ((s.value & 1u) && prologue_target(c, s.value & ~1u)) prologues.insert(s.value & ~1u);
  if (prologues.size() < 2) return;
  for (const Store& s : stores) {
    const uint32_t t = s.value & ~1u;
    if (!(s.value & 1u) || t < c.code_start || t > c.code_end - 12 || !c.contains_halfword(t) ||
        !c.looks_like_thumb_code(t, 1))
      continue;
    add_late_probe(c, t);
  }
}

void flush_relative_pointer_tables(FinderContext& c) {
  if (!c.pointer_tables_pending) return;
  c.pointer_tables_pending = 0;
  if (c.literal_code_pointers.size() < 2 || c.pointer_table_refs.empty()) return;
  std::vector<uint32_t> bases(c.pointer_table_refs.begin(), c.pointer_table_refs.end());
  std::vector<uint32_t> offsets(c.literal_code_pointers.begin(), c.literal_code_pointers.end());
  std::sort(bases.begin(), bases.end());
  std::sort(offsets.begin(), offsets.end());
  for (uint32_t base : bases) {
    if (!c.contains_word(base)) continue;
    const uint32_t first = base + c.read_u32(base);
    if (!(first & 1u) || !prologue_target(c, first & ~1u)) continue;
    std::vector<uint32_t> kept;
    std::set<uint32_t> distinct;
    for (uint32_t x : offsets) {
      if (!c.contains_word(base + x)) continue;
      const uint32_t target = base + c.read_u32(base + x);
      const uint32_t a = target & ~1u;
      if ((target & 1u) && prologue_target(c, a)) {
        kept.push_back(a);
        distinct.insert(a);
      } else if (c.contains_halfword(a) && c.read_u16(a) == 0x4770) {
        kept.push_back(a);
      }
    }
    if (distinct.size() < 2) continue;
    for (uint32_t a : kept) add_late_probe(c, a);
  }
}

}  // namespace selfheal
