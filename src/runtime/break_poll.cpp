#include "runtime/break_poll.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <pthread.h>

#include "machine/bus.h"
#include "machine/wait_states.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "runtime/call_stack.h"
#include "runtime/coverage.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/exceptions.h"
#include "runtime/flight_recorder.h"
#include "runtime/force_interp.h"
#include "runtime/machine_time.h"
#include "runtime/memory_interface.h"
#include "runtime/neighbour_services.h"
#include "runtime/picture_poll.h"
#include "runtime/slices.h"
#include "runtime/time_base.h"
#include "runtime/trace.h"
#include "video/ppu.h"

RuntimeHostHooks g_runtime_host_hooks;
uint32_t g_runtime_break_pc = 0;
std::atomic<bool> g_runtime_run_end_due{false};

namespace {
// kRuntimeStop* bits asked for and not yet taken.
std::atomic<uint32_t> g_stop_request{0};
}  // namespace

namespace {

// The CPU at the end of a bounded run inside a handler beneath native code.
struct KeptRunEnd {
  bool kept = false;
  RuntimeCpuState cpu{};
};

// How the frame boundary stops: the bounded run's end, the sticky stop the
// present hook leaves, a yield asked for during present.
struct FrameStop {
  bool in_present = false;
  bool yield_request = false;
  bool sticky_unwind = false;
  // A step end was seen: sticky like sticky_unwind until the run loop takes it.
  bool step_unwind = false;
  uint64_t run_end_frame = kRuntimeNoRunEnd;
  KeptRunEnd kept_end;
  // The frame boundary count at the last poll that saw user or system mode.
  uint64_t user_mode_vblank = 0;
  void reset() { *this = FrameStop{}; }
};
FrameStop g_stop;

// The host thread's stack as marked by the thread that runs guest code (the
// run loop's, the debug server's core thread); unmarked threads check nothing.
thread_local uintptr_t g_stack_base = 0;
thread_local size_t g_stack_limit = 0;  // bytes below the base guest code may use, 0 unknown

struct RuntimeIdleSite {
  uint32_t regs[15];
  uint32_t cpsr;
  // The prefetch buffer as the loop left it, its time as a distance back
  // from `clock`: a loop that leaves it the same each pass may be skipped.
  gba::CartridgePrefetch buffer;
  uint64_t clock;
  uint64_t activity;
  uint64_t period;
  int32_t repeats;
  uint8_t period_valid;
  uint8_t snapshot_valid;
};

// What the hang watchdog saw last: progress (a halt, or a VCOUNT wait over a
// new frame) moves the reference time on.
struct HangWatch {
  bool armed = false;  // the fields below hold the first poll's view
  bool fired = false;
  uint64_t reference = 0, vblank_seen = 0, vcount_seen = 0, polls = 0;
};

// The idle sites, the counters of what idle elision and present in place
// did, and the hang watchdog that reads them.
struct IdleState {
  std::unordered_map<uint32_t, RuntimeIdleSite> sites;
  // The site of the last back-edge (a wait loop comes back to its own pass
  // after pass); elements keep their place in the map until it is cleared.
  uint32_t last_target = 1;  // no target: targets are halfword-aligned
  RuntimeIdleSite* last_site = nullptr;
  uint64_t skip_ops = 0, skipped_iterations = 0, skipped_cycles = 0, vcount_elisions = 0;
  uint64_t depth_unwinds = 0, stack_unwinds = 0;
  HangWatch hang;
  RuntimeIdleSite& site_at(uint32_t target) {
    if (target != last_target) {
      last_site = &sites[target];
      last_target = target;
    }
    return *last_site;
  }
  void forget_sites() {
    sites.clear();
    last_target = 1;
    last_site = nullptr;
  }
  void reset() {
    forget_sites();
    skip_ops = skipped_iterations = skipped_cycles = vcount_elisions = 0;
    depth_unwinds = stack_unwinds = 0;
    hang = HangWatch{};
  }
};

// Built at first use, so that it outlives the idle report at exit.
IdleState& idle_state() {
  static IdleState state;
  return state;
}
bool g_idle_elision = true;

bool power_of_two(uint64_t v) { return v && !(v & (v - 1)); }

// The address of a local stands for the current stack position.
uintptr_t stack_position() {
  volatile char marker = 0;
  return reinterpret_cast<uintptr_t>(&marker);
}

uint64_t present_in_place(uint8_t result) {
  g_runtime_present_vblank_seen = g_runtime_vblank_count;
  if (!g_runtime_host_hooks.present) return 1;
  g_stop.in_present = true;
  const bool stop = g_runtime_host_hooks.present(g_runtime_vblank_count, result);
  g_stop.in_present = false;
  if (stop) {
    g_stop.sticky_unwind = true;
    return 1;
  }
  if (g_stop.yield_request) {
    g_stop.yield_request = false;
    return 1;
  }
  const uint32_t depth = runtime_call_depth();
  const uint32_t limit = runtime_present_call_depth_limit();
  if (depth >= limit) {
    if (power_of_two(++idle_state().depth_unwinds))
      platform::runtime_core_log.err("present-in-place call-depth unwind depth=%u limit=%u count=%llu pc=0x%08X\n",
                                     depth, limit, (unsigned long long)idle_state().depth_unwinds, g_cpu.R[15]);
    return 1;
  }
  const size_t used = runtime_host_stack_used();
  const size_t budget = runtime_present_stack_budget();
  if (used < budget) return 0;
  if (power_of_two(++idle_state().stack_unwinds))
    platform::runtime_core_log.err(
        "present-in-place host-stack unwind used=%zu budget=%zu guest_depth=%u count=%llu "
        "pc=0x%08X\n",
        used, budget, depth, (unsigned long long)idle_state().stack_unwinds, g_cpu.R[15]);
  return 1;
}

void hang_watchdog(uint8_t result) {
  if (!g_runtime_poll_every_instruction) return;
  IdleState& idle = idle_state();
  HangWatch& h = idle.hang;
  const int64_t seconds = platform::switches().hang_seconds;
  if (!h.armed) {
    h.armed = true;
    h.reference = platform::monotonic_ns();
    h.vblank_seen = g_runtime_vblank_count;
    h.vcount_seen = idle.vcount_elisions;
  }
  if (result) {
    h.reference = platform::monotonic_ns();
  } else if (idle.vcount_elisions != h.vcount_seen && g_runtime_vblank_count != h.vblank_seen) {
    h.vcount_seen = idle.vcount_elisions;
    h.vblank_seen = g_runtime_vblank_count;
    h.reference = platform::monotonic_ns();
  } else if (!h.fired) {
    if ((++h.polls & 0xFFFFF) == 0 && int64_t((platform::monotonic_ns() - h.reference) / 1000000000ull) >= seconds) {
      write_hang_dump("guest has not HALTed for several seconds");
      h.fired = true;
    }
  }
}

}  // namespace

uint32_t g_runtime_native_depth = 0;
bool g_runtime_poll_every_instruction = platform::switches().hang_watchdog;

namespace {

uint64_t break_poll() {
  if (g_runtime_slice_mode) return runtime_slice_break();
  gba::GbaBus* bus = g_runtime_bus;
  const uint32_t pc = g_cpu.R[15];
  if (bus && pc <= 0x3FFF) bus->bios_latch = bus->open_bus_value(pc, (g_cpu.cpsr & CPSR_T_BIT) != 0);
  if (!runtime_force_interp_polling() && g_runtime_force_interp_predicate &&
      g_runtime_force_interp_predicate(pc & ~1u, (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0))
    return 1;
  if (g_stop.sticky_unwind) return 1;
  if (g_runtime_irq_waiting && runtime_irq_waiting()) return 1;
  const uint8_t result = bus ? uint8_t(bus->io.halted ? 1 : 0) : 0;

  // A bounded run ends on its frame, and a requested stop acts, in whatever
  // mode the guest runs. Interpreted handlers unwind instead; native code,
  // which cannot be unwound, returns here at any depth.
  if ((g_stop.run_end_frame != kRuntimeNoRunEnd || g_runtime_run_end_due) &&
      (runtime_irq_depth() == 0 || g_runtime_native_depth != 0) && runtime_run_end_reached())
    return 1;
  if (platform::switches().yield_on_vblank && runtime_frame_poll_due()) {
    const uint64_t word = present_in_place(result);
    // A frame whose host work did not run in place wants the run loop; inside
    // handlers that never return that is a step end, which unwinds them.
    if ((word & 0xFF) && runtime_irq_depth() != 0 && !g_stop.sticky_unwind) runtime_request_stop(kRuntimeStopStep);
    return word;
  }

  hang_watchdog(result);

  if (g_runtime_break_pc && g_runtime_break_pc == pc) {
    const auto& path = platform::switches().break_fp;
    if (path && !path->empty()) {
      const uint32_t written = runtime_insn_trace_save(path->c_str());
      platform::runtime_break_log.err("pc=0x%08X — instruction ring dumped to %s (%u records)\n", pc, path->c_str(),
                                      written);
    }
    return 1;
  }
  return result;
}

uint64_t g_poll_stops = 0;

}  // namespace

uint64_t runtime_break() {
  const uint64_t word = break_poll();
  if (word & 0xFF) ++g_poll_stops;
  return word;
}

uint64_t runtime_poll_stop_count() { return g_poll_stops; }

bool runtime_frame_poll_due() {
  if (g_runtime_vblank_count == g_runtime_present_vblank_seen) return false;
  if (runtime_irq_depth() == 0 && runtime_is_user_or_system(g_cpu.cpsr)) {
    g_stop.user_mode_vblank = g_runtime_vblank_count;
    return true;
  }
  // A guest that stayed in a privileged mode or inside interrupt handlers
  // for a whole frame (a main loop in SVC, IRQ or UND mode, handlers that
  // nest without end) gets the frame's host work there.
  // (A state load or a new machine may have moved the count back.)
  return g_runtime_vblank_count - std::min(g_stop.user_mode_vblank, g_runtime_vblank_count) >= 2;
}

void runtime_restart_privileged_frame_count() { g_stop.user_mode_vblank = g_runtime_vblank_count; }

bool runtime_present_hook_installed() { return static_cast<bool>(g_runtime_host_hooks.present); }

void runtime_set_run_end_frame(uint64_t frame) {
  g_stop.run_end_frame = frame;
  g_stop.kept_end = KeptRunEnd{};
  g_runtime_run_end_due = g_stop_request.load(std::memory_order_relaxed) != 0 ||
                          (frame != kRuntimeNoRunEnd && g_runtime_ppu && g_runtime_ppu->frame_counter >= frame);
}

void runtime_note_frame_wrap(uint64_t frame_counter) {
  if (frame_counter >= g_stop.run_end_frame) g_runtime_run_end_due = true;
}

void runtime_reset_frame_stop() {
  g_stop.reset();
  g_stop_request = 0;
  g_runtime_run_end_due = false;
}

void runtime_request_stop(uint32_t why) {
  g_stop_request.fetch_or(why & (kRuntimeStopStep | kRuntimeStopRun), std::memory_order_relaxed);
  g_runtime_run_end_due.store(true, std::memory_order_relaxed);
}

bool runtime_stop_run_requested() { return (g_stop_request.load(std::memory_order_relaxed) & kRuntimeStopRun) != 0; }

bool runtime_run_ends() {
  return g_stop.sticky_unwind || runtime_stop_run_requested() ||
         (g_stop.run_end_frame != kRuntimeNoRunEnd && g_runtime_ppu &&
          g_runtime_ppu->frame_counter >= g_stop.run_end_frame);
}

bool runtime_finish_step() {
  const uint32_t asked = g_stop_request.load(std::memory_order_relaxed);
  if (asked & kRuntimeStopRun) return true;
  if ((asked & kRuntimeStopStep) || g_stop.step_unwind) {
    g_stop_request.fetch_and(~kRuntimeStopStep, std::memory_order_relaxed);
    g_stop.step_unwind = false;
    runtime_restore_run_end_state();
    runtime_call_frames_left();
    g_runtime_run_end_due = g_stop.sticky_unwind || (g_stop.run_end_frame != kRuntimeNoRunEnd && g_runtime_ppu &&
                                                     g_runtime_ppu->frame_counter >= g_stop.run_end_frame);
  }
  return g_stop.sticky_unwind;
}

bool runtime_run_end_reached() {
  // The present-in-place hook ended the run (the window closed, its frame
  // bound): code that never comes back to the run loop unwinds as at the end
  // of a bounded run.
  if (g_stop.sticky_unwind || g_stop.step_unwind) return true;
  if (const uint32_t asked = g_stop_request.load(std::memory_order_relaxed)) {
    (asked & kRuntimeStopRun ? g_stop.sticky_unwind : g_stop.step_unwind) = true;
    return true;
  }
  if (g_stop.run_end_frame == kRuntimeNoRunEnd || !g_runtime_ppu || g_runtime_ppu->frame_counter < g_stop.run_end_frame)
    return false;
  g_stop.sticky_unwind = true;
  return true;
}

void runtime_keep_run_end_state() {
  if (g_stop.kept_end.kept) return;  // the innermost handler saw the end first
  g_stop.kept_end.kept = true;
  g_stop.kept_end.cpu = g_cpu;
}

bool runtime_restore_run_end_state() {
  if (!g_stop.kept_end.kept) return false;
  g_cpu = g_stop.kept_end.cpu;
  g_stop.kept_end = KeptRunEnd{};
  if (g_runtime_bus) g_runtime_bus->bios_readable = g_cpu.R[15] <= 0x3FFF;
  return true;
}

bool runtime_break_may_act() {
  const gba::GbaBus* bus = g_runtime_bus;
  return g_runtime_slice_mode || g_stop.sticky_unwind || g_stop.step_unwind || g_runtime_run_end_due ||
         g_runtime_force_interp_predicate || g_cpu.R[15] <= 0x3FFF || (bus && bus->io.halted) ||
         g_runtime_vblank_count != g_runtime_present_vblank_seen || g_runtime_break_pc != 0 ||
         g_runtime_poll_every_instruction || g_runtime_irq_waiting;
}

namespace {
// Whether the last I/O read lay within VCOUNT (its bytes 0x04000006-7).
bool last_read_is_vcount_alone() {
  constexpr uint32_t kVcount = 0x04000006, kAfterVcount = 0x04000008;
  return g_runtime_last_io_addr >= kVcount && g_runtime_last_io_addr + g_runtime_last_io_size <= kAfterVcount;
}
}  // namespace

// Native code polls before every instruction; the interpreter bridge skips
// the poll on the same test.
uint8_t runtime_should_yield() { return runtime_break_may_act() ? uint8_t(runtime_break()) : 0; }

bool runtime_last_read_polls_picture_position(uint32_t pc) {
  constexpr uint32_t kDispstat = 0x04000004, kAfterVcount = 0x04000008;
  return g_runtime_last_io_pc == pc && g_runtime_last_io_size != 0 && g_runtime_last_io_addr < kAfterVcount &&
         g_runtime_last_io_addr + g_runtime_last_io_size > kDispstat;
}

bool runtime_last_read_holds_until_an_event(uint32_t pc) {
  constexpr uint32_t kKeyinput = 0x04000130, kAfterKeyinput = 0x04000132;
  if (runtime_last_read_polls_picture_position(pc)) return true;
  return g_runtime_last_io_pc == pc && g_runtime_last_io_size != 0 && g_runtime_last_io_addr >= kKeyinput &&
         g_runtime_last_io_addr + g_runtime_last_io_size <= kAfterKeyinput;
}

void runtime_idle_backedge(uint32_t target) {
  if (g_runtime_slice_mode || !g_idle_elision || g_runtime_shadow_tick) return;
  const uint64_t clock = g_runtime_cycles;
  const uint64_t activity = g_runtime_activity;
  IdleState& idle = idle_state();
  RuntimeIdleSite& site = idle.site_at(target);
  // The buffer worked out to the clock (as its next access would), so that
  // one that filled or stopped meanwhile is seen at rest.
  g_runtime_waits.buffer_advance(clock);

  const bool vcount_spin = platform::switches().vcount_spin_elision;
  bool polled = false, picture = false, one_read = false;
  bool measure = true;
  if (vcount_spin && runtime_last_read_holds_until_an_event(target)) {
    if (!site.snapshot_valid)
      measure = false;
    else {
      polled = true;
      picture = runtime_last_read_polls_picture_position(target);
      one_read = site.activity + 1 == activity;
    }
  }
  if (measure && (!site.snapshot_valid || site.cpsr != g_cpu.cpsr)) measure = false;
  uint64_t period = 0;
  if (measure) {
    const gba::CartridgePrefetch& b = g_runtime_waits.buffer;
    // A buffer that is not fetching stays as it is however long the loop
    // runs; one that is must be as far into its fetch.
    bool same = site.buffer.head == b.head && site.buffer.bus_next == b.bus_next && site.buffer.count == b.count &&
                site.buffer.left == b.left && site.buffer.running == b.running &&
                site.buffer.after_store == b.after_store && (b.left == 0 || site.buffer.clock == clock - b.clock);
    // R0-R14 as one block: compared and kept at every pass a loop makes.
    same = same && std::memcmp(site.regs, g_cpu.R, sizeof site.regs) == 0;
    period = clock - site.clock;
    if (!same || (site.activity != activity && !(polled && one_read)) || period == 0) measure = false;
  }
  if (measure) {
    if (site.period_valid && site.period == period) {
      site.repeats += 1;
      // A loop that polls VCOUNT or DISPSTAT sees them change at every
      // picture unit phase, not only at those the machine stops at; its
      // read in this pass lay within the last period. One that polls
      // KEYINPUT sees it change at a frame boundary, which is an event.
      // The passes write nothing: lines need not be drawn at their moment
      // (a poll of the picture unit sees its next phase first anyway).
      const bool line_only = picture && last_read_is_vcount_alone();
      const int64_t phase = picture ? runtime_cycles_to_ppu_phase(period, line_only) : INT64_MAX;
      int64_t next = phase;
      if (next > g_runtime_next_event) next = std::min(next, runtime_quiet_next_event());
      if (site.repeats > 0 && next > 0 && period < uint64_t(next)) {
        uint64_t n = (uint64_t(next) - 1) / period;
        // A poll that would stay at rest through the phases ahead sleeps
        // through them too, its register left as the last pass read it.
        PicturePollRest rest;
        if (picture && next == phase &&
            runtime_picture_poll_rest(target, period, phase, runtime_quiet_next_event(), line_only, rest)) {
          n = rest.passes;
          g_cpu.R[rest.reg] = rest.value;
        }
        const uint64_t skip = n * period;
        ++idle.skip_ops;
        idle.skipped_iterations += n;
        idle.skipped_cycles += skip;
        g_runtime_cycles += skip;
        // The buffer as after those passes: as it was, so much later.
        g_runtime_waits.buffer.clock += skip;
        g_runtime_pending_cycles += skip;
        g_runtime_next_event -= int64_t(skip);
        if (polled) ++idle.vcount_elisions;
      }
    } else {
      site.period = period;
      site.period_valid = 1;
      site.repeats = 0;
    }
  } else {
    // A poll whose read saw a new value (a phase of the picture unit, a
    // key) keeps its period: the next pass that leaves everything as this
    // one did is the loop at rest again, and is skipped (two passes a
    // phase, not three).
    if (!polled) site.period_valid = 0;
    site.repeats = 0;
  }
  std::memcpy(site.regs, g_cpu.R, sizeof site.regs);
  site.cpsr = g_cpu.cpsr;
  site.buffer = g_runtime_waits.buffer;
  site.buffer.clock = g_runtime_cycles - g_runtime_waits.buffer.clock;
  site.clock = g_runtime_cycles;
  site.activity = g_runtime_activity;
  site.snapshot_valid = 1;
}

void runtime_set_present_in_place_hook(RuntimePresentHook hook) {
  g_runtime_host_hooks.present = std::move(hook);
  g_stop.sticky_unwind = false;
  g_stop.yield_request = false;
}

void runtime_request_present_yield() {
  if (g_stop.in_present) g_stop.yield_request = true;
}

void runtime_set_host_pump_hook(RuntimeHostHook hook) { g_runtime_host_hooks.host_pump = std::move(hook); }
void runtime_set_frame_start_hook(RuntimeHostHook hook) { g_runtime_host_hooks.frame_start = std::move(hook); }
void runtime_set_vblank_hook(RuntimeHostHook hook) { g_runtime_host_hooks.vblank = std::move(hook); }

void runtime_mark_host_stack_base() {
  g_stack_base = stack_position();
  // What the thread's stack still holds below the mark, less a reserve for
  // the host work (present, reports) that runs on top of guest code.
  constexpr size_t kReserve = 512 * 1024;
  g_stack_limit = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &low, &size) == 0 && low) {
    const uintptr_t bottom = reinterpret_cast<uintptr_t>(low);
    if (g_stack_base > bottom + 2 * kReserve) g_stack_limit = g_stack_base - bottom - kReserve;
  }
  pthread_attr_destroy(&attr);
}

void runtime_check_host_stack(const char* what) {
  if (g_stack_limit == 0) return;
  const size_t used = runtime_host_stack_used();
  if (used < g_stack_limit) [[likely]]
    return;
  runtime_fatal(platform::runtime_core_log,
                "guest nesting used the host stack up (%zu of %zu bytes) at %s, pc=0x%08X cpsr=0x%08X irq_depth=%u "
                "call_depth=%u\n",
                used, g_stack_limit, what, g_cpu.R[15], g_cpu.cpsr, runtime_irq_depth(), runtime_call_depth());
}

bool runtime_host_stack_deep() { return g_stack_limit != 0 && runtime_host_stack_used() >= g_stack_limit / 2; }

size_t runtime_host_stack_used() {
  const uintptr_t here = stack_position();
  if (!g_stack_base || here >= g_stack_base) return 0;
  return size_t(g_stack_base - here);
}

uint32_t runtime_present_call_depth_limit() { return platform::switches().present_in_place_call_depth; }

size_t runtime_present_stack_budget() { return size_t(platform::switches().present_in_place_stack_kb) * 1024; }

RuntimeIdleCounters runtime_idle_counters() {
  const IdleState& idle = idle_state();
  return {idle.skip_ops, idle.skipped_iterations, idle.skipped_cycles, idle.vcount_elisions, idle.sites.size()};
}

void runtime_set_idle_elision(bool on) { g_idle_elision = on; }

void runtime_idle_reset_sites() {
  idle_state().forget_sites();
  idle_state().vcount_elisions = 0;
}

void runtime_reset_idle_state() { idle_state().reset(); }

uint64_t runtime_present_depth_unwinds() { return idle_state().depth_unwinds; }
uint64_t runtime_present_stack_unwinds() { return idle_state().stack_unwinds; }
