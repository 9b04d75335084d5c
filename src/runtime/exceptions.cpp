#include "runtime/exceptions.h"

#include "runtime/banked_registers.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "machine/bus.h"
#include "machine/wait_states.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "runtime/break_poll.h"
#include "runtime/call_stack.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/execution_context.h"
#include "runtime/flight_recorder.h"
#include "runtime/force_interp.h"
#include "runtime/hle_bios_entry.h"
#include "runtime/machine_time.h"
#include "runtime/memory_interface.h"
#include "runtime/prefetch.h"
#include "runtime/slices.h"
#include "runtime/trace.h"

RuntimeBiosSwiHook g_bios_swi_hook = nullptr;
RuntimeIrqState g_runtime_irq_state{};
bool g_runtime_irq_may_enter_flat = false;
bool g_runtime_irq_waiting = false;

namespace {

constexpr uint32_t kLedgerCapacity = 64;
// The continuations of the SWIs taken and not yet returned from, newest
// last: (SWI address << 32) | continuation.
struct SwiLedger {
  uint64_t entries[kLedgerCapacity] = {};
  uint32_t count = 0;
  void reset() { count = 0; }
};
SwiLedger g_ledger;

void ledger_push(uint64_t value) {
  if (g_ledger.count == kLedgerCapacity) {
    for (uint32_t i = 1; i < kLedgerCapacity; ++i) g_ledger.entries[i - 1] = g_ledger.entries[i];
    --g_ledger.count;
  }
  g_ledger.entries[g_ledger.count++] = value;
}

// Checks an SVC return against the newest SWI continuation; on a mismatch
// the recorded continuation wins.
void check_svc_return(uint32_t pc) {
  if (g_ledger.count == 0) return;
  const uint64_t e = g_ledger.entries[--g_ledger.count];
  const uint32_t swi_address = uint32_t(e >> 32), continuation = uint32_t(e);
  if (((pc ^ continuation) & ~1u) == 0) return;
  platform::runtime_arm_log.err(
      "SWI-return ledger override: SVC return wants pc=0x%08X but the SWI at 0x%08X recorded "
      "continuation 0x%08X — keeping the recorded continuation (issue #30 R1)\n",
      pc, swi_address, continuation);
  g_cpu.R[15] = continuation & ~1u;
}

// Entry into an exception mode that uses a different bank: R13 comes from the
// new bank, R14 is set by the caller.
void enter_mode_registers(uint32_t new_bank) {
  const uint32_t old = g_cpu.cpsr;
  if (runtime_bank_index(old) == new_bank) return;
  const uint32_t bank = runtime_bank_index(old);
  g_cpu.r13_bank[bank] = g_cpu.R[13];
  g_cpu.r14_bank[bank] = g_cpu.R[14];
  if ((old & 0x1F) == 0x11) {
    for (int i = 0; i < 5; ++i) {
      g_cpu.fiq_r8_r12[i] = g_cpu.R[8 + i];
      g_cpu.R[8 + i] = g_cpu.user_r8_r12[i];
    }
  } else {
    for (int i = 0; i < 5; ++i) g_cpu.user_r8_r12[i] = g_cpu.R[8 + i];
  }
  g_cpu.R[13] = g_cpu.r13_bank[new_bank];
}

uint32_t abort_depth() { return platform::switches().abort_on_irq_depth; }

// Cycles from the end of the interrupted instruction to the first at the
// vector: the processor's documented exception entry of two cycles, once
// the request has passed its synchroniser (GbaIo::kIrqSyncCycles, waited
// for before the boundary that takes it). The handheld's cartridges measure
// the two together: a timer and a DMA interrupt taken from cartridge code
// (fifo_dma_fifo_3 and _6) and BL_IRQ's four cases.
constexpr uint32_t kIrqEntryCycles = 2;

// The IRQ exception as the CPU takes it: IRQ mode with its bank, SPSR_irq
// the old status word, R14 past the interrupted instruction, R15 the vector,
// and the entry's cycles on the clock (the devices see them at their next
// step, as any instruction's).
void enter_irq_mode(uint32_t ret) {
  // The entry refills the pipeline: the I bit it sets holds at once.
  g_runtime_msr_mask_latch = {};
  const uint32_t old = g_cpu.cpsr;
  enter_mode_registers(2);
  g_cpu.cpsr = (old & ~0xFFu) | (old & 0x40) | 0x92;
  g_cpu.spsr_bank[2] = old;
  g_cpu.R[14] = ret + 4;
  g_cpu.R[15] = 0x18;
  runtime_move_clock_inline(kIrqEntryCycles);
}

void note_irq_entry(uint32_t ret, uint32_t depth) {
  const uint32_t src = uint32_t(bus_read_u16(0x04000200) & bus_read_u16(0x04000202));
  if (g_runtime_trace_flag) runtime_trace_record(kTraceIrq, ret, src, g_cpu.cpsr, depth);
  runtime_irq_log_push(src, ret, g_cpu.cpsr);
}

// An interrupt taken past the host nesting limit: guest state only; the
// running loop goes on at the vector.
void enter_flat(uint32_t ret) {
  g_runtime_irq_waiting = false;
  RuntimeIrqState& st = g_runtime_irq_state;
  const uint32_t d = ++st.depth;
  ++st.entries;
  ++st.flat;
  note_irq_entry(ret, d);
  enter_irq_mode(ret);
}

// An interrupt the CPU would take now (one left waiting by code that could
// not go on at the vector).
bool irq_due() {
  const gba::GbaBus* bus = g_runtime_bus;
  return bus && !runtime_irq_mask() && bus->io.irq_pending();
}

// A request the CPU's I bit lets through, whatever an MSR just wrote: one
// left waiting stays so until it is taken or withdrawn.
bool irq_request_unmasked() {
  const gba::GbaBus* bus = g_runtime_bus;
  return bus && !(g_cpu.cpsr & 0x80) && bus->io.irq_pending();
}

// An exception return from IRQ mode: a guest-state handler finishes, or the
// innermost host-run one is marked returned.
bool return_from_flat() {
  RuntimeIrqState& st = g_runtime_irq_state;
  if (st.flat == 0) return false;
  --st.flat;
  --st.depth;
  return true;
}

[[noreturn]] void yield_now() { runtime_throw_dispatch_yield(); }

uint64_t irq_handler_step(bool first) {
  // A handler that halts the CPU waits in it: time runs to the next device
  // event (the interrupt that may wake it), as in the run loop's own wait.
  gba::GbaBus* bus = g_runtime_bus;
  if (!first && bus && bus->io.halted && g_runtime_ppu) {
    RuntimeIrqFlatScope flat;
    constexpr uint32_t kFrameCycles = 280896;
    runtime_halted_wait(bus, g_runtime_ppu, kFrameCycles);
    return 1;
  }
  const uint32_t pc = first ? 0x18 : g_cpu.R[15];
  const uint32_t thumb = first ? 0 : ((g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0);
  if (g_force_interp || (g_runtime_force_interp_predicate && g_runtime_force_interp_predicate(pc & ~1u, thumb)))
    return runtime_force_interp_step();
  return runtime_dispatch(g_cpu.R[15]);
}

}  // namespace

uint32_t runtime_swi_entry(uint32_t comment) {
  const uint32_t pc = g_cpu.R[15];
  const uint32_t old = g_cpu.cpsr;
  if (g_runtime_trace_flag) runtime_trace_record(kTraceSwi, pc, comment, old, 0);
  runtime_swi_log_push(comment, pc, g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[14], bus_read_u32(0x03007FF8));

  const bool thumb = old & CPSR_T_BIT;
  const uint32_t swi_address = pc - (thumb ? 2 : 4);
  const uint32_t number = thumb ? (comment & 0xFF) : ((comment >> 16) & 0xFF);
  const uint32_t region = (swi_address >> 24) & 0xF;
  uint32_t wait = thumb ? g_runtime_waits.s16[region] : g_runtime_waits.s32[region];
  if (swi_address > 0x0FFFFFFF) wait = 0;

  if (const int handled = g_bios_swi_hook ? g_bios_swi_hook(number) : 0) {
    if (handled == 2) {
      // A service held before its end goes on with interrupts masked, as in
      // the BIOS: the SWI's own cycles pass so too.
      const uint32_t mask = g_cpu.cpsr & 0x80;
      g_cpu.cpsr |= 0x80;
      runtime_tick(wait + 1);
      g_cpu.cpsr = (g_cpu.cpsr & ~0x80u) | mask;
    } else {
      runtime_tick(wait + 1);
    }
    return 0;
  }

  enter_mode_registers(3);
  g_cpu.cpsr = (old & ~0xFFu) | (old & 0x40) | 0x93;
  g_cpu.spsr_bank[3] = old;
  g_cpu.R[14] = pc;
  g_cpu.R[15] = 0x08;
  runtime_tick(wait + 3);
  ledger_push((uint64_t(swi_address) << 32) | pc);
  return 1;
}

void runtime_undefined_entry(uint32_t address, bool thumb) {
  constexpr uint32_t kUndefinedBank = 5, kUndefinedMode = 0x1B, kIrqMask = 0x80, kFiqMask = 0x40;
  const uint32_t old = g_cpu.cpsr;
  const uint32_t next = address + (thumb ? 2 : 4);
  const uint32_t region = (address >> 24) & 0xF;
  uint32_t wait = thumb ? g_runtime_waits.s16[region] : g_runtime_waits.s32[region];
  if (address > 0x0FFFFFFF) wait = 0;

  enter_mode_registers(kUndefinedBank);
  g_cpu.cpsr = (old & ~0xFFu) | (old & kFiqMask) | kIrqMask | kUndefinedMode;
  g_cpu.spsr_bank[kUndefinedBank] = old;
  g_cpu.R[14] = next;
  g_cpu.R[15] = 0x04;
  // 2S + 1I + 1N: the instruction's own cycle, then the refill at the vector.
  runtime_tick(wait + 4);
}

uint64_t runtime_swi(uint32_t comment) {
  const uint32_t r = runtime_swi_entry(comment);
  if (r & 0xFF) {
    // A SWI opens no level on the CPU: where guest nesting (a SWI vector
    // that calls SWIs) has used up the host stack's budget, the code beneath
    // goes on at the vector instead of running it nested.
    if (runtime_host_stack_deep()) return 0;
    const RuntimeNativeEntry* e = runtime_resolve(0x08);
    return e ? e->fn() : 0;
  }
  return r;
}

thread_local uint32_t g_runtime_swi_cell = 0;
uint64_t runtime_swi_from_cell() { return runtime_swi(g_runtime_swi_cell); }

bool runtime_irq_waiting() {
  // A request waits for the handler loop at the host nesting limit that left
  // it; once the handlers above that level have returned, no such loop is
  // left to take it, and it is taken at a boundary as any other (a poll
  // that went on handing back for it ran no instruction, and time stood).
  if (g_runtime_irq_waiting && (!irq_request_unmasked() || g_runtime_irq_state.host_levels < kRuntimeIrqHostNestLimit))
    g_runtime_irq_waiting = false;
  return g_runtime_irq_waiting;
}

uint64_t runtime_irq(uint32_t ret) {
  if (g_runtime_irq_state.host_levels >= kRuntimeIrqHostNestLimit && !runtime_execution_context()) {
    // Nested interrupts are guest state: past the limit no further host
    // loop is opened. Code that cannot go on at the vector leaves the
    // request waiting, and its next poll hands back to the handler loop
    // below, which takes it there, as the CPU takes it at that boundary.
    if (g_runtime_irq_may_enter_flat)
      enter_flat(ret);
    else
      g_runtime_irq_waiting = true;
    return 0;
  }
  runtime_check_host_stack("an interrupt");
  const uint32_t d = ++g_runtime_irq_state.depth;
  ++g_runtime_irq_state.entries;
  if (abort_depth() > 0 && d >= abort_depth()) {
    platform::runtime_irq_log.err("nesting depth %u reached (entries=%llu) ret=0x%08X cpsr=0x%08X\n", d,
                                  (unsigned long long)g_runtime_irq_state.entries, ret, g_cpu.cpsr);
    runtime_trace_dump(160);
    std::abort();
  }
  const uint32_t saved[5] = {g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[3], g_cpu.R[12]};

  const uint32_t old = g_cpu.cpsr;
  note_irq_entry(ret, d);
  enter_irq_mode(ret);

  const uint32_t saved_floor = runtime_call_floor();
  const uint32_t saved_marker = g_runtime_irq_state.returned_marker;
  const uint32_t count = runtime_call_depth();
  runtime_call_set_floor(count);
  g_runtime_irq_state.returned_marker = 0;

  if (RuntimeExecutionContext* context = runtime_execution_context()) {
    context->irq_continuations.push_back(
        {saved[0], saved[1], saved[2], saved[3], saved[4], saved_floor, count, saved_marker});
    if (!runtime_yield_by_return()) yield_now();
    return runtime_request_yield();
  }

  // This handler's loop is the innermost one: guest-state handlers above it
  // are its own, and the code it runs charges time for native code.
  const uint32_t saved_flat = g_runtime_irq_state.flat;
  const bool saved_may_enter_flat = g_runtime_irq_may_enter_flat;
  g_runtime_irq_state.flat = 0;
  g_runtime_irq_may_enter_flat = false;
  const uint32_t host_level = ++g_runtime_irq_state.host_levels;

  uint64_t result = irq_handler_step(true);
  uint32_t steps = 0;
  // Beneath native code a bounded run's end stops the handler's bridge
  // instead of unwinding it (see g_runtime_native_depth): the handler's
  // state is kept for the run's end, then left as at the dispatch budget,
  // without the report, so that the native frames return.
  // So do guest-state handlers above it, whose steps count for nothing.
  // (Interpreted handlers nested in a step, and bridges, unwind before this
  // test; those run from the run loop's halted wait stop here.)
  const auto run_ended = [] { return runtime_run_end_reached(); };
  while (g_runtime_irq_state.returned_marker != d && steps < kRuntimeIrqDispatchBudget - 1 && !run_ended()) {
    if (host_level >= kRuntimeIrqHostNestLimit && irq_due()) enter_flat(g_cpu.R[15]);
    result = irq_handler_step(false);
    // Steps of guest-state handlers nested above do not count against this
    // handler: it has not run meanwhile.
    if (g_runtime_irq_state.flat == 0) ++steps;
  }
  if (g_runtime_irq_state.returned_marker != d) {
    if (run_ended()) {
      // An interrupt that native code left waiting is taken at this
      // boundary first, where the interpreter has taken it.
      if (host_level >= kRuntimeIrqHostNestLimit && g_runtime_irq_waiting && runtime_irq_waiting())
        enter_flat(g_cpu.R[15]);
      runtime_keep_run_end_state();
    } else {
      platform::runtime_irq_log.err(
          "handler at depth %u did not iret after %u dispatches (R15=0x%08X, cpsr=0x%08X) — "
          "abandoning\n",
          d, kRuntimeIrqDispatchBudget, g_cpu.R[15], g_cpu.cpsr);
      runtime_trace_dump(160);
    }
    // Leave the handler's mode as well: the interrupted code resumes with its
    // own status word and banked registers.
    runtime_switch_bank(g_cpu.cpsr, old);
    g_cpu.R[15] = ret;
  }

  // Guest-state handlers still open above an abandoned one go with it.
  g_runtime_irq_state.depth = d - 1;
  g_runtime_irq_state.flat = saved_flat;
  --g_runtime_irq_state.host_levels;
  g_runtime_irq_may_enter_flat = saved_may_enter_flat;
  g_cpu.R[0] = saved[0];
  g_cpu.R[1] = saved[1];
  g_cpu.R[2] = saved[2];
  g_cpu.R[3] = saved[3];
  g_cpu.R[12] = saved[4];
  g_runtime_irq_state.returned_marker = saved_marker;
  runtime_call_set_floor(saved_floor);
  return result;
}

void runtime_exception_return(uint32_t pc) {
  if (runtime_is_user_or_system(g_cpu.cpsr)) {
    g_cpu.R[15] = pc;
    return;
  }
  const uint32_t m = g_cpu.cpsr & 0x1F;
  runtime_switch_bank(g_cpu.cpsr, g_cpu.spsr_bank[runtime_bank_index(g_cpu.cpsr)]);
  g_cpu.R[15] = pc;
  if (m == 0x13) {
    check_svc_return(pc);
    return;
  }
  if (m != 0x12 || return_from_flat()) return;
  g_runtime_irq_state.returned_marker = g_runtime_irq_state.depth;
  RuntimeExecutionContext* context = runtime_execution_context();
  if (!context) return;
  if (context->irq_continuations.empty()) throw std::logic_error("IRQ return without continuation");
  const RuntimeIrqContinuation c = context->irq_continuations.back();
  context->irq_continuations.pop_back();
  g_cpu.R[0] = c.r0;
  g_cpu.R[1] = c.r1;
  g_cpu.R[2] = c.r2;
  g_cpu.R[3] = c.r3;
  g_cpu.R[12] = c.r12;
  runtime_call_truncate(c.call_count);
  runtime_call_set_floor(c.call_floor);
  g_runtime_irq_state.returned_marker = c.returned_marker;
  --g_runtime_irq_state.depth;
  if (!runtime_yield_by_return()) yield_now();
  g_cpu.R[15] = pc;
  runtime_request_yield();
}

void runtime_note_exception_return(uint32_t old_mode) {
  const uint32_t m = old_mode & 0x1F;
  if (m == 0x12) {
    if (!return_from_flat()) g_runtime_irq_state.returned_marker = g_runtime_irq_state.depth;
  } else if (m == 0x13)
    check_svc_return(g_cpu.R[15]);
}

uint32_t runtime_exception_return_refill(uint32_t target) {
  const uint32_t status =
      runtime_is_user_or_system(g_cpu.cpsr) ? g_cpu.cpsr : g_cpu.spsr_bank[runtime_bank_index(g_cpu.cpsr)];
  if (target > 0x0FFFFFFF) return 0;
  // The target, then the opcode after it, which may lie in the next region
  // or open a 128 KiB cartridge block (then fetched non-sequentially), as
  // the refill of any other branch.
  const bool thumb = (status & CPSR_T_BIT) != 0;
  const uint32_t region = (target >> 24) & 0xF;
  const uint32_t next = target + (thumb ? 2u : 4u);
  const uint32_t q = (next >> 24) & 0xF;
  const bool opens = (next >> 24) - 8u < 6u && (next & 0x1FFFFu) == 0;
  if (thumb) return g_runtime_waits.n16[region] + (opens ? g_runtime_waits.n16[q] : g_runtime_waits.s16[q]);
  return g_runtime_waits.n32[region] + (opens ? g_runtime_waits.n32[q] : g_runtime_waits.s32[q]);
}

void runtime_restore_cpsr_from_spsr() {
  if (runtime_is_user_or_system(g_cpu.cpsr)) return;
  runtime_switch_bank(g_cpu.cpsr, g_cpu.spsr_bank[runtime_bank_index(g_cpu.cpsr)]);
}

void runtime_swi_ledger_save(std::vector<uint64_t>& out) {
  out.assign(g_ledger.entries, g_ledger.entries + g_ledger.count);
}

void runtime_swi_ledger_restore(const std::vector<uint64_t>& in) {
  if (in.size() > kLedgerCapacity) throw std::invalid_argument("invalid SWI continuation depth");
  for (size_t i = 0; i < in.size(); ++i) g_ledger.entries[i] = in[i];
  g_ledger.count = uint32_t(in.size());
}

void runtime_reset_execution_context() {
  g_runtime_irq_waiting = false;
  runtime_forget_bios_service();
  g_ledger.reset();
  runtime_call_stack_clear();
  g_runtime_parked_prefetch = RuntimeParkedPrefetch{};
}

void runtime_clear_execution_context() {
  g_runtime_irq_waiting = false;
  runtime_forget_bios_service();
  g_ledger.reset();
  runtime_call_stack_clear();
  g_runtime_parked_prefetch = RuntimeParkedPrefetch{};
}
