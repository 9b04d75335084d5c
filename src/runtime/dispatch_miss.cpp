#include "runtime/dispatch_miss.h"

#include <cstdio>
#include <cstring>

#include "machine/bus.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "runtime/coverage.h"
#include "runtime/dispatch.h"
#include "runtime/force_interp.h"
#include "runtime/neighbour_services.h"
#include "runtime/slices.h"
#include "runtime/trace.h"

namespace {

std::map<uint32_t, RuntimeMissEntry>& ledger() {
  static std::map<uint32_t, RuntimeMissEntry> entries;
  return entries;
}
// Beside the ledger: the instructions interpreted, and the one-time RAM
// captures and message of the first misses.
struct MissCounts {
  uint64_t interpreted = 0;
  bool ewram_captured = false, iwram_captured = false, short_message_done = false;
  void reset() { *this = MissCounts{}; }
};
MissCounts g_misses;

bool verbose() { return platform::switches().selfheal_verbose; }

bool capture(const platform::SwitchText& path, const uint8_t* data, size_t size, const char* what, uint32_t pc) {
  if (!path || path->empty() || !g_runtime_bus) return false;
  FILE* f = std::fopen(path->c_str(), "wb");
  if (!f) return false;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  platform::runtime_arm_log.err("captured live %s at RAM dispatch miss pc=0x%08X path=\"%s\"\n", what, pc,
                                path->c_str());
  return true;
}

void maybe_dump_on_miss(uint32_t pc) {
  const platform::Switches& sw = platform::switches();
  if (!sw.trace_on_every_dispatch_miss && sw.trace_on_dispatch_miss_pc != pc) return;
  platform::runtime_trace_log.err("dispatch-miss trace for pc=0x%08X\n", pc);
  runtime_trace_dump(runtime_trace_dump_depth(512));
}

bool in_ewram(uint32_t pc) { return pc >= 0x02000000 && pc <= 0x0203FFFF; }
bool in_iwram(uint32_t pc) { return pc >= 0x03000000 && pc <= 0x03007FFF; }

// Whether a miss at pc would capture RAM: the first of its area, with a
// capture path set.
bool capture_due(uint32_t pc) {
  const auto set = [](const platform::SwitchText& path) { return path && !path->empty() && g_runtime_bus; };
  if (in_ewram(pc)) return !g_misses.ewram_captured && set(platform::switches().miss_ewram_dump);
  if (in_iwram(pc)) return !g_misses.iwram_captured && set(platform::switches().miss_iwram_dump);
  return false;
}

}  // namespace

const std::map<uint32_t, RuntimeMissEntry>& runtime_miss_ledger() { return ledger(); }

void runtime_dispatch_miss(uint32_t target) {
  const uint32_t thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0;
  const uint32_t pc = target & ~1u;
  if (!g_misses.ewram_captured && in_ewram(pc)) {
    if (g_runtime_bus &&
        capture(platform::switches().miss_ewram_dump, g_runtime_bus->ewram, gba::GbaBus::kEwramSize, "EWRAM", pc))
      g_misses.ewram_captured = true;
  } else if (!g_misses.iwram_captured && in_iwram(pc)) {
    if (g_runtime_bus &&
        capture(platform::switches().miss_iwram_dump, g_runtime_bus->iwram, gba::GbaBus::kIwramSize, "IWRAM", pc))
      g_misses.iwram_captured = true;
  }
  if (runtime_strict_static())
    runtime_fatal(platform::runtime_arm_log,
                  "STRICT_STATIC dispatch miss for pc=0x%08X (%s) — interpreter and overlay fallback are "
                  "disabled. Add reviewed static discovery/code-copy metadata and regenerate.\n",
                  pc, thumb ? "thumb" : "arm");

  RuntimeMissEntry& e = ledger()[pc];
  e.thumb = uint8_t(thumb);
  const uint64_t before = e.count++;
  if (before == 0) {
    runtime_write_reports("running");
    char note[96] = "";
    uint32_t off = 0;
    if (const char* name = runtime_lookup_symbol(pc, &off))
      std::snprintf(note, sizeof note, " <near %s+0x%X>", name, off);
    if (verbose()) {
      platform::runtime_arm_log.err(
          "SELF-HEAL dispatch miss for pc=0x%08X%s (%s) - no generated function; bridging "
          "through the interpreter and recording for a TOML proposal (Stage-1 self-healing; NOT fully "
          "static). %s\n",
          pc, note, thumb ? "thumb" : "arm",
          pc <= 0x3FFF ? "Re-run `gba_tovrekile --bios bios/gba_bios.bin --config bios/gba_bios.toml` "
                         "after merging the proposal."
                       : "Merge the proposal into game.toml and regenerate.");
    } else if (!g_misses.short_message_done) {
      g_misses.short_message_done = true;
      platform::self_heal_log.err(
          "NOT_STATIC; missing static coverage detected; interpreter bridge active, recording a "
          "TOML proposal. Set VELMORANT_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\n");
    }
    maybe_dump_on_miss(pc);
  }
  if (self_heal_request(pc, thumb != 0) && self_heal_dispatch(pc, thumb != 0)) return;
  runtime_interp_bridge(pc, thumb, 0, 0);
}

bool runtime_miss_again(uint32_t pc, uint32_t thumb) {
  pc &= ~1u;
  if (runtime_strict_static() || !runtime_resolve_is_plain() || g_force_interp || capture_due(pc)) return false;
  if (g_runtime_ram_dispatch_hook && pc >= 0x02000000 && pc <= 0x03FFFFFF) return false;
  const auto it = ledger().find(pc);
  if (it == ledger().end() || !self_heal_settled(pc, thumb != 0)) return false;
  it->second.thumb = uint8_t(thumb ? 1 : 0);
  ++it->second.count;
  return true;
}

void runtime_note_top_level_bridge(uint32_t pc, uint32_t thumb, uint32_t stop_pc) {
  auto [it, inserted] = ledger().try_emplace(pc);
  if (inserted) {
    it->second.thumb = uint8_t(thumb ? 1 : 0);
    runtime_write_reports("running");
  }
  if (it->second.top_level_logged) return;
  it->second.top_level_logged = 1;
  if (verbose())
    platform::runtime_arm_log.err(
        "SELF-HEAL bridge entered at top level (empty call-return stack) for pc=0x%08X; "
        "LR=0x%08X (fallback stop) - will heal to the next static entry. [logged once/PC; see exit "
        "miss-report for counts]\n",
        pc, stop_pc);
}

bool runtime_selfheal_verbose() { return verbose(); }

void runtime_miss_ledger_snapshot(std::vector<RuntimeMissSnapshotEntry>& out) {
  out.clear();
  out.reserve(ledger().size());
  for (const auto& [pc, e] : ledger()) out.push_back({pc, e.thumb, e.count});
}

std::vector<RuntimeMissRun> runtime_find_miss_runs(const std::vector<RuntimeMissSnapshotEntry>& s, uint32_t max_gap,
                                                   uint32_t min_run) {
  std::vector<RuntimeMissRun> runs;
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    while (i + 1 < s.size() && s[i + 1].thumb == s[start].thumb && s[i + 1].pc >= s[i].pc &&
           s[i + 1].pc - s[i].pc <= max_gap)
      ++i;
    runs.push_back({start, i + 1, (i + 1 - start) >= min_run});
    ++i;
  }
  return runs;
}

void runtime_reset_dispatch_misses() {
  ledger().clear();
  g_misses.reset();
}

bool runtime_has_dispatch_misses() { return !ledger().empty(); }
uint32_t runtime_dispatch_miss_count() { return uint32_t(ledger().size()); }
uint64_t runtime_interpreted_insn_count() { return g_misses.interpreted; }
void runtime_count_interpreted(uint64_t n) { g_misses.interpreted += n; }
