// The interpreter bridge: runs guest code without native code until a
// hand-over point. One pass of its loop takes the steps in order: a mod's
// function entry, the break poll, the bus context of the instruction, fetch
// and decode, execution with its exceptions and time, the call and branch
// bookkeeping, and the stop rules.
#include <cstdio>
#include <optional>
#include <string>

#include "armv4t/interpreter_impl.h"
#include "machine/bios_image.h"
#include "machine/bus.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "runtime/banked_registers.h"
#include "runtime/block_cache.h"
#include "runtime/break_poll.h"
#include "runtime/call_stack.h"
#include "runtime/coverage.h"
#include "runtime/decode_cache.h"
#include "runtime/dispatch.h"
#include "runtime/dispatch_miss.h"
#include "runtime/exceptions.h"
#include "runtime/execution_context.h"
#include "runtime/flight_recorder.h"
#include "runtime/force_interp.h"
#include "runtime/interp_glue.h"
#include "runtime/machine_time.h"
#include "runtime/memory_interface.h"
#include "runtime/neighbour_services.h"
#include "runtime/prefetch.h"
#include "runtime/slices.h"
#include "runtime/trace.h"

RuntimeParkedPrefetch g_runtime_parked_prefetch;

namespace {

using armv4t::ExecResult;

struct TransferRing {
  RuntimeBridgeTransfer items[32];
  uint32_t write = 0;
  uint32_t count = 0;
  void push(uint32_t from, uint32_t to, uint64_t index, char kind) {
    items[write] = {from, to, index, kind};
    write = (write + 1) & 31;
    if (count < 32) ++count;
  }
  // push() of n branches from `from` to `to` at indices first, first + step,
  // ...; only the last 32 stay.
  void push_repeated(uint32_t from, uint32_t to, uint64_t first, uint64_t step, uint32_t n) {
    const uint32_t kept = n < 32 ? n : 32;
    uint64_t index = first + (n - kept) * step;
    uint32_t w = (write + (n - kept)) & 31;
    for (uint32_t k = 0; k < kept; ++k, index += step) {
      items[w] = {from, to, index, 'B'};
      w = (w + 1) & 31;
    }
    write = w;
    count = count + kept < 32 ? count + kept : 32;
  }
};

// What a bridge knows from its entry: where it stops and what waits for it.
struct BridgeEntry {
  uint32_t pc = 0;
  uint32_t stop = 0;  // caller-given stop, 0 when none
  uint32_t stop_pc = 0;
  uint32_t depth = 0;  // call-return stack depth at entry
  uint32_t floor = 0;  // call floor at entry
  bool top_level = false;
  bool irq_continuation = false;
  bool call_mode = false;
  // With no native frame waiting for this bridge to come back (top level, or
  // a caller that drives it with its own stop), it leaves where generated
  // code would: at the break poll, so a halted CPU and a frame boundary go
  // back to the run loop. Other bridges wait out a HALT in place.
  bool may_return = false;
  bool caller_budget = false;
  uint64_t budget = 0;
  bool has_context = false;
  // The tables do not change while the bridge runs; without any, no pc can
  // hand over to native code.
  bool natives = false;
  const char* mode_name = "";
  // A bridge of the run loop's own dispatch (see runtime_interp_bridge), and
  // the count of poll stops when it came to its pc.
  bool outermost = false;
  uint64_t poll_stops = 0;
  RuntimeIrqState irq{};  // interrupt bookkeeping at entry
  uint32_t saved_stack[kRuntimeCallStackCapacity];
};

// What the bridge has done so far.
struct BridgeProgress {
  uint64_t insns = 0, swis = 0, irqs = 0;
  uint64_t start_cycles = 0, start_vblank = 0;
  // Such a bridge may run for the whole game; only a stretch without any
  // frame boundary counts as a runaway.
  uint64_t runaway_base = 0;
  uint64_t frame_seen = 0;
  uint64_t end_checked = ~0ull;  // frame boundary of the last run-end check
  bool poll_now = true;
  bool went_on = false;  // a pass went on at the stop as a bridge there (go_on_at_stop)
  uint32_t local_stack[kRuntimeCallStackCapacity];
  uint32_t local_depth = 0;
  TransferRing ring;
  // A transfer to `target` passes the calls whose returns it reaches.
  void drop_returns_to(uint32_t target) {
    while (local_depth && local_stack[local_depth - 1] == target) --local_depth;
  }
};

// The instruction one pass runs, and what it did.
struct BridgeStep {
  uint32_t cur = 0;
  bool thumb = false;
  uint32_t mode_before = 0;
  // The cached record; nested code (a SWI, an interrupt) may reuse its slot,
  // so what is needed after execution is copied out first.
  const armv4t::DecodedInstruction* insn = nullptr;
  uint16_t kind = 0;
  ExecResult result = ExecResult::Next;
  uint32_t next = 0;
  bool transfer = false;
  bool is_call = false;
};

void print_state_report(const BridgeEntry& e, const BridgeProgress& p) {
  const int halted = g_runtime_bus ? int(g_runtime_bus->io.halted) : 0;
  platform::runtime_arm_log.err(
      "bridge state for 0x%08X: mode=%s entry_depth=%u floor=%u irq_nest=%u cpsr=0x%08X "
      "halted=%d insns=%llu vblanks=+%llu cycles=+%llu swis=%llu irqs=%llu\n",
      e.pc, e.mode_name, e.depth, runtime_call_floor(), runtime_irq_depth(), g_cpu.cpsr, halted,
      (unsigned long long)p.insns, (unsigned long long)(g_runtime_vblank_count - p.start_vblank),
      (unsigned long long)(g_runtime_cycles - p.start_cycles), (unsigned long long)p.swis, (unsigned long long)p.irqs);
  const TransferRing& ring = p.ring;
  platform::err("  last %u bridged control transfers (oldest first):\n", ring.count);
  for (uint32_t i = 0; i < ring.count; ++i) {
    const RuntimeBridgeTransfer& t = ring.items[(ring.write + 32 - ring.count + i) & 31];
    platform::err("    #%llu %c 0x%08X -> 0x%08X\n", (unsigned long long)t.index, t.kind, t.from, t.to);
  }
  RuntimeIrqLogRecord recent[8];
  const uint32_t n = runtime_irq_log_copy_recent(recent, 8);
  platform::err("  last %u IRQ vectors:\n", n);
  for (uint32_t i = 0; i < n; ++i)
    platform::err("    cyc=%llu src=0x%04X ret=0x%08X cpsr=0x%08X from_halt=%u\n", (unsigned long long)recent[i].cycles,
                  recent[i].src, recent[i].ret, recent[i].cpsr, recent[i].from_halt);
}

bool is_call_kind(uint16_t kind) { return kind == 18 || kind == 20 || kind == 22; }

// The bytes past a block's start that a straight (Next) step of it may come
// to: up to its end, or only up to its last step when that one always
// transfers (an unconditional B, BL, BX or Thumb BL suffix), so that a stop
// address just past a call is not looked for inside the block that makes it.
inline uint32_t straight_reach(const RuntimeBlock& b, uint32_t size) {
  using armv4t::InstructionKind;
  using armv4t::kind_value;
  const armv4t::DecodedInstruction& last = b.insn[b.count - 1];
  const bool transfers =
      last.cond == 14 &&
      (last.kind == kind_value(InstructionKind::B) || last.kind == kind_value(InstructionKind::Bl) ||
       last.kind == kind_value(InstructionKind::Bx) || last.kind == kind_value(InstructionKind::BlLo));
  return (b.count - (transfers ? 1u : 0u)) * size;
}

// SWIs whose BIOS handler runs nested beneath a bridge, and how many may.
uint32_t g_swi_nesting = 0;
constexpr uint32_t kBridgeSwiNestLimit = 8;

// Set when a bridge stopped on the break poll, so that a bridge whose SWI
// ran the BIOS in a nested bridge stops with it.
bool g_stopped_on_poll = false;

// Cheap test before the full poll: only a halted CPU, a frame boundary not
// yet seen by the poll, a bounded run's end or a break address can stop
// guest code.
inline bool poll_may_stop(const gba::GbaBus* bus) {
  return bus->io.halted || g_runtime_vblank_count != g_runtime_present_vblank_seen || g_runtime_run_end_due ||
         g_runtime_break_pc != 0 || g_runtime_poll_every_instruction;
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
  // It stops at a frame boundary, so that the frame's host work runs there
  // (as for a CPU halted in the run loop's own wait).
  const uint64_t vblank = g_runtime_vblank_count;
  while (bus->io.halted && budget > 0 && !g_runtime_run_end_due && g_runtime_vblank_count == vblank) {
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

// ---- entry ----

void enter(BridgeEntry& e, uint32_t pc, uint32_t thumb, uint32_t stop, uint64_t budget) {
  e.pc = pc;
  e.stop = stop;
  e.caller_budget = budget != 0;
  e.budget = budget ? budget : kRuntimeBridgeDefaultBudget;
  e.depth = runtime_call_depth();
  e.top_level = e.depth == 0;
  if (stop) {
    e.stop_pc = stop & ~1u;
    e.irq_continuation = false;
  } else if (!e.top_level) {
    e.stop_pc = runtime_call_stack()[e.depth - 1] & ~1u;
    e.irq_continuation = runtime_irq_depth() != 0;
  } else {
    e.stop_pc = g_cpu.R[14] & ~1u;
    runtime_note_top_level_bridge(pc, thumb, e.stop_pc);
    e.irq_continuation = runtime_irq_depth() != 0;
  }
  e.call_mode = !e.top_level && !e.irq_continuation && !stop;
  e.mode_name = e.irq_continuation ? "irq-continuation" : (e.depth > 0 ? "call" : "top-level");
  e.may_return = stop != 0 || (e.top_level && !e.irq_continuation);
  if (runtime_selfheal_verbose())
    platform::runtime_arm_log.err(
        "bridge entry pc=0x%08X thumb=%u stop=0x%08X lr=0x%08X sp=0x%08X cpsr=0x%08X depth=%u "
        "top_level=%u\n",
        pc, thumb ? 1u : 0u, e.stop_pc, g_cpu.R[14], g_cpu.R[13], g_cpu.cpsr, e.depth, e.top_level ? 1u : 0u);
  const platform::SwitchText& fp = platform::switches().bridge_entry_fp;
  if (fp && !fp->empty()) {
    const uint32_t n = runtime_insn_trace_save(fp->c_str());
    platform::runtime_arm_log.err("bridge entry — instruction ring dumped to %s (%u records)\n", fp->c_str(), n);
  }
  for (uint32_t i = 0; i < e.depth; ++i) e.saved_stack[i] = runtime_call_stack()[i];
  e.floor = runtime_call_floor();
  e.irq = runtime_irq_state();
  e.has_context = runtime_has_execution_context();
  e.natives = runtime_native_code_possible();
}

// ---- the steps of one pass ----

// The break poll, for a bridge that may hand back: true when it stops here.
bool poll_stops(const BridgeEntry& e, BridgeProgress& p, gba::GbaBus* bus) {
  if (!e.may_return || !(p.poll_now || poll_may_stop(bus)) || g_runtime_slice_mode) return false;
  p.poll_now = false;
  if (!e.caller_budget && g_runtime_vblank_count != p.frame_seen) {
    p.frame_seen = g_runtime_vblank_count;
    p.runaway_base = p.insns;
  }
  return g_stopped_on_poll || bridge_poll();
}

// The interpreted accesses reach the bus directly; give it the pc and state
// of this instruction so that open-bus reads see its prefetch.
inline void expose_to_bus(gba::GbaBus* bus, uint32_t cur, bool thumb) {
  bus->bios_readable = cur <= 0x3FFF;
  bus->cpu_pc = cur;
  bus->cpu_thumb = thumb;
  if (cur <= 0x3FFF) bus->bios_latch = bus->open_bus_value(cur, thumb);
}

void after_execute(const BridgeEntry& e, BridgeProgress& p, BridgeStep& s, armv4t::CpuState& cpu, gba::GbaBus* bus,
                   RuntimePrefetch& pipeline, uint32_t cycles);

// Executes the step's instruction on `cpu` and takes what follows from it.
void execute(const BridgeEntry& e, BridgeProgress& p, BridgeStep& s, armv4t::CpuState& cpu, gba::GbaBus* bus,
             RuntimePrefetch& pipeline) {
  uint32_t cycles = 1;
  s.result = armv4t::execute(cpu, *bus, *s.insn, &cycles);
  ++p.insns;
  if (s.result != ExecResult::Next) pipeline.flush();
  after_execute(e, p, s, cpu, bus, pipeline, cycles);
}

// What follows an executed instruction: the undefined-instruction trap, a
// software interrupt, or the machine time of the instruction with the
// interrupts that became due.
void after_execute(const BridgeEntry& e, BridgeProgress& p, BridgeStep& s, armv4t::CpuState& cpu, gba::GbaBus* bus,
                   RuntimePrefetch& pipeline, uint32_t cycles) {
  if (s.result == ExecResult::Undefined || s.result == ExecResult::NotImplemented) {
    // Nothing an ARMv4T core lacks runs here: the guest's own handler at
    // the undefined-instruction vector takes it.
    runtime_cpu_from_interp(cpu, g_cpu);
    runtime_undefined_entry(s.cur, s.thumb);
    p.ring.push(s.cur, g_cpu.R[15], p.insns, 'U');
    runtime_cpu_to_interp(g_cpu, cpu);
  } else if (s.result == ExecResult::Swi) {
    runtime_cpu_from_interp(cpu, g_cpu);
    g_cpu.R[15] = s.cur + (s.thumb ? 2 : 4);
    g_stopped_on_poll = false;
    // A bridge that cannot hand back goes on at the vector itself, as the
    // CPU does: a SWI in code it runs opens no further host level. Others
    // run the BIOS's handler nested, up to a few SWIs inside SWIs.
    if (e.may_return && g_swi_nesting < kBridgeSwiNestLimit) {
      struct Nested {
        Nested() { ++g_swi_nesting; }
        ~Nested() { --g_swi_nesting; }
      } nested;
      runtime_swi(s.insn->immediate24);
    } else {
      runtime_swi_entry(s.insn->immediate24);
    }
    if (!e.may_return) {
      g_stopped_on_poll = false;
      RuntimeIrqFlatScope flat;
      if (bus->io.halted) wait_while_halted(bus);
    }
    p.poll_now = true;
    p.ring.push(s.cur, g_cpu.R[15], p.insns, 'S');
    ++p.swis;
    runtime_cpu_to_interp(g_cpu, cpu);
  } else {
    // Only instructions that switch modes or write an SPSR or the user bank
    // touch the banked copies; the rest change R0-R15 and the flags.
    if (s.result == ExecResult::ExceptionReturn || runtime_touches_banks(*s.insn) ||
        (cpu.mode & 0x1F) != s.mode_before) {
      const uint32_t cpsr_before = g_cpu.cpsr;
      runtime_cpu_from_interp(cpu, g_cpu);
      if (s.kind == armv4t::kind_value(armv4t::InstructionKind::Msr) && !s.insn->use_spsr)
        runtime_note_msr_cpsr(cpsr_before);
    } else {
      runtime_copy_live_registers(cpu, g_cpu);
    }
    if (s.result == ExecResult::ExceptionReturn) runtime_note_exception_return(s.mode_before);
    const uint64_t irq_before = runtime_irq_entry_count();
    g_runtime_cycle_source = "bridge";
    {
      RuntimeIrqFlatScope flat;
      if (bus->io_written) {
        // As after a native I/O store: its DMA stall, and the next device
        // event as the write left it (a timer it started may be nearer).
        bus->io_written = false;
        runtime_after_io_write();
      }
      if (runtime_clock_only_ticks(bus, bus->io) && g_runtime_next_event > int64_t(cycles)) {
        runtime_move_clock_inline(cycles);
      } else {
        // The devices run: its closing internal cycles where it went on (a
        // DMA due in them or in the access before them overlaps them); a
        // single load told its access as it ran, 0 where another access
        // follows the internal cycle.
        const armv4t::DecodedInstruction& d = *s.insn;
        uint32_t internal = s.result == ExecResult::Next ? armv4t::trailing_internal_cycles(d) : 0;
        uint32_t access = 0;
        if (internal != 0 && d.kind >= armv4t::kind_value(armv4t::InstructionKind::Ldr) &&
            d.kind <= armv4t::kind_value(armv4t::InstructionKind::Ldrsh)) {
          access = bus->io.cpu_tail.access;
          if (access == 0) internal = 0;
        }
        if (internal != 0)
          runtime_tick_internal(cycles, internal, access);
        else
          runtime_tick(cycles);
      }
      if (!e.may_return && bus->io.halted) wait_while_halted(bus);
    }
    g_runtime_cycle_source = "gen";
    const uint64_t taken = runtime_irq_entry_count() - irq_before;
    if (taken) {
      pipeline.flush();
      // An interrupt handler ran natively on g_cpu.
      p.irqs += taken;
      p.ring.push(s.cur, g_cpu.R[15], p.insns, 'I');
      runtime_cpu_to_interp(g_cpu, cpu);
    }
  }
}

// Calls and returns made while bridging, and the transfer ring.
void note_transfer(BridgeProgress& p, BridgeStep& s, const armv4t::CpuState& cpu) {
  s.next = cpu.r[15] & ~1u;
  const uint32_t fall_through = (s.cur + (s.thumb ? 2 : 4)) & ~1u;
  s.transfer = s.next != fall_through;
  s.is_call = false;
  const bool trapped = s.result == ExecResult::Undefined || s.result == ExecResult::NotImplemented;
  if (!s.transfer || trapped) return;
  p.drop_returns_to(s.next);
  if (is_call_kind(s.kind)) {
    s.is_call = true;
    if (s.result != ExecResult::Swi) p.ring.push(s.cur, s.next, p.insns, 'C');
    if (p.local_depth < kRuntimeCallStackCapacity) p.local_stack[p.local_depth++] = cpu.r[14] & ~1u;
  } else if (s.result != ExecResult::Swi) {
    p.ring.push(s.cur, s.next, p.insns, 'B');
  }
}

// How note_transfer notes a branch of a straight step to `next` where no
// stop rule can act: its record in the transfer ring ('B', 'C'), 'N' for no
// transfer, or 0 when the general pass must look at it (the stop address,
// or a return that may pass a frame of a call-mode bridge). `simple_rules`:
// the bridge's only stop at a branch is the stop address.
inline char plain_branch_note(bool simple_rules, uint32_t stop_pc, uint32_t cur, uint32_t size, uint16_t kind,
                              uint32_t next) {
  if (next == stop_pc) return 0;
  if (next == ((cur + size) & ~1u)) return 'N';
  if (is_call_kind(kind)) return 'C';
  return simple_rules ? 'B' : 0;
}

// Notes a branch as plain_branch_note() says.
inline void note_plain(BridgeProgress& p, char note, uint32_t cur, uint32_t next, const armv4t::CpuState& cpu,
                       uint64_t insns) {
  if (note == 'N') return;
  p.drop_returns_to(next);
  p.ring.push(cur, next, insns, note);
  if (note == 'C' && p.local_depth < kRuntimeCallStackCapacity) p.local_stack[p.local_depth++] = cpu.r[14] & ~1u;
}

// note_transfer for a branch of a straight step where no stop rule can act:
// false, with nothing noted, when the general pass must look at it.
inline bool note_plain_branch(BridgeProgress& p, bool simple_rules, uint32_t stop_pc, uint32_t cur, uint32_t size,
                              uint16_t kind, const armv4t::CpuState& cpu, uint64_t insns) {
  const uint32_t next = cpu.r[15] & ~1u;
  const char note = plain_branch_note(simple_rules, stop_pc, cur, size, kind, next);
  if (note == 0) return false;
  note_plain(p, note, cur, next, cpu, insns);
  return true;
}

enum class Stop { Continue, HandOver, ReturnedPastFrame };

// The stop rules of the three modes; `outer` is the frame returned to.
Stop stop_rule(const BridgeEntry& e, const BridgeProgress& p, const BridgeStep& s, const armv4t::CpuState& cpu,
               uint32_t& outer) {
  if (e.irq_continuation) {
    if (s.result == ExecResult::ExceptionReturn && s.mode_before == 0x12 && !e.has_context &&
        runtime_irq_state().returned_marker == runtime_irq_depth())
      return Stop::HandOver;
    if (e.natives && s.next != e.pc && runtime_has_native_entry(cpu.r[15], cpu.thumb)) return Stop::HandOver;
    return Stop::Continue;
  }
  if (s.next == e.stop_pc) return Stop::HandOver;
  if (e.top_level)
    return e.natives && s.next != e.pc && runtime_has_native_entry(cpu.r[15], cpu.thumb) ? Stop::HandOver
                                                                                         : Stop::Continue;
  if (e.stop || e.depth < 2 || !s.transfer || s.is_call) return Stop::Continue;
  for (uint32_t i = 0; i < p.local_depth; ++i)
    if (p.local_stack[i] == s.next) return Stop::Continue;
  for (int64_t k = int64_t(e.depth) - 2; k >= int64_t(e.floor); --k) {
    if ((e.saved_stack[k] & ~1u) != s.next) continue;
    if (runtime_selfheal_verbose())
      platform::runtime_arm_log.err(
          "SELF-HEAL bridge for 0x%08X returned past its frame from pc=0x%08X to 0x%08X "
          "(outer frame %u of %u, stop_pc=0x%08X)\n",
          e.pc, s.cur, s.next, uint32_t(k), e.depth, e.stop_pc);
    outer = uint32_t(k);
    return Stop::ReturnedPastFrame;
  }
  return Stop::Continue;
}

[[noreturn]] void runaway(const BridgeEntry& e, const BridgeProgress& p, const armv4t::CpuState& cpu) {
  const auto& fp = platform::switches().bridge_abort_fp;
  if (fp && !fp->empty()) {
    const uint32_t n = runtime_insn_trace_save(fp->c_str());
    platform::runtime_arm_log.err("bridge runaway — instruction ring dumped to %s (%u records)\n", fp->c_str(), n);
  }
  runtime_trace_dump(96);
  print_state_report(e, p);
  runtime_fatal(platform::runtime_arm_log,
                "SELF-HEAL bridge for 0x%08X exceeded %llu instructions without returning to "
                "stop_pc=0x%08X (current pc=0x%08X). Aborting rather than spinning silently.\n",
                e.pc, (unsigned long long)kRuntimeBridgeDefaultBudget, e.stop_pc, cpu.r[15]);
}

// Every exit counts what ran and leaves the bus readable as the pc wants.
uint32_t leave(BridgeProgress& p, gba::GbaBus* bus, uint32_t pc_now) {
  runtime_count_interpreted(p.insns);
  bus->bios_readable = pc_now <= 0x3FFF;
  return 1u;
}

// A bridge of the run loop's own dispatch that hands over at its stop comes
// back, where the run loop's step goes on (no poll stopped, the CPU runs, the
// run has not ended), only to dispatch that pc; when that dispatch would find
// nothing native and do nothing else (runtime_miss_again, which counts it)
// but enter a bridge there, this bridge goes on as that one: the entry's
// record and the runaway count start afresh, the CPU record is taken again
// and the pipeline stays as parking would have kept it.
bool go_on_at_stop(BridgeEntry& e, BridgeProgress& p, armv4t::CpuState& cpu, gba::GbaBus* bus) {
  if (runtime_poll_stop_count() != e.poll_stops || bus->io.halted || g_stopped_on_poll) return false;
  if (runtime_call_depth() != 0 || runtime_irq_depth() != 0 || runtime_mod_function_entry_installed()) return false;
  if (runtime_run_end_reached()) return false;
  const uint32_t pc = g_cpu.R[15] & ~1u;
  const uint32_t thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0;
  if (!runtime_miss_again(pc, thumb)) return false;
  bus->bios_readable = pc <= 0x3FFF;
  enter(e, pc, thumb, 0, 0);
  runtime_cpu_to_interp(g_cpu, cpu);
  cpu.r[15] = pc;
  p.runaway_base = p.insns;
  p.start_cycles = g_runtime_cycles;
  p.start_vblank = p.frame_seen = g_runtime_vblank_count;
  p.swis = p.irqs = 0;
  p.local_depth = 0;
  p.poll_now = runtime_break_may_act();
  p.went_on = true;
  return true;
}

// The end of a pass: calls and branches, the stop rules and the budget.
// True when the bridge leaves, with its result in `left`.
bool finish_pass(BridgeEntry& e, BridgeProgress& p, BridgeStep& s, armv4t::CpuState& cpu, gba::GbaBus* bus,
                 uint32_t& left) {
  note_transfer(p, s, cpu);
  uint32_t outer = 0;
  switch (stop_rule(e, p, s, cpu, outer)) {
    case Stop::Continue: break;
    case Stop::HandOver:
      runtime_cpu_from_interp(cpu, g_cpu);
      if (e.outermost && s.next == e.stop_pc && go_on_at_stop(e, p, cpu, bus)) return false;
      if (e.call_mode) runtime_call_stack_restore(e.saved_stack, e.depth - 1);
      left = leave(p, bus, g_cpu.R[15]);
      return true;
    case Stop::ReturnedPastFrame:
      runtime_cpu_from_interp(cpu, g_cpu);
      runtime_call_stack_restore(e.saved_stack, outer);
      left = leave(p, bus, g_cpu.R[15]);
      return true;
  }
  if (p.insns - p.runaway_base > e.budget) {
    runtime_cpu_from_interp(cpu, g_cpu);
    runtime_count_interpreted(p.insns);
    if (!e.caller_budget) runaway(e, p, cpu);
    left = 0;
    return true;
  }
  return false;
}

// A read of DISPSTAT, VCOUNT or KEYINPUT that begins a wait loop whose
// passes native code would measure for idle spinning at its back-edge: a
// few straight instructions that change registers alone from the read on,
// then a branch back to it. The block runner measures its passes at the
// read (each pass's read is there), and the passes are skipped as native
// code's are. The body is read again each time, so that code rewritten in
// RAM is seen as it is.
bool begins_polled_wait(const gba::GbaPageTable& table, uint32_t head, bool thumb) {
  constexpr uint32_t kLongestBody = 8;
  if (!runtime_last_read_holds_until_an_event(head)) return false;
  const uint32_t size = thumb ? 2 : 4;
  for (uint32_t n = 0, pc = head; n < kLongestBody; ++n, pc += size) {
    const uint8_t* at = table.read_pointer<1>(pc);
    if (!at || (pc & 0x7FFF) + size > 0x8000) return false;
    const uint32_t opcode = thumb ? gba::GbaPageTable::load<2>(at) : gba::GbaPageTable::load<4>(at);
    const armv4t::DecodedInstruction& d = runtime_decoded(opcode, pc, thumb);
    if (n != 0 && !d.undefined && d.kind == armv4t::kind_value(armv4t::InstructionKind::B)) return d.target == head;
    if (!armv4t::idle_body_may_hold(d)) return false;
  }
  return false;
}

// Whether code at `pc` is where native code may take over: outside the
// BIOS (which has none) in a bridge that hands over to native code. The
// block runner never does: such code is the general pass's, and a branch
// that reaches it goes through the stop rules.
inline bool natives_may_take_over(const BridgeEntry& e, uint32_t pc) { return e.natives && pc > 0x3FFF; }

// Whether the coming instructions, from `pc`, may run as blocks: nothing
// that the general pass looks at before an instruction can act until the
// block runner hands back (a mod's function entry, the break poll, the
// run-end check, the instruction trace, native code to hand over to).
bool blocks_allowed(const BridgeEntry& e, const BridgeProgress& p, const gba::GbaBus* bus, uint32_t pc) {
  if (g_runtime_insn_trace || g_runtime_break_pc != 0 || g_runtime_poll_every_instruction ||
      natives_may_take_over(e, pc) || runtime_mod_function_entry_installed())
    return false;
  if (e.may_return && !g_runtime_slice_mode && (p.poll_now || poll_may_stop(bus))) return false;
  if (!e.may_return && (g_runtime_vblank_count != p.end_checked || g_runtime_run_end_due || bus->io.halted))
    return false;
  return true;
}

// Where a run of straight steps stopped: the step that needs a closer look
// (its index, cycles, result and the mode it ran in), or the block's end.
struct StraightStop {
  uint32_t index;
  uint32_t cycles;
  ExecResult result;
  uint32_t mode_before;
};

// What the straight loop needs to go on through a taken branch into the
// next block by itself: the stop rules at a branch, the budget, and the
// block it runs with the instruction count at its start (both move as it
// follows branches). Code in RAM keeps its block as decoded while it runs
// by its store window; a block it goes on into is checked against memory
// first and takes the window over (linked_block()).
struct StraightLink {
  BridgeProgress& p;
  RuntimeBlock* block;
  uint64_t insns_before;
  uint64_t insn_limit;
  uint32_t stop_pc;
  bool simple_rules;
};

// The block a plain taken branch of `from` leads to, when the straight loop
// may run it as it stands: code of the same area and state (its fetch waits
// are the running block's), already decoded, and no stop address or budget
// end inside it; for the timed loop (kTimed) one whose fetches all lie in
// the cartridge area, as for the block it came from. Code that is not fixed
// (in RAM) must still be as decoded in memory (a store outside the running
// block may have changed it), and then takes the store window over (before
// the branch is known to go on: where it does not, the runner sets the
// window of the block it goes on in before any step). Null when the runner
// must set it up.
template <bool kThumb, bool kTimed>
[[gnu::always_inline]] inline RuntimeBlock* linked_block(uint32_t stop_pc, uint64_t insn_limit,
                                                         const RuntimeBlock& from, uint32_t target, uint64_t insns,
                                                         RuntimeBlockBus& fast) {
  using namespace runtime_blocks_detail;
  constexpr uint32_t kSize = kThumb ? 2 : 4;
  RuntimeBlock& b = g_blocks[slot_of(target)];
  if (!(b.address == target && b.thumb == uint8_t(kThumb) && b.generation == g_generation)) return nullptr;
  if ((target >> 24) != (from.address >> 24)) return nullptr;
  if (uint32_t(stop_pc - target - 1) < b.count * kSize || insns + b.count > insn_limit) return nullptr;
  if constexpr (kTimed) {
    // (Cartridge code: what is not fixed crosses a page.)
    if (((target + (b.count + 1u) * kSize) >> 24) - 8u >= 6u || !b.fixed) return nullptr;
  } else {
    if (!b.fixed && !fast.take_block_window(b)) return nullptr;
  }
  return &b;
}

// What linked_block() found for going on from a block into `b` at the run's
// stop address `stop_pc`, kept in the first block's memo `m`; `note` is the
// branch's (plain_branch_note()).
template <bool kThumb>
inline void remember_link(RuntimeBlockLink& m, RuntimeBlock& b, uint32_t stop_pc, char note,
                          const RuntimeBlockBus& fast) {
  constexpr uint32_t kSize = kThumb ? 2 : 4;
  // (take_block_window() has set the window of code in RAM; the memo takes
  // it again from where memory holds the block.)
  if (!b.fixed && fast.code_window() != b.host) return;
  m.block = &b;
  m.epoch = runtime_blocks_detail::g_link_epoch;
  m.target = b.address;
  m.stop = stop_pc;
  m.window_bytes = b.fixed ? 0 : fast.code_window_bytes();
  m.note = note;
  m.timed = ((b.address + (b.count + 1u) * kSize) >> 24) - 8u < 6u && b.fixed;
}

// Whether the memo `m` holds for going on to `target` at the run's stop
// address; remembered_block() is then linked_block() for it: only the budget
// and, for code in RAM, memory are looked at again (null: the run stops).
template <bool kTimed>
[[gnu::always_inline]] inline bool link_remembered(const RuntimeBlockLink& m, uint32_t target, uint32_t stop_pc) {
  return m.epoch == runtime_blocks_detail::g_link_epoch && m.target == target && m.stop == stop_pc &&
         (!kTimed || m.timed);
}
template <bool kTimed>
[[gnu::always_inline]] inline RuntimeBlock* remembered_block(const RuntimeBlockLink& m, uint64_t insns,
                                                             uint64_t insn_limit, RuntimeBlockBus& fast) {
  RuntimeBlock& b = *m.block;
  if (insns + b.count > insn_limit) return nullptr;
  if constexpr (!kTimed)
    if (!b.fixed && !fast.take_linked_window(b, m.window_bytes)) return nullptr;
  return &b;
}

// The pc a taken B may go back to without any of linked_block()'s checks
// but the budget: the start of the running block, when it is not the stop
// address and the stop rules at a branch are the stop address alone
// (`own_loops`). Odd (no target) otherwise.
inline uint32_t own_start_target(bool own_loops, uint32_t stop_pc, const RuntimeBlock& b) {
  return own_loops && stop_pc != b.address ? b.address : 1u;
}

// Whether a branch of block `b` to `target` is the back-edge of a wait
// loop's pass for the runner to measure: not where the loop's head is a
// read of the picture unit, measured at the read.
inline bool idle_pass_ends(const RuntimeBlock& b, uint32_t target) {
  return b.idle_wait && target == b.address && g_runtime_last_io_pc != b.address;
}

// A step the interpreter runs. In the timed loop its fetches all lie in the
// area the buffer times (run_blocks() sees to it): the interpreter's timed
// step, out of line, or the sequential fetch of a failed condition.
template <bool kTimed>
[[gnu::always_inline]] inline ExecResult general_step(armv4t::CpuState& cpu, RuntimeBlockBus& fast,
                                                      const armv4t::DecodedInstruction& d, uint32_t& cycles,
                                                      const armv4t::FetchWaits& waits) {
  if constexpr (kTimed) {
    const uint32_t size = d.thumb ? 2 : 4;
    if (!armv4t::condition_passed(d.cond, cpu.flags)) {
      cpu.r[15] += size;
      cycles = size == 4 ? fast.buffer_skip_fetch<true>(d.address + 8) : fast.buffer_skip_fetch<false>(d.address + 4);
      return ExecResult::Next;
    }
    return armv4t::execute_timed<RuntimeBlockBus, true>(cpu, fast, d, &cycles);
  } else {
    return armv4t::execute_on<RuntimeBlockBus, true>(cpu, fast, d, &cycles, &waits);
  }
}

// Runs the steps of a block from `i` while each is plain: no general access,
// no store into the block, Next, and its cycles within `room` (cycles still
// to be owed before the next device event; they are owed as the steps go).
// A step that is not plain is run and reported, not owed. With kOne only
// step `i` runs. Apart from the bridge so that its few live values stay in
// registers.
//
// Each step dispatches the next itself through a table of labels, one per
// form; a block's steps end in an end record. The cycles owed so far are the
// difference of the budget, put on the bus before any access that may reach
// the general bus (it charges them) and at the exits.
//
// With a link (the block's fetches waiting), a plain taken branch into a
// block that linked_block() accepts is noted as the general pass notes it
// and the loop goes on there; the link then says where it stopped.
//
// kTimed runs the blocks whose fetches the prefetch buffer times: each
// compact step takes its fetch from the buffer at its first cycle, then its
// data accesses, then a branch's refill, in the order and at the cycles of
// the interpreter's timed step. A loop of its own, so that the untimed one
// stays as it is.
//
// (The flags' four words are stored one by one: packed into one vector
// store they cost more instructions than they save.)
template <bool kThumb, bool kOne, bool kTimed>
[[gnu::noinline, gnu::optimize("no-tree-slp-vectorize")]] StraightStop run_straight(
    armv4t::CpuState& cpu, RuntimeBlockBus& fast, StraightLink* link, RuntimeBlock* block, uint32_t i, int64_t& room,
    const RuntimeBlockFetch& fetch) {
  using namespace runtime_forms;
  using Bus = RuntimeBlockBus;
  constexpr uint32_t kSize = kThumb ? 2 : 4;
#define RUNTIME_FORM_LABEL(name, family, kind, variant) &&form_##name,
#define RUNTIME_BRANCH_IF_LABEL(cond) &&branch_if_##cond,
  static const void* const kRun[] = {RUNTIME_BLOCK_FORMS(RUNTIME_FORM_LABEL) && run_conditional, &&run_end,
                                     RUNTIME_BRANCH_CONDITIONS(RUNTIME_BRANCH_IF_LABEL)};
#undef RUNTIME_BRANCH_IF_LABEL
#undef RUNTIME_FORM_LABEL
  static_assert(sizeof kRun / sizeof kRun[0] == kRuntimeRunCount);
  const uint32_t skipped = uint32_t(1 + fetch.waits.sequential);
  int64_t left = room;
  const int64_t owed_base = int64_t(fast.owed_clock()) + left;
  RuntimeBlock* bp = block;
  const RuntimeBlockOp* ops = bp->op;
  const RuntimeBlockOp* op = ops + i;
  // The timed loop's fetch of a step, two opcodes on, from the step's
  // record: the records lie sizeof(RuntimeBlockOp) apart where the opcodes
  // lie kSize apart, so the record's address shifted down by their ratio,
  // less the block's first record's, steps as the opcode's does.
  static_assert(sizeof(RuntimeBlockOp) == 16);
  constexpr unsigned kOpShift = kThumb ? 3 : 2;
  const auto fetch_bias_of = [](const RuntimeBlock& b) __attribute__((always_inline)) {
    return b.address + 2 * kSize - uint32_t(uintptr_t(b.op) >> kOpShift);
  };
  uint32_t fetch_bias = kTimed ? fetch_bias_of(*bp) : 0;
  uint64_t insns_before = link ? link->insns_before : 0;
  const uint64_t insn_limit = link ? link->insn_limit : 0;
  // The link's rules stay in registers while the loop runs.
  const uint32_t stop_pc = link ? link->stop_pc : 1u;
  const bool simple_rules = link && link->simple_rules;
  uint32_t own_start = own_start_target(simple_rules, stop_pc, *bp);
  // Loops back to the start not yet noted in the transfer ring (each a
  // record of the block's last step, the B, going to own_start), and the
  // instruction count of the first of them.
  uint32_t own_pending = 0;
  uint64_t own_first = 0;
  // The timed loop takes the buffer's fetches of a block entered at its
  // start from the block's record for the entry state (buffer_replay.h),
  // with what is owed up to the entry on the bus.
#define RUNTIME_REPLAY_FROM_START()            \
  do {                                         \
    fast.set_owed(uint32_t(owed_base - left)); \
    fast.buffer_replay_enter(bp);              \
  } while (false)
  if constexpr (kTimed) {
    if (!kOne && i == 0)
      RUNTIME_REPLAY_FROM_START();
    else
      fast.buffer_replay_end();
  }
  const auto note_own_loops = [&]() __attribute__((always_inline)) {
    if (own_pending == 0) [[likely]]
      return;
    link->p.ring.push_repeated(bp->address + (uint32_t(bp->count) - 1) * kSize, own_start, own_first, bp->count,
                               own_pending);
    own_pending = 0;
  };
  // The running block's timing, which chose this loop (the blocks it goes
  // on into take it).
  const bool timed_steps = bp->timed != 0;
  // Goes on in a linked block, `insns` instructions in, with the loops back
  // to the start of the one before noted: the same area and state, so the
  // running fetch waits are its own. Its start is not the stop address.
  const auto enter_linked = [&](RuntimeBlock * next, uint64_t insns) __attribute__((always_inline)) {
    if constexpr (kTimed)
      next->set_buffered();
    else
      next->set_timed(timed_steps);
    next->price(fetch.waits);
    bp = next;
    ops = next->op;
    op = ops;
    if constexpr (kTimed) fetch_bias = fetch_bias_of(*next);
    insns_before = insns;
    own_start = simple_rules ? next->address : 1u;
  };
  uint32_t cycles = 0;
  RuntimeFlags fl;
  fl.load(cpu.flags);
  fast.set_flags_source(&fl);
  const auto sync_owed = [&]() __attribute__((always_inline)) { fast.set_owed(uint32_t(owed_base - left)); };
  const auto index = [&]() __attribute__((always_inline)) { return uint32_t(op - ops); };
  // Every exit leaves the budget and the link as they are now; no result
  // travels from step to step (each exit label knows its own).
  const auto stop = [&](uint32_t n, uint32_t step_cycles, ExecResult result, uint32_t mode)
                        __attribute__((always_inline))
                            ->StraightStop {
    cpu.flags = fl.merged(cpu.flags);
    fast.set_flags_source(nullptr);
    if constexpr (kTimed) fast.buffer_replay_end();
    note_own_loops();
    room = left;
    if (link) {
      link->block = bp;
      link->insns_before = insns_before;
    }
    return {n, step_cycles, result, mode};
  };

    // A step that ended in Next within the budget: on to the next one. Where
    // the step's cycles are its cost, the exit works them out again.
#define RUNTIME_STEP_ON_AT(over)            \
  if (int64_t(cycles) >= left) [[unlikely]] \
    goto over;                              \
  left -= cycles;                           \
  ++op;                                     \
  if constexpr (kOne) goto run_end;         \
  goto* kRun[op->run];
#define RUNTIME_STEP_ON() RUNTIME_STEP_ON_AT(report_next)

    // The timed loop's fetch of the running step: sequential unless a store or
    // multiply came just before; `kk`'s own note follows it. (Its address is
    // written out here and at the two skipped fetches: one lambda for it
    // changed this function's code and cost every loop 1.4 % more.)
#define RUNTIME_STEP_FETCH(kk)                                                                                \
  fast.buffer_step_fetch<!kThumb, armv4t::kind_nonsequential_fetch(kk)>(uint32_t(uintptr_t(op) >> kOpShift) + \
                                                                        fetch_bias)
#define RUNTIME_STEP_general(kk, variant) goto general;
#define RUNTIME_STEP_dp(kk, variant)                    \
  if constexpr (kTimed) {                               \
    sync_owed();                                        \
    const uint32_t fetched = RUNTIME_STEP_FETCH(kk);    \
    form_dp<kThumb, kk, variant>(cpu, fl, *op, cycles); \
    cycles = cycles - skipped + fetched;                \
    RUNTIME_STEP_ON()                                   \
  } else {                                              \
    form_dp<kThumb, kk, variant>(cpu, fl, *op, cycles); \
    RUNTIME_STEP_ON_AT(report_cost)                     \
  }
    // Timed, the data access follows the fetch (the devices see an I/O access
    // at its cycle; a cartridge access waits for the fetch the buffer has
    // begun and stops it).
#define RUNTIME_STEP_transfer(kk, variant)                                     \
  sync_owed();                                                                 \
  if constexpr (kTimed) {                                                      \
    const uint32_t fetched = RUNTIME_STEP_FETCH(kk);                           \
    fast.set_access_lead(fetched);                                             \
    form_transfer<Bus, kThumb, kk, variant, true>(cpu, fast, fl, *op, cycles); \
    fast.set_access_lead(0);                                                   \
    cycles += fetched;                                                         \
  } else {                                                                     \
    form_transfer<Bus, kThumb, kk, variant>(cpu, fast, fl, *op, cycles);       \
  }                                                                            \
  if (fast.stepped_aside()) [[unlikely]]                                       \
    goto aside_next;                                                           \
  RUNTIME_STEP_ON()
    // Timed, a loaded R15 refills after the step's other cycles.
#define RUNTIME_STEP_handler(kk, variant)                                                                 \
  sync_owed();                                                                                            \
  if constexpr (kTimed) {                                                                                 \
    const uint32_t fetched = RUNTIME_STEP_FETCH(kk);                                                      \
    fast.set_access_lead(fetched);                                                                        \
    const ExecResult result = form_handler<Bus, kk, true>(cpu, fast, fl, *op, bp->insn[index()], cycles); \
    fast.set_access_lead(0);                                                                              \
    cycles += fetched;                                                                                    \
    if (result != ExecResult::Next) {                                                                     \
      cycles += fast.buffer_refill(cycles, cpu.r[15], cpu.thumb != 0);                                    \
      if (fast.stepped_aside()) goto aside_branch;                                                        \
      goto taken_branch;                                                                                  \
    }                                                                                                     \
  } else if (form_handler<Bus, kk>(cpu, fast, fl, *op, bp->insn[index()], cycles) != ExecResult::Next) {  \
    if (fast.stepped_aside()) goto aside_branch;                                                          \
    goto taken_branch;                                                                                    \
  }                                                                                                       \
  if (fast.stepped_aside()) [[unlikely]]                                                                  \
    goto aside_next;                                                                                      \
  RUNTIME_STEP_ON()
#define RUNTIME_STEP_mul(kk, variant)                                                  \
  if constexpr (kTimed) {                                                              \
    sync_owed();                                                                       \
    const uint32_t fetched = RUNTIME_STEP_FETCH(kk);                                   \
    form_mul<Bus, kThumb, kk>(cpu, fast, fl, *op, cycles);                             \
    cycles = cycles - op->cost + uint32_t(armv4t::kind_base_cycles(kk) - 1) + fetched; \
  } else {                                                                             \
    form_mul<Bus, kThumb, kk>(cpu, fast, fl, *op, cycles);                             \
  }                                                                                    \
  RUNTIME_STEP_ON()
    // Timed, a branch's cycles are its fetch and the refill (its base counts
    // the two cycles of the refill's fetches).
#define RUNTIME_STEP_branch(kk, variant)                                                              \
  if constexpr (kTimed) {                                                                             \
    sync_owed();                                                                                      \
    const uint32_t fetched = RUNTIME_STEP_FETCH(kk);                                                  \
    form_branch<Bus, kThumb, kk, true>(cpu, fast, *op, cycles);                                       \
    cycles = fetched;                                                                                 \
    if constexpr (K(kk) != K::BlHi) cycles += fast.buffer_refill(fetched, cpu.r[15], cpu.thumb != 0); \
  } else {                                                                                            \
    form_branch<Bus, kThumb, kk>(cpu, fast, *op, cycles);                                             \
  }                                                                                                   \
  if constexpr (K(kk) == K::BlHi) {                                                                   \
    RUNTIME_STEP_ON()                                                                                 \
  } else if constexpr (K(kk) == K::B) {                                                               \
    if (op->imm == own_start) goto back_to_start;                                                     \
  }                                                                                                   \
  goto taken_branch;
#define RUNTIME_FORM_STEP(name, family, kind, variant)      \
  form_##name : {                                           \
    constexpr unsigned kKind = armv4t::kind_value(K::kind); \
    (void)kKind;                                            \
    RUNTIME_STEP_##family(kKind, variant)                   \
  }

  goto* kRun[op->run];
  RUNTIME_BLOCK_FORMS(RUNTIME_FORM_STEP)

run_conditional:
  if (!armv4t::condition_passed(op->cond, fl.nibble())) {
    cpu.r[15] += kSize;
    if constexpr (kTimed) {
      sync_owed();
      cycles = fast.buffer_skip_fetch<!kThumb>(uint32_t(uintptr_t(op) >> kOpShift) + fetch_bias);
    } else {
      cycles = skipped;
    }
    RUNTIME_STEP_ON()
  }
  goto* kRun[op->form];

#define RUNTIME_BRANCH_IF_STEP(cond)                                                              \
  branch_if_##cond : if (!runtime_condition_passed<cond>(fl)) {                                   \
    cpu.r[15] += kSize;                                                                           \
    if constexpr (kTimed) {                                                                       \
      sync_owed();                                                                                \
      cycles = fast.buffer_skip_fetch<!kThumb>(uint32_t(uintptr_t(op) >> kOpShift) + fetch_bias); \
    } else {                                                                                      \
      cycles = skipped;                                                                           \
    }                                                                                             \
    RUNTIME_STEP_ON()                                                                             \
  }                                                                                               \
  goto form_Branch;
  RUNTIME_BRANCH_CONDITIONS(RUNTIME_BRANCH_IF_STEP)
#undef RUNTIME_BRANCH_IF_STEP

general : {
  const uint32_t n = index();
  const uint32_t mode_before = cpu.mode & 0x1F;
  sync_owed();
  // The interpreter reads and writes the flags byte.
  cpu.flags = fl.merged(cpu.flags);
  fast.set_flags_source(nullptr);
  const ExecResult result = general_step<kTimed>(cpu, fast, bp->insn[n], cycles, fetch.waits);
  fl.load(cpu.flags);
  fast.set_flags_source(&fl);
  // Exceptions, mode changes and the banks are the general pass's.
  if (!((result == ExecResult::Next || result == ExecResult::Branch) && bp->keeps_banks(n) &&
        (cpu.mode & 0x1F) == mode_before))
    fast.mark_general();
  if (fast.stepped_aside() | (result != ExecResult::Next) | (int64_t(cycles) >= left))
    return stop(n, cycles, result, mode_before);
  left -= cycles;
  ++op;
  if constexpr (kOne) goto run_end;
  goto* kRun[op->run];
}

back_to_start:
  // A loop back to the start of this block: the same block of the same
  // generation, whose stop address was looked at when it was entered. A
  // wait loop's pass goes to the runner, which measures it.
  if constexpr (!kOne) {
    if (idle_pass_ends(*bp, own_start)) goto taken_branch_stop;
    // A B ends its block: it is the last step.
    const uint64_t insns = insns_before + bp->count;
    if (insns + bp->count <= insn_limit && int64_t(cycles) < left) [[likely]] {
      // Noted as the general pass notes it: the call-return entries of the
      // target go (only the first time: none are left after it), and the
      // ring records it (when the run stops, or before anything else goes
      // into the ring).
      if (own_pending++ == 0) {
        link->p.drop_returns_to(own_start);
        own_first = insns;
      }
      left -= cycles;
      // Nothing fetched at the target yet: its fetches wait.
      fast.flush_pipeline();
      fast.defer_pipeline();
      insns_before = insns;
      op = ops;
      if constexpr (kTimed) RUNTIME_REPLAY_FROM_START();
      goto* kRun[op->run];
    }
  }
  goto taken_branch;

taken_branch:
  // A plain taken branch (result Branch, nothing stepped aside) may go on
  // into the block at its target; the memo of the block's last one stands
  // in for the checks that depend on the two blocks and the stop address.
  if (link && int64_t(cycles) < left) {
    const uint32_t n = index();
    const uint64_t insns = insns_before + n + 1;
    const uint32_t cur = bp->address + n * kSize;
    const uint32_t target = cpu.r[15];
    RuntimeBlockLink& memo = bp->taken_link;
    RuntimeBlock* next = nullptr;
    char note = 0;
    if (cpu.thumb == uint8_t(kThumb) && simple_rules && link_remembered<kTimed>(memo, target, stop_pc)) [[likely]] {
      next = remembered_block<kTimed>(memo, insns, insn_limit, fast);
      note = memo.note;
    } else if (cpu.thumb == uint8_t(kThumb) && insns <= insn_limit && !idle_pass_ends(*bp, target)) {
      next = linked_block<kThumb, kTimed>(stop_pc, insn_limit, *bp, target, insns, fast);
      if (next) {
        note = plain_branch_note(simple_rules, stop_pc, cur, kSize, bp->insn[n].kind, target);
        // (A wait loop's back-edge is the runner's to measure each time.)
        if (note && simple_rules && !(bp->idle_wait && target == bp->address))
          remember_link<kThumb>(memo, *next, stop_pc, note, fast);
      }
    }
    note_own_loops();
    if (next && note) {
      note_plain(link->p, note, cur, target, cpu, insns);
      left -= cycles;
      fast.flush_pipeline();
      fast.defer_pipeline();
      enter_linked(next, insns);
      if constexpr (kTimed) RUNTIME_REPLAY_FROM_START();
      goto* kRun[op->run];
    }
  }
taken_branch_stop:
  __attribute__((unused));
  sync_owed();
  return stop(index(), cycles, ExecResult::Branch, cpu.mode & 0x1F);

  // A step that reached the general bus (which took what was owed) or wrote
  // into the running code: its own fetch is at the waits it left.
aside_next:
  return stop(index(), cycles, ExecResult::Next, cpu.mode & 0x1F);
aside_branch:
  return stop(index(), cycles, ExecResult::Branch, cpu.mode & 0x1F);

  // (Not reached in the timed loop, whose steps report their own cycles.)
report_cost:
  __attribute__((unused));
  cycles = op->cost;
report_next:
  sync_owed();
  return stop(index(), cycles, ExecResult::Next, cpu.mode & 0x1F);

run_end:
  // The block ran to its end without a branch: with a link, on into the
  // block that follows it, as into the target of a branch (without any
  // transfer to note; the fetches of cartridge code still wait).
  if constexpr (!kOne) {
    if (link) {
      const uint64_t insns = insns_before + bp->count;
      const uint32_t next_pc = cpu.r[15];
      RuntimeBlockLink& memo = bp->end_link;
      RuntimeBlock* next = nullptr;
      if (cpu.thumb == uint8_t(kThumb) && link_remembered<kTimed>(memo, next_pc, stop_pc)) [[likely]] {
        next = remembered_block<kTimed>(memo, insns, insn_limit, fast);
      } else if (cpu.thumb == uint8_t(kThumb) && next_pc != stop_pc && insns <= insn_limit) {
        next = linked_block<kThumb, kTimed>(stop_pc, insn_limit, *bp, next_pc, insns, fast);
        if (next) remember_link<kThumb>(memo, *next, stop_pc, 'N', fast);
      }
      if (next) {
        note_own_loops();
        enter_linked(next, insns);
        if constexpr (kTimed) RUNTIME_REPLAY_FROM_START();
        goto* kRun[op->run];
      }
    }
  }
  sync_owed();
  return stop(index(), 0, ExecResult::Next, 0);
#undef RUNTIME_REPLAY_FROM_START
#undef RUNTIME_FORM_STEP
#undef RUNTIME_STEP_branch
#undef RUNTIME_STEP_mul
#undef RUNTIME_STEP_handler
#undef RUNTIME_STEP_transfer
#undef RUNTIME_STEP_dp
#undef RUNTIME_STEP_general
#undef RUNTIME_STEP_FETCH
#undef RUNTIME_STEP_ON
#undef RUNTIME_STEP_ON_AT
}

// The block runner: runs decoded blocks on the bridge's register file, with
// plain memory through the page table and the clock moved inline, for as
// long as nothing needs the general pass. The first instruction that does
// (an access outside plain memory, a due event, an exception, a mode
// change) is finished the general way, so every step happens at the same
// instruction as there; the runner goes on after it where the general pass
// would find nothing to do before the next instruction.
enum class BlocksEnd {
  Left,     // the bridge leaves, with its result in `left`
  General,  // the general pass takes the next instruction
  Stepped,  // a step was finished the general way: the runner may go on
};
// What the general pass leaves of the BIOS's fetches once its code has run
// up to `ran`, the last instruction a run of steps took: the latch that
// answers reads of the BIOS from outside it (the opcode two on from `ran`)
// and, for ARM code, the last word the bus read from the BIOS, the fetch of
// that opcode. The pipeline's settling makes that fetch again, but not
// after an instruction that moved the pc (`transferred`): it is noted here
// then, unless the instruction read memory the general way after it.
void note_bios_fetches(gba::GbaBus& bus, const RuntimeBlockBus& fast, uint32_t ran, bool thumb, bool transferred) {
  bus.bios_latch = bus.open_bus_value(ran, thumb);
  if (transferred && !thumb && !fast.made_general_access() && ran + 8u <= 0x3FFCu && bus.bios != nullptr)
    bus.last_bios_word = bus.bios->read_u32(ran + 8u);
}

BlocksEnd run_blocks(BridgeEntry& e, BridgeProgress& p, armv4t::CpuState& cpu, gba::GbaBus* bus,
                     RuntimePrefetch& pipeline, uint32_t& left) {
  // No block lies between the BIOS and work RAM: the general pass takes
  // that at once, as after a failed look-up.
  if (cpu.r[15] - 0x4000u < 0x02000000u - 0x4000u) [[unlikely]] {
    bus->cpu_pc = cpu.r[15] - (cpu.thumb ? 2 : 4);
    return BlocksEnd::General;
  }
  const gba::GbaPageTable& table = runtime_page_table(*bus);
  RuntimeBlockBus fast(*bus, table, cpu, pipeline);
  // The core record is behind the register file only after fast steps.
  bool behind = false;
  // What the bridge keeps in memory, in registers while the runner runs:
  // the instruction count, and the pc and count at which a straight step
  // must be looked at by the stop rules (an odd pc matches none).
  uint64_t insns = p.insns;
  // (Both move when the bridge goes on at its stop as another.)
  uint64_t insn_limit = p.runaway_base + e.budget;
  uint32_t stop_pc = e.irq_continuation ? 1u : e.stop_pc;
  // Without native code to hand over to, the stop rules act at a branch
  // only at the stop address, except where a call-mode bridge may return
  // past its frame.
  const bool simple_rules = e.irq_continuation || e.top_level || e.stop != 0 || e.depth < 2;
  // A wait loop's passes are measured and skipped as native code's are,
  // but not where the caller asked for so many instructions.
  const bool skips_passes = !e.caller_budget;
  // Everything the bridge and the machine look at is brought up to date;
  // `done` is the instruction that ran last.
  const auto settle = [&](uint32_t done, bool thumb) {
    fast.settle_pipeline(done, thumb);
    bus->cpu_pc = done;
    fast.charge_clock();
    p.insns = insns;
  };
  // Only a block that ran to its end leaves the fetches waiting.
  const auto hand_back = [&](bool thumb) {
    settle(cpu.r[15] - (thumb ? 2 : 4), thumb);
    if (behind) runtime_copy_live_registers(cpu, g_cpu);
    return BlocksEnd::General;
  };
  RuntimeBlockFetch fetch{};
  // Whether the clock may move inline: nothing it depends on changes while
  // only plain steps run (a general access or a device event ends the run).
  const bool inline_time = runtime_clock_only_ticks(bus, bus->io);
  for (;;) {
    const bool thumb = cpu.thumb != 0;
    const uint32_t size = thumb ? 2 : 4;
    uint32_t pc = cpu.r[15];
    if (natives_may_take_over(e, pc)) return hand_back(thumb);
    bool fresh;
    RuntimeBlock* b = runtime_block_at(table, pc, thumb, fresh);
    if (!b) return hand_back(thumb);
    // Cartridge code while the prefetch buffer is on: each step times its
    // fetches through the buffer, as the general pass does. The timed loop
    // takes every fetch to be the buffer's: a block whose last fetches leave
    // the cartridge area runs every step the interpreter's way.
    if (!bus->live_waits->buffer_times(pc))
      b->set_timed(false);
    else if (bus->live_waits->buffer_times(pc + (b->count + 1u) * size)) [[likely]]
      b->set_buffered();
    else
      b->set_timed(true);
    uint32_t count = b->count;
    // Fetches wait while memory holds what the pipeline would: always for
    // cartridge code; for other code while no store reaches the block or
    // the two opcodes past it (a store there ends the block, with the
    // fetches made first), and only where those lie in one page.
    const bool fixed = b->fixed != 0;
    const bool one_page = ((pc & 0x7FFF) + (count + 2) * size) <= 0x8000;
    // Only code in the BIOS reads it (its opcodes, its own data); code
    // outside reads the latch that note_bios_fetches() keeps.
    const bool bios = pc <= 0x3FFF;
    bus->bios_readable = bios;
    if (!fast.pipeline_deferred() && (fixed || one_page) && pipeline.holds_memory(table, *bus, pc, thumb))
      fast.defer_pipeline();
    if (!fixed && !one_page) fast.settle_pipeline(pc - size, thumb);
    const bool taken = !fast.pipeline_deferred();  // each opcode taken from the pipeline
    if (taken || fixed) {
      fast.set_code_window(nullptr, 0);
    } else {
      if (!fresh && !fast.holds_opcodes(*b)) {
        // Written since it was decoded: decoded again.
        b->drop();
        continue;
      }
      fast.set_code_window(table.read_pointer<1>(pc), (count + 2) * size);
    }
    // Straight steps need the stop rules only where the stop address may fall
    // within the block's straight reach or the budget inside the block: then
    // every step takes the slow path (no room).
    const bool checked =
        !inline_time || uint32_t(stop_pc - pc - 1) < straight_reach(*b, size) || insns + count > insn_limit;
    // Cycles that may still be owed before the next device event is due.
    int64_t room = checked ? 0 : g_runtime_next_event - int64_t(fast.owed_clock());
    bus->cpu_thumb = thumb;
    // A block's opcodes all come from one area: their fetch waits are the
    // live table's for it, taken once per block (a wait control write is a
    // general access and ends the run).
    fast.set_fetch(fetch, pc, thumb);
    b->price(fetch.waits);
    behind = true;
    uint64_t insns_before = insns;  // the count is the step index until a slow step
    bool ended = false;             // by a branch, a store into the block or the stop rules
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t cur = pc + i * size;
      if (taken && !pipeline.take_expected(table, *bus, cur, thumb, b->raw[i])) {
        // The code changed since the block was decoded.
        b->drop();
        insns = insns_before + i;
        return hand_back(thumb);
      }
      // With the pipeline taken opcode by opcode, one step at a time.
      uint32_t end = taken ? i + 1 : count;
      // Code whose fetches wait follows links (a store into the running
      // block's window ends the run first; code in RAM gone on into is
      // checked against memory).
      StraightLink link{p, b, insns_before, insn_limit, stop_pc, simple_rules};
      StraightLink* const linking = !taken && inline_time ? &link : nullptr;
      // Linked blocks take the running one's timing, so the loop chosen here
      // serves every block it goes on into.
      const StraightStop stop =
          b->timed == RuntimeBlock::kBuffered
              ? (taken ? (thumb ? run_straight<true, true, true>(cpu, fast, linking, b, i, room, fetch)
                                : run_straight<false, true, true>(cpu, fast, linking, b, i, room, fetch))
                       : (thumb ? run_straight<true, false, true>(cpu, fast, linking, b, i, room, fetch)
                                : run_straight<false, false, true>(cpu, fast, linking, b, i, room, fetch)))
              : (taken ? (thumb ? run_straight<true, true, false>(cpu, fast, linking, b, i, room, fetch)
                                : run_straight<false, true, false>(cpu, fast, linking, b, i, room, fetch))
                       : (thumb ? run_straight<true, false, false>(cpu, fast, linking, b, i, room, fetch)
                                : run_straight<false, false, false>(cpu, fast, linking, b, i, room, fetch)));
      if (link.insns_before != insns_before) {
        // It went on into linked blocks (or this one again): the one it
        // stopped in is the running one.
        b = link.block;
        pc = b->address;
        count = b->count;
        insns_before = link.insns_before;
        end = count;
      }
      if (bios)
        note_bios_fetches(*bus, fast, pc + (stop.index == end ? end - 1 : stop.index) * size, thumb,
                          stop.index != end && stop.result != ExecResult::Next);
      if (stop.index == end) {
        i = end - 1;
        continue;
      }
      i = stop.index;
      const uint32_t step_pc = pc + i * size;
      const uint32_t cycles = stop.cycles;
      const ExecResult result = stop.result;
      insns = insns_before + i + 1;
      if (result != ExecResult::Next) fast.flush_pipeline();
      const bool plain =
          inline_time && !fast.touched_general() && int64_t(cycles) < g_runtime_next_event - int64_t(fast.owed_clock());
      if (plain) {
        room -= cycles;
        fast.owe_clock(cycles);
        // A straight step transfers nothing: only the stop address and the
        // budget can end the bridge at it.
        if (result == ExecResult::Next && cpu.r[15] != stop_pc && insns <= insn_limit && !fast.code_written()) continue;
        // An ordinary taken branch goes on into the next block without
        // leaving the runner; the clock stays owed.
        if (result == ExecResult::Branch && insns <= insn_limit && !fast.code_written() &&
            !natives_may_take_over(e, cpu.r[15]) &&
            note_plain_branch(p, simple_rules, stop_pc, step_pc, size, b->insn[i].kind, cpu, insns)) {
          // A pass of a wait loop ends at its back-edge, where native code
          // measures its passes: measured so here too, on the machine as it
          // is (a loop at a read of the picture unit is measured at it).
          if (skips_passes && idle_pass_ends(*b, cpu.r[15])) {
            settle(step_pc, thumb);
            runtime_copy_live_registers(cpu, g_cpu);
            runtime_idle_backedge(b->address);
          }
          ended = true;
          break;
        }
      }
      const armv4t::DecodedInstruction& d = b->insn[i];
      BridgeStep s;
      s.cur = step_pc;
      s.thumb = thumb;
      s.mode_before = stop.mode_before;
      s.insn = &d;
      s.kind = d.kind;
      s.result = result;
      settle(step_pc, thumb);
      if (!plain) {
        behind = false;  // brought up to date by what follows the instruction
        after_execute(e, p, s, cpu, bus, pipeline, cycles);
        insns = p.insns;
        if (skips_passes && result == ExecResult::Next && begins_polled_wait(table, step_pc, thumb)) {
          runtime_idle_backedge(step_pc);
          // A skip through later phases leaves the register read as its
          // last pass read it.
          std::memcpy(cpu.r, g_cpu.R, 15 * sizeof cpu.r[0]);
        }
      }
      if (finish_pass(e, p, s, cpu, bus, left)) return BlocksEnd::Left;
      if (!plain) {
        p.went_on = false;
        return BlocksEnd::Stepped;
      }
      if (p.went_on) [[unlikely]] {
        // Went on as another bridge after a plain step: the runner goes on
        // with that bridge's stop and budget, unless its first instruction
        // takes the poll.
        p.went_on = false;
        if (p.poll_now) return BlocksEnd::Stepped;
        insn_limit = p.runaway_base + e.budget;
        stop_pc = e.stop_pc;
        ended = true;
        break;
      }
      if (result != ExecResult::Next || fast.code_written()) {
        ended = true;
        break;
      }
    }
    if (!ended) {
      insns = insns_before + count;
      fast.charge_clock();
      p.insns = insns;
    }
  }
}

// The passes of the loop until an exit: 1 handed over, 0 the caller's
// budget ran out.
uint32_t run_passes(BridgeEntry& e, BridgeProgress& p, armv4t::CpuState& cpu, gba::GbaBus* bus,
                    RuntimePrefetch& pipeline) {
  for (;;) {
    if (blocks_allowed(e, p, bus, cpu.r[15])) {
      uint32_t left = 0;
      const BlocksEnd end = run_blocks(e, p, cpu, bus, pipeline, left);
      if (end == BlocksEnd::Left) return left;
      // What the general pass looks at before an instruction is asked again.
      if (end == BlocksEnd::Stepped) continue;
    }
    BridgeStep s;
    s.cur = cpu.r[15];
    s.thumb = cpu.thumb != 0;
    s.mode_before = cpu.mode & 0x1F;
    g_cpu.R[15] = s.cur;

    if (gba_mod_function_entry(s.cur, s.thumb, &g_cpu)) {
      if (e.call_mode) runtime_call_stack_restore(e.saved_stack, e.depth - 1);
      return leave(p, bus, g_cpu.R[15]);
    }
    if (poll_stops(e, p, bus)) {
      g_stopped_on_poll = true;
      return leave(p, bus, s.cur);
    }
    if (!e.may_return && (g_runtime_vblank_count != p.end_checked || g_runtime_run_end_due)) {
      if (g_runtime_vblank_count != p.end_checked && !e.caller_budget) p.runaway_base = p.insns;
      p.end_checked = g_runtime_vblank_count;
      if (runtime_run_end_reached()) {
        if (g_runtime_native_depth != 0) {
          g_stopped_on_poll = true;
          return leave(p, bus, s.cur);
        }
        runtime_count_interpreted(p.insns);
        throw RuntimeRunEnd{};
      }
    }
    // The frame's host work (present, input, the window's bounds) runs where
    // the poll of native code would run it; when it asks for the run loop
    // the bridge leaves, and the code beneath unwinds.
    if (!e.may_return && runtime_frame_poll_stops()) {
      g_stopped_on_poll = true;
      return leave(p, bus, s.cur);
    }
    // A CPU that a frame's wait left halted (nothing woke it) runs no
    // instruction: it waits on, after this pass's checks.
    if (!e.may_return && bus->io.halted) {
      RuntimeIrqFlatScope flat;
      wait_while_halted(bus);
      continue;
    }
    expose_to_bus(bus, s.cur, s.thumb);
    if (g_runtime_insn_trace) runtime_insn_fp();

    const uint32_t opcode = pipeline.take(*bus, s.cur, s.thumb);
    s.insn = &runtime_decoded(opcode, s.cur, s.thumb);
    s.kind = s.insn->kind;
    execute(e, p, s, cpu, bus, pipeline);
    uint32_t left = 0;
    if (finish_pass(e, p, s, cpu, bus, left)) return left;
    p.went_on = false;
  }
}

}  // namespace

// The break poll at a frame boundary for a bridge that cannot hand back,
// where a present-in-place hook takes the frame's host work and the poll
// acts on the frame (no handler running). Without a hook the frame ends the
// step where code beneath would not see it otherwise.
bool runtime_frame_poll_stops() {
  if (g_runtime_vblank_count == g_runtime_present_vblank_seen || g_runtime_slice_mode || !runtime_frame_poll_due())
    return false;
  // Without a hook the frame wants the run loop, as the poll of native code
  // answers there: inside handlers, or in a call taken beneath native code
  // (a callee that never returns would hold the step for ever), that is a
  // step end, which the run-end check unwinds at the next pass.
  if (!runtime_present_hook_installed()) {
    if (runtime_irq_depth() != 0 || g_runtime_native_depth != 0) {
      g_runtime_present_vblank_seen = g_runtime_vblank_count;
      runtime_request_stop(kRuntimeStopStep);
    }
    return false;
  }
  return bridge_poll() != 0;
}

uint32_t runtime_interp_bridge(uint32_t pc, uint32_t thumb, uint32_t stop, uint64_t budget) {
  if (runtime_strict_static()) runtime_strict_static_refusal(pc, "bridge");
  gba::GbaBus* bus = g_runtime_bus;
  if (!bus)
    runtime_fatal(platform::runtime_arm_log, "bridge interpret for pc=0x%08X with no active bus — cannot bridge.\n",
                  pc);
  runtime_check_host_stack("an interpreter bridge");

  BridgeEntry e;
  // Only the run loop's own dispatch waits for nothing but the bridge's
  // return: the outermost resolve, nothing native or nested beneath, no stop
  // or budget of a caller. A bridge at a vector is run by the exception's
  // entry, which waits for it.
  e.outermost = stop == 0 && budget == 0 && pc > 0x3FFF && runtime_resolve_depth() == 1 &&
                g_runtime_native_depth == 0 && g_swi_nesting == 0 && runtime_call_depth() == 0 &&
                runtime_irq_depth() == 0;
  e.poll_stops = runtime_poll_stop_count();
  enter(e, pc, thumb, stop, budget);
  armv4t::CpuState cpu{};
  runtime_cpu_to_interp(g_cpu, cpu);
  cpu.r[15] = pc;
  cpu.thumb = thumb ? 1 : 0;
  cpu.flags = uint8_t(thumb ? (cpu.flags | armv4t::kFlagT) : (cpu.flags & ~armv4t::kFlagT));
  BridgeProgress p;
  p.start_cycles = g_runtime_cycles;
  p.start_vblank = p.frame_seen = g_runtime_vblank_count;
  // The first instruction takes the full poll only where the poll may act
  // (as native code asks it); elsewhere it would answer 0 and change nothing.
  p.poll_now = runtime_break_may_act();
  runtime_cpu_from_interp(cpu, g_cpu);
  g_stopped_on_poll = false;
  RuntimePrefetch pipeline = runtime_resume_prefetch();
  ParkOnExit park{pipeline};

  try {
    return run_passes(e, p, cpu, bus, pipeline);
  } catch (const RuntimeRunEnd&) {
    if (!e.may_return) throw;
    // The run ended in code nested in this bridge that never came back (an
    // interrupt handler that loops): its bookkeeping goes back to this
    // bridge's entry and the run loop takes over.
    runtime_irq_state() = e.irq;
    runtime_call_set_floor(e.floor);
    runtime_call_stack_restore(e.saved_stack, e.depth);
    pipeline.flush();
    g_stopped_on_poll = true;
    runtime_count_interpreted(p.insns);
    bus->bios_readable = g_cpu.R[15] <= 0x3FFF;
    return 1;
  }
}
