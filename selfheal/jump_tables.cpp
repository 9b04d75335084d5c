#include "selfheal/jump_tables.h"

#include <cstdio>

#include "armv4t/arm_decoder.h"
#include "armv4t/thumb_decoder.h"
#include "platform/env.h"

namespace selfheal {

namespace {

bool jump_table_report() {
  static const bool on = platform::env_value("VELMORANT_JT_REPORT").has_value();
  return on;
}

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

void detect_word_jump_table(JumpTableCaller& caller, uint32_t base, uint32_t entry_size, uint32_t site,
                            uint8_t via_bx, uint32_t bound) {
  FinderContext& ctx = caller.context;
  const FoundFunction& f = caller.function;
  if (entry_size != 4) return;
  if (!ctx.jump_table_sites.insert(base).second) return;

  uint32_t limit = kUnboundedLimit;
  bool gap_mode = false;
  const bool strict = bound == 0;
  if (bound) {
    limit = bound;
  } else if (f.thumb != 1 && base < f.entry && (f.entry - base) % 4 == 0 &&
             f.entry - base <= kGapLimitBytes && ctx.arm_push_lr_near(f.entry)) {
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
    std::fprintf(stderr, "[jt] base=0x%08X site=0x%08X %-6s bound=%-4s want=%u got=%zu -> %s\n", base, site,
                 via_bx ? "BX" : "MOVpc", bound ? "yes" : "no", bound, kept.size(),
                 accepted ? "EMIT" : overlap ? "overlap" : "reject");
  if (!accepted) return;
  const uint32_t count = gap_mode ? limit : uint32_t(kept.size());
  ctx.add_excluded_region(base, base + 4 * count, "auto jump_table");
  for (const Entry& e : kept) {
    char name[48];
    std::snprintf(name, sizeof name, "autojt_%08X_%02u", base, e.index);
    ctx.transfer_seeds.push_back({e.address, e.thumb, name, 0, 0, 0});
  }
}

void detect_thumb_relative_jump_table(JumpTableCaller& caller, uint32_t table, uint32_t entry_size,
                                      uint32_t count, uint32_t site, uint8_t known_span) {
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
    const uint32_t entry = entry_size == 1 ? uint32_t(ctx.read_u16(a & ~1u) >> ((a & 1u) * 8)) & 0xFFu
                                           : ctx.read_u16(a);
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

}  // namespace selfheal
