#include "runtime/dispatch_miss.h"

#include <cstdio>
#include <cstring>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "machine/bus.h"
#include "platform/env.h"
#include "runtime/call_stack.h"
#include "runtime/coverage.h"
#include "runtime/dispatch.h"
#include "runtime/exceptions.h"
#include "runtime/execution_context.h"
#include "runtime/flight_recorder.h"
#include "runtime/force_interp.h"
#include "runtime/interp_glue.h"
#include "runtime/memory_interface.h"
#include "runtime/neighbour_services.h"
#include "runtime/prefetch.h"
#include "runtime/slices.h"
#include "runtime/break_poll.h"
#include "runtime/trace.h"

RuntimeParkedPrefetch g_runtime_parked_prefetch;

namespace {

std::map<uint32_t, RuntimeMissEntry>& ledger() {
  static std::map<uint32_t, RuntimeMissEntry> entries;
  return entries;
}
uint64_t g_interpreted = 0;
bool g_ewram_captured = false, g_iwram_captured = false, g_short_message_done = false;

bool verbose() {
  static const bool v = platform::env_flag("VELMORANT_SELFHEAL_VERBOSE");
  return v;
}

bool capture(const char* variable, const uint8_t* data, size_t size, const char* what, uint32_t pc) {
  const auto path = platform::env_value(variable);
  if (!path || path->empty() || !g_runtime_bus) return false;
  FILE* f = std::fopen(path->c_str(), "wb");
  if (!f) return false;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::fprintf(stderr, "runtime_arm: captured live %s at RAM dispatch miss pc=0x%08X path=\"%s\"\n", what, pc,
               path->c_str());
  return true;
}

void maybe_dump_on_miss(uint32_t pc) {
  const auto v = platform::env_value("VELMORANT_TRACE_ON_DISPATCH_MISS");
  if (!v || v->empty()) return;
  uint64_t wanted = 0;
  if (*v != "1" && !(runtime_parse_base_prefixed(v->c_str(), wanted) && uint32_t(wanted) == pc)) return;
  std::fprintf(stderr, "runtime_trace: dispatch-miss trace for pc=0x%08X\n", pc);
  runtime_trace_dump(runtime_trace_dump_depth(512));
}

struct TransferRing {
  RuntimeBridgeTransfer items[32];
  uint32_t write = 0;
  uint32_t count = 0;
  void push(uint32_t from, uint32_t to, uint64_t index, char kind) {
    items[write] = {from, to, index, kind};
    write = (write + 1) & 31;
    if (count < 32) ++count;
  }
};

struct BridgeReport {
  uint32_t entry_pc;
  const char* mode;
  uint32_t entry_depth;
  uint64_t insns;
  uint64_t start_vblank;
  uint64_t start_cycles;
  uint64_t swis;
  uint64_t irqs;
  const TransferRing* ring;
};

void print_state_report(const BridgeReport& r) {
  const int halted = g_runtime_bus ? int(g_runtime_bus->io.halted) : 0;
  std::fprintf(stderr,
               "runtime_arm: bridge state for 0x%08X: mode=%s entry_depth=%u floor=%u irq_nest=%u cpsr=0x%08X "
               "halted=%d insns=%llu vblanks=+%llu cycles=+%llu swis=%llu irqs=%llu\n",
               r.entry_pc, r.mode, r.entry_depth, runtime_call_floor(), runtime_irq_depth(), g_cpu.cpsr, halted,
               (unsigned long long)r.insns, (unsigned long long)(g_runtime_vblank_count - r.start_vblank),
               (unsigned long long)(g_runtime_cycles - r.start_cycles), (unsigned long long)r.swis,
               (unsigned long long)r.irqs);
  std::fprintf(stderr, "  last %u bridged control transfers (oldest first):\n", r.ring->count);
  for (uint32_t i = 0; i < r.ring->count; ++i) {
    const RuntimeBridgeTransfer& t = r.ring->items[(r.ring->write + 32 - r.ring->count + i) & 31];
    std::fprintf(stderr, "    #%llu %c 0x%08X -> 0x%08X\n", (unsigned long long)t.index, t.kind, t.from, t.to);
  }
  RuntimeIrqLogRecord recent[8];
  const uint32_t n = runtime_irq_log_copy_recent(recent, 8);
  std::fprintf(stderr, "  last %u IRQ vectors:\n", n);
  for (uint32_t i = 0; i < n; ++i)
    std::fprintf(stderr, "    cyc=%llu src=0x%04X ret=0x%08X cpsr=0x%08X from_halt=%u\n",
                 (unsigned long long)recent[i].cycles, recent[i].src, recent[i].ret, recent[i].cpsr,
                 recent[i].from_halt);
}

bool is_call_kind(uint16_t kind) { return kind == 18 || kind == 20 || kind == 22; }

bool touches_banks(const armv4t::DecodedInstruction& insn) {
  return insn.kind == uint16_t(armv4t::InstructionKind::Msr) || insn.user_bank;
}

// The per-instruction copy of the registers and the status word; the banked
// copies travel only when an instruction may have changed them.
// CPSR bits of each value of the interpreter's flags byte (bits 0-6).
struct FlagWords {
  uint32_t cpsr[128];
  constexpr FlagWords() : cpsr{} {
    for (uint32_t f = 0; f < 128; ++f)
      cpsr[f] = ((f & 1) << 31) | (((f >> 1) & 1) << 30) | (((f >> 2) & 1) << 29) | (((f >> 3) & 1) << 28) |
                (((f >> 4) & 1) << 7) | (((f >> 5) & 1) << 6) | (((f >> 6) & 1) << 5);
  }
};
constexpr FlagWords kFlagWords{};

inline void copy_live_registers(const armv4t::CpuState& s, RuntimeCpuState& d) {
  std::memcpy(d.R, s.r, sizeof d.R);
  d.cpsr = kFlagWords.cpsr[s.flags & 0x7F] | (s.mode & 0x1Fu);
}

// Set when a bridge stopped on the break poll, so that a bridge whose SWI
// ran the BIOS in a nested bridge stops with it.
bool g_stopped_on_poll = false;

// Cheap test before the full poll: only a halted CPU, a frame boundary not
// yet seen by the poll or a break address can stop guest code.
inline bool poll_may_stop(const gba::GbaBus* bus) {
  return bus->io.halted || g_runtime_vblank_count != g_runtime_present_vblank_seen || g_runtime_break_pc != 0;
}

// The break poll as interpreted code takes it between two instructions. The
// force-interpret predicate is not asked: the bridge itself may be running
// the code that the predicate claims.
uint64_t bridge_poll() {
  const bool polling = runtime_force_interp_polling();
  runtime_set_force_interp_polling(true);
  const uint64_t word = runtime_break() & 0xFF;
  runtime_set_force_interp_polling(polling);
  return word;
}

// A halted CPU inside a bridge that cannot hand control back: machine time
// runs from device event to device event until an interrupt wakes it, for
// at most a frame per call so that a HALT nothing can end still lets time
// (and the host's frame callbacks) go on.
void wait_while_halted(gba::GbaBus* bus) {
  constexpr int64_t kFrameCycles = 280896;
  int64_t budget = kFrameCycles;
  while (bus->io.halted && budget > 0) {
    int64_t next = g_runtime_next_event;
    if (next <= 0) next = 1;
    if (next > budget) next = budget;
    runtime_tick(uint32_t(next));
    budget -= next;
  }
}

// Leaves the pipeline for the next interpreted instruction at every exit.
struct ParkOnExit {
  const RuntimePrefetch& pipeline;
  ~ParkOnExit() { runtime_park_prefetch(pipeline); }
};

}  // namespace

const std::map<uint32_t, RuntimeMissEntry>& runtime_miss_ledger() { return ledger(); }

void runtime_dispatch_miss(uint32_t target) {
  const uint32_t thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0;
  const uint32_t pc = target & ~1u;
  if (!g_ewram_captured && pc >= 0x02000000 && pc <= 0x0203FFFF) {
    if (g_runtime_bus && capture("VELMORANT_MISS_EWRAM_DUMP", g_runtime_bus->ewram, gba::GbaBus::kEwramSize,
                                 "EWRAM", pc))
      g_ewram_captured = true;
  } else if (!g_iwram_captured && pc >= 0x03000000 && pc <= 0x03007FFF) {
    if (g_runtime_bus && capture("VELMORANT_MISS_IWRAM_DUMP", g_runtime_bus->iwram, gba::GbaBus::kIwramSize,
                                 "IWRAM", pc))
      g_iwram_captured = true;
  }
  if (runtime_strict_static())
    runtime_fatal(
        "runtime_arm: STRICT_STATIC dispatch miss for pc=0x%08X (%s) — interpreter and overlay fallback are "
        "disabled. Add reviewed static discovery/code-copy metadata and regenerate.\n",
        pc, thumb ? "thumb" : "arm");

  RuntimeMissEntry& e = ledger()[pc];
  e.thumb = uint8_t(thumb);
  const uint64_t before = e.count++;
  if (before == 0) {
    runtime_write_reports("running");
    char note[96] = "";
    uint32_t off = 0;
    if (const char* name = runtime_lookup_symbol(pc, &off)) std::snprintf(note, sizeof note, " <near %s+0x%X>", name, off);
    if (verbose()) {
      std::fprintf(stderr,
                   "runtime_arm: SELF-HEAL dispatch miss for pc=0x%08X%s (%s) - no generated function; bridging "
                   "through the interpreter and recording for a TOML proposal (Stage-1 self-healing; NOT fully "
                   "static). %s\n",
                   pc, note, thumb ? "thumb" : "arm",
                   pc <= 0x3FFF ? "Re-run `gba_tovrekile --bios bios/gba_bios.bin --config bios/gba_bios.toml` "
                                  "after merging the proposal."
                                : "Merge the proposal into game.toml and regenerate.");
    } else if (!g_short_message_done) {
      g_short_message_done = true;
      std::fprintf(stderr,
                   "self_heal: NOT_STATIC; missing static coverage detected; interpreter bridge active, recording a "
                   "TOML proposal. Set VELMORANT_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\n");
    }
    maybe_dump_on_miss(pc);
  }
  if (self_heal_request(pc, thumb != 0) && self_heal_dispatch(pc, thumb != 0)) return;
  runtime_interp_bridge(pc, thumb, 0, 0);
}

uint32_t runtime_interp_bridge(uint32_t pc, uint32_t thumb, uint32_t stop, uint64_t budget) {
  if (runtime_strict_static()) runtime_strict_static_refusal(pc, "bridge");
  const bool caller_budget = budget != 0;
  if (!budget) budget = kRuntimeBridgeDefaultBudget;
  gba::GbaBus* bus = g_runtime_bus;
  if (!bus) runtime_fatal("runtime_arm: bridge interpret for pc=0x%08X with no active bus — cannot bridge.\n", pc);

  const uint32_t depth = runtime_call_depth();
  const bool top_level = depth == 0;
  uint32_t stop_pc;
  bool irq_continuation;
  if (stop) {
    stop_pc = stop & ~1u;
    irq_continuation = false;
  } else if (!top_level) {
    stop_pc = runtime_call_stack()[depth - 1] & ~1u;
    irq_continuation = runtime_irq_depth() != 0;
  } else {
    stop_pc = g_cpu.R[14] & ~1u;
    auto [it, inserted] = ledger().try_emplace(pc);
    if (inserted) {
      it->second.thumb = uint8_t(thumb ? 1 : 0);
      runtime_write_reports("running");
    }
    if (!it->second.top_level_logged) {
      it->second.top_level_logged = 1;
      if (verbose())
        std::fprintf(stderr,
                     "runtime_arm: SELF-HEAL bridge entered at top level (empty call-return stack) for pc=0x%08X; "
                     "LR=0x%08X (fallback stop) - will heal to the next static entry. [logged once/PC; see exit "
                     "miss-report for counts]\n",
                     pc, stop_pc);
    }
    irq_continuation = runtime_irq_depth() != 0;
  }
  const bool call_mode = !top_level && !irq_continuation && !stop;
  const char* mode_name = irq_continuation ? "irq-continuation" : (depth > 0 ? "call" : "top-level");
  if (verbose())
    std::fprintf(stderr,
                 "runtime_arm: bridge entry pc=0x%08X thumb=%u stop=0x%08X lr=0x%08X sp=0x%08X cpsr=0x%08X depth=%u "
                 "top_level=%u\n",
                 pc, thumb ? 1u : 0u, stop_pc, g_cpu.R[14], g_cpu.R[13], g_cpu.cpsr, depth, top_level ? 1u : 0u);
  {
    const auto fp = platform::env_value("VELMORANT_BRIDGE_ENTRY_FP");
    if (fp && !fp->empty()) {
      const uint32_t n = runtime_insn_trace_save(fp->c_str());
      std::fprintf(stderr, "runtime_arm: bridge entry — instruction ring dumped to %s (%u records)\n", fp->c_str(), n);
    }
  }

  uint32_t saved_stack[kRuntimeCallStackCapacity];
  for (uint32_t i = 0; i < depth; ++i) saved_stack[i] = runtime_call_stack()[i];
  uint32_t local_stack[kRuntimeCallStackCapacity];
  uint32_t local_depth = 0;
  armv4t::CpuState cpu{};
  runtime_cpu_to_interp(g_cpu, cpu);
  cpu.r[15] = pc;
  cpu.thumb = thumb ? 1 : 0;
  cpu.flags = uint8_t(thumb ? (cpu.flags | armv4t::kFlagT) : (cpu.flags & ~armv4t::kFlagT));
  TransferRing ring;
  uint64_t insns = 0, swis = 0, irqs = 0;
  const uint64_t start_cycles = g_runtime_cycles, start_vblank = g_runtime_vblank_count;
  const uint32_t entry_floor = runtime_call_floor();
  const bool has_context = runtime_has_execution_context();
  // The tables do not change while the bridge runs; without any, no pc can
  // hand over to native code.
  const bool natives = runtime_native_code_possible();
  BridgeReport report{pc, mode_name, depth, 0, start_vblank, start_cycles, 0, 0, &ring};
  runtime_cpu_from_interp(cpu, g_cpu);

  // With no native frame waiting for this bridge to come back (top level, or
  // a caller that drives it with its own stop), it leaves where generated
  // code would: at the break poll, so a halted CPU and a frame boundary go
  // back to the run loop. Other bridges wait out a HALT in place.
  const bool may_return = stop != 0 || (top_level && !irq_continuation);
  bool poll_now = true;
  g_stopped_on_poll = false;
  // Such a bridge may run for the whole game; only a stretch without any
  // frame boundary counts as a runaway.
  uint64_t runaway_base = 0;
  uint64_t frame_seen = g_runtime_vblank_count;
  RuntimePrefetch pipeline = runtime_resume_prefetch();
  ParkOnExit park{pipeline};

  // Reloads the call-return stack as the exits want it.
  auto finish = [&](uint32_t keep) {
    g_interpreted += insns;
    runtime_call_stack_restore(saved_stack, keep);
  };

  for (;;) {
    const uint32_t cur = cpu.r[15];
    const bool cur_thumb = cpu.thumb != 0;
    const uint32_t mode_before = cpu.mode & 0x1F;
    g_cpu.R[15] = cur;

    if (gba_mod_function_entry(cur, cur_thumb, &g_cpu)) {
      g_interpreted += insns;
      bus->bios_readable = g_cpu.R[15] <= 0x3FFF;
      if (call_mode) runtime_call_stack_restore(saved_stack, depth - 1);
      return 1;
    }
    if (may_return && (poll_now || poll_may_stop(bus)) && !g_runtime_slice_mode) {
      poll_now = false;
      if (!caller_budget && g_runtime_vblank_count != frame_seen) {
        frame_seen = g_runtime_vblank_count;
        runaway_base = insns;
      }
      if (g_stopped_on_poll || bridge_poll()) {
        g_interpreted += insns;
        bus->bios_readable = cur <= 0x3FFF;
        g_stopped_on_poll = true;
        return 1;
      }
    }
    // The interpreted accesses reach the bus directly; give it the pc and
    // state of this instruction so that open-bus reads see its prefetch.
    bus->bios_readable = cur <= 0x3FFF;
    bus->cpu_pc = cur;
    bus->cpu_thumb = cur_thumb;
    if (cur <= 0x3FFF) bus->bios_latch = bus->open_bus_value(cur, cur_thumb);
    if (g_runtime_insn_trace) runtime_insn_fp();

    const uint32_t opcode = pipeline.take(*bus, cur, cur_thumb);
    const armv4t::DecodedInstruction insn =
        cur_thumb ? armv4t::decode_thumb(uint16_t(opcode), cur) : armv4t::decode_arm(opcode, cur);
    uint32_t cycles = 1;
    const armv4t::ExecResult r = armv4t::execute(cpu, *bus, insn, &cycles);
    ++insns;
    if (r != armv4t::ExecResult::Next) pipeline.flush();

    const bool trapped = r == armv4t::ExecResult::Undefined || r == armv4t::ExecResult::NotImplemented;
    if (trapped) {
      // Nothing an ARMv4T core lacks runs here: the guest's own handler at
      // the undefined-instruction vector takes it.
      runtime_cpu_from_interp(cpu, g_cpu);
      runtime_undefined_entry(cur, cur_thumb);
      ring.push(cur, g_cpu.R[15], insns, 'U');
      runtime_cpu_to_interp(g_cpu, cpu);
    } else if (r == armv4t::ExecResult::Swi) {
      runtime_cpu_from_interp(cpu, g_cpu);
      g_cpu.R[15] = cur + (cur_thumb ? 2 : 4);
      g_stopped_on_poll = false;
      runtime_swi(insn.immediate24);
      if (!may_return) {
        g_stopped_on_poll = false;
        if (bus->io.halted) wait_while_halted(bus);
      }
      poll_now = true;
      ring.push(cur, g_cpu.R[15], insns, 'S');
      ++swis;
      runtime_cpu_to_interp(g_cpu, cpu);
    } else {
      // Only instructions that switch modes or write an SPSR or the user
      // bank touch the banked copies; the rest change R0-R15 and the flags.
      if (r == armv4t::ExecResult::ExceptionReturn || touches_banks(insn) || (cpu.mode & 0x1F) != mode_before)
        runtime_cpu_from_interp(cpu, g_cpu);
      else
        copy_live_registers(cpu, g_cpu);
      if (r == armv4t::ExecResult::ExceptionReturn) runtime_note_exception_return(mode_before);
      const uint64_t irq_before = runtime_irq_entry_count();
      g_runtime_cycle_source = "bridge";
      runtime_tick(cycles);
      if (!may_return && bus->io.halted) wait_while_halted(bus);
      g_runtime_cycle_source = "gen";
      const uint64_t taken = runtime_irq_entry_count() - irq_before;
      if (taken) {
        pipeline.flush();
        // An interrupt handler ran natively on g_cpu.
        irqs += taken;
        ring.push(cur, g_cpu.R[15], insns, 'I');
        runtime_cpu_to_interp(g_cpu, cpu);
      }
    }

    const uint32_t next = cpu.r[15] & ~1u;
    const uint32_t fall_through = (cur + (cur_thumb ? 2 : 4)) & ~1u;
    const bool transfer = next != fall_through;
    bool is_call = false;
    if (transfer && !trapped) {
      while (local_depth && local_stack[local_depth - 1] == next) --local_depth;
      if (is_call_kind(insn.kind)) {
        is_call = true;
        if (r != armv4t::ExecResult::Swi) ring.push(cur, next, insns, 'C');
        if (local_depth < kRuntimeCallStackCapacity) local_stack[local_depth++] = cpu.r[14] & ~1u;
      } else if (r != armv4t::ExecResult::Swi) {
        ring.push(cur, next, insns, 'B');
      }
    }

    bool stop_now = false;
    if (irq_continuation) {
      if (r == armv4t::ExecResult::ExceptionReturn && mode_before == 0x12 && !has_context &&
          runtime_irq_state().returned_marker == runtime_irq_depth())
        stop_now = true;
      else if (natives && next != pc && runtime_has_native_entry(cpu.r[15], cpu.thumb))
        stop_now = true;
    } else if (next == stop_pc) {
      stop_now = true;
    } else if (top_level) {
      stop_now = natives && next != pc && runtime_has_native_entry(cpu.r[15], cpu.thumb);
    } else if (!stop && depth >= 2 && transfer && !is_call) {
      bool on_local = false;
      for (uint32_t i = 0; i < local_depth && !on_local; ++i) on_local = local_stack[i] == next;
      if (!on_local) {
        for (int64_t k = int64_t(depth) - 2; k >= int64_t(entry_floor); --k) {
          if ((saved_stack[k] & ~1u) != next) continue;
          if (verbose())
            std::fprintf(stderr,
                         "runtime_arm: SELF-HEAL bridge for 0x%08X returned past its frame from pc=0x%08X to 0x%08X "
                         "(outer frame %u of %u, stop_pc=0x%08X)\n",
                         pc, cur, next, uint32_t(k), depth, stop_pc);
          runtime_cpu_from_interp(cpu, g_cpu);
          bus->bios_readable = g_cpu.R[15] <= 0x3FFF;
          finish(uint32_t(k));
          return 1;
        }
      }
    }
    if (stop_now) {
      runtime_cpu_from_interp(cpu, g_cpu);
      bus->bios_readable = g_cpu.R[15] <= 0x3FFF;
      g_interpreted += insns;
      if (call_mode) runtime_call_stack_restore(saved_stack, depth - 1);
      return 1;
    }

    if (insns - runaway_base > budget) {
      runtime_cpu_from_interp(cpu, g_cpu);
      if (caller_budget) {
        g_interpreted += insns;
        return 0;
      }
      const auto fp = platform::env_value("VELMORANT_BRIDGE_ABORT_FP");
      if (fp && !fp->empty()) {
        const uint32_t n = runtime_insn_trace_save(fp->c_str());
        std::fprintf(stderr, "runtime_arm: bridge runaway — instruction ring dumped to %s (%u records)\n",
                     fp->c_str(), n);
      }
      runtime_trace_dump(96);
      g_interpreted += insns;
      report.insns = insns;
      report.swis = swis;
      report.irqs = irqs;
      print_state_report(report);
      runtime_fatal(
          "runtime_arm: SELF-HEAL bridge for 0x%08X exceeded %llu instructions without returning to "
          "stop_pc=0x%08X (current pc=0x%08X). Aborting rather than spinning silently.\n",
          pc, (unsigned long long)kRuntimeBridgeDefaultBudget, stop_pc, cpu.r[15]);
    }
  }
}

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
  g_interpreted = 0;
}

bool runtime_has_dispatch_misses() { return !ledger().empty(); }
uint32_t runtime_dispatch_miss_count() { return uint32_t(ledger().size()); }
uint64_t runtime_interpreted_insn_count() { return g_interpreted; }
void runtime_count_interpreted(uint64_t n) { g_interpreted += n; }
