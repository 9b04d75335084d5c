// Machine-time advance. runtime_advance_cycles adds each charge to the clock
// and counts down to the nearest device event; only then do the devices run,
// for all pending cycles at once, in steps bounded by their next events.
#include "runtime/machine_time.h"

#include "runtime/banked_registers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "audio/apu.h"
#include "machine/bus.h"
#include "machine/io.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "runtime/break_poll.h"
#include "runtime/cpu_state.h"
#include "runtime/exceptions.h"
#include "runtime/time_base.h"
#include "video/ppu.h"

bool g_machine_advancing = false;
uint32_t g_runtime_woke_from_halt = 0;
uint32_t g_host_pump_ticks = 0;
bool g_scanline_profile = false;
uint64_t g_scanline_render_count = 0;
uint64_t g_scanline_render_ns = 0;

namespace {

constexpr uint32_t kHaltWakeCycles = 7;
constexpr uint32_t kWokenIrqExtraCycles = 2;
// Cycles a CPU that a DMA transfer held takes after the transfer to finish
// the access it was held in; an interrupt taken where the stall ends comes
// after them (fifo_dma_fifo_3 and _6: four cycles from a refill's end to
// the vector, the entry's two among them).
constexpr uint32_t kStallResumeCycles = 2;
constexpr uint32_t kFrameCycles = 280896;
constexpr uint64_t kHostPumpMinNs = 8'000'000;

struct CycleProbeWindow {
  int64_t low = 0;
  int64_t high = 0;
};

// Read once, at start-up, so that the per-tick test is one load.
const CycleProbeWindow g_probe_window{platform::switches().cyc_lo, platform::switches().cyc_hi};

}  // namespace

const bool g_cycle_probe_on = g_probe_window.high != 0;

namespace {

[[gnu::noinline]] void print_probe(const char* event, uint32_t added, uint64_t before, uint64_t after) {
  int64_t clk = static_cast<int64_t>(g_runtime_cycles);
  if (clk < g_probe_window.low || clk > g_probe_window.high) return;
  platform::cycle_probe_log.err("%-12s [%s] +%u  clk=%llu->%llu  pc=%08x cpsr=%08x\n", event,
                                g_runtime_cycle_source ? g_runtime_cycle_source : "gen", added,
                                static_cast<unsigned long long>(before), static_cast<unsigned long long>(after),
                                g_cpu.R[15], g_cpu.cpsr);
}

inline void probe(const char* event, uint32_t added, uint64_t before, uint64_t after) {
  if (g_probe_window.high != 0) print_probe(event, added, before, after);
}

// Whether visible lines may be drawn after their HBlank, by the step that
// passes it: their picture does not depend on the memory (the display is
// blanked, or lines are not drawn at all) or nothing can write the memory
// before the step ends (the CPU is halted: only an interrupt, at a stop,
// wakes it, and every line the step passed is drawn before it runs), nothing
// else happens at the HBlank (its interrupt makes it a stop anyway; no
// HBlank DMA is armed) and nothing wants each line at its moment (a line
// observer, a high-resolution frame, margins). What a line reads from the
// registers cannot change unseen: every register write brings the devices
// up to date first.
// `quiet`: the CPU writes nothing until the step ends, as a halted one.
inline bool lines_drawn_late(const gba::GbaBus* bus, const gba::GbaPpu* ppu, bool quiet = false) {
  const uint8_t* regs = bus->io.regs;
  if (!(regs[gba::io_reg::kDispcnt] & 0x80) && ppu->rendering_enabled && !bus->io.halted && !quiet) return false;
  if (ppu->hd_frame || ppu->line_observer || ppu->margin_left || ppu->margin_right || ppu->margin_top ||
      ppu->margin_bottom) {
    return false;
  }
  return !bus->io.timed_dma_armed(2);
}

// Cycles to the nearest event the machine must stop at; never 0. Picture
// unit phases that nothing acts on are not ones, nor is the sound unit's
// time base unless its slots read guest memory: they run inside the step
// that covers them.
// `late` is lines_drawn_late.
inline uint32_t device_horizon(gba::GbaBus* bus, gba::GbaPpu* ppu, bool late) {
  const gba::GbaIo& io = bus->io;
  uint32_t h = ppu->cycles_to_next_stop(io.dispstat(), !late);
  uint32_t t = io.cycles_to_seen_timer_event();
  if (t < h) h = t;
  if (bus->apu.needs_event_stops()) {
    uint32_t a = bus->apu.cycles_to_next_event();
    if (a < h) h = a;
  }
  uint32_t s = io.cycles_to_serial_event();
  if (s < h) h = s;
  return h ? h : 1;
}

inline uint32_t device_horizon(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  return device_horizon(bus, ppu, lines_drawn_late(bus, ppu));
}

struct AdvancingScope {
  bool old = g_machine_advancing;
  AdvancingScope() { g_machine_advancing = true; }
  ~AdvancingScope() { g_machine_advancing = old; }
};

// Moves every device by `step` cycles, which end at or before the nearest
// event; returns the picture unit's event flags.
inline uint32_t step_devices(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t step) {
  gba::GbaIo& io = bus->io;
  io.device_cycles += step;
  bus->apu.advance(step);
  io.advance_timers(step);
  if (io.serial_device || io.serial_active) io.advance_serial(step);
  return ppu->advance(step, io.dispstat() >> 8);
}

[[gnu::always_inline]] inline void draw_line(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t line) {
  gba::GbaIo& io = bus->io;
  uint64_t t0 = g_scanline_profile ? platform::monotonic_ns() : 0;
  ppu->render_scanline(line, io.reg16(gba::io_reg::kDispcnt), io.regs, bus->vram, bus->oam, bus->palette);
  if (g_scanline_profile) {
    ++g_scanline_render_count;
    g_scanline_render_ns += platform::monotonic_ns() - t0;
  }
}

// Draws, in order, the visible lines whose HBlank lies in the `step` cycles
// after frame position `from` (a step never passes the frame's end).
void draw_passed_lines(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t from, uint32_t step) {
  constexpr uint32_t kLine = gba::kPpuDotsPerLine * gba::kPpuCyclesPerDot;
  constexpr uint32_t kHBlank = gba::kPpuHBlankDot * gba::kPpuCyclesPerDot;
  const uint32_t to = from + step;
  if (to < kHBlank) return;
  const uint32_t first = from < kHBlank ? 0 : (from - kHBlank) / kLine + 1;
  const uint32_t last = std::min((to - kHBlank) / kLine, gba::kPpuVisibleLines - 1);
  if (first > last) return;
  // A blanked picture's lines are a fill and a step of the latches, done for
  // the run at once (the profile counts lines one by one).
  if (!g_scanline_profile && ppu->render_blank_lines(first, last, bus->io.reg16(gba::io_reg::kDispcnt), bus->io.regs)) {
    return;
  }
  // So are the lines of a shown picture, which see one memory.
  if (!g_scanline_profile) {
    ppu->render_scanlines(first, last, bus->io.reg16(gba::io_reg::kDispcnt), bus->io.regs, bus->vram, bus->oam,
                          bus->palette);
    return;
  }
  for (uint32_t line = first; line <= last; ++line) draw_line(bus, ppu, line);
}

inline uint32_t frame_position(const gba::GbaPpu& ppu) {
  return (ppu.line * gba::kPpuDotsPerLine + ppu.dot) * gba::kPpuCyclesPerDot + ppu.leftover_cycles;
}

// What the picture unit's events start: the line render and HBlank DMA, the
// frame's end, the frame hooks and the interrupts. `lines_drawn`: the step
// has drawn its lines already.
void run_ppu_events(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t flags, bool lines_drawn) {
  gba::GbaIo& io = bus->io;
  uint16_t ds = io.dispstat();
  bool hblank = (flags & 0x0000FF00u) != 0;
  bool vblank = (flags & 0x000000FFu) != 0;
  bool vmatch = (flags & 0x00FF0000u) != 0;
  bool wrap = (flags & 0xFF000000u) != 0;

  if (hblank && ppu->vcount <= 159 && !lines_drawn) {
    draw_line(bus, ppu, ppu->vcount);
    io.run_timed_dma(2);
  }
  if (vblank) {
    ppu->finish_frame();
    ++g_runtime_vblank_count;
    // Each frame may pump the host's events, however few ticks it took (a
    // DMA storm's ticks are long): a closed window is seen within a frame.
    if (g_runtime_host_hooks.host_pump) gba_host_pump_tick(0x4000);
    io.run_timed_dma(1);
    if (!runtime_slice_mode_on()) {
      if (g_runtime_host_hooks.vblank) g_runtime_host_hooks.vblank();
      if (!runtime_slice_mode_on() && wrap && g_runtime_host_hooks.frame_start) {
        g_runtime_host_hooks.frame_start();
      }
    }
    if (ds & 0x0008) io.request_irq(gba::kIrqVBlank);
    if (hblank && (ds & 0x0010)) io.request_irq(gba::kIrqHBlank);
  } else {
    if (!runtime_slice_mode_on() && wrap && g_runtime_host_hooks.frame_start) {
      g_runtime_host_hooks.frame_start();
    }
    if (hblank && (ds & 0x0010)) io.request_irq(gba::kIrqHBlank);
  }
  if (vmatch && (ds & 0x0020)) io.request_irq(gba::kIrqVCount);
  if (wrap) runtime_note_frame_wrap(ppu->frame_counter);
}

// Runs every device for exactly n cycles, in steps that end at their events.
// Returns the cycles from the end to the nearest event when no event fell
// on the end (nothing acted since that was worked out), else 0.
// `horizon`, when not 0, is device_horizon as the caller has just worked it
// out for the devices as they stand.
uint32_t run_devices(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t n, uint32_t horizon = 0) {
  AdvancingScope scope;
  ++g_runtime_activity;
  if (!bus || !ppu) return 0;
  for (;;) {
    // A run or step that is to end (its bound's frame wrapped, a stop was
    // asked for) stops the devices where they are, so that DMA which starves
    // the CPU (its cycles owed faster than they pass) cannot carry the run
    // past its end: the cycles left stay pending, as the clock's lag.
    if (g_runtime_run_end_due) [[unlikely]] {
      g_runtime_pending_cycles += n;
      return 0;
    }
    const bool late = lines_drawn_late(bus, ppu);
    const uint32_t h = horizon ? horizon : device_horizon(bus, ppu, late);
    horizon = 0;
    const uint32_t step = n < h ? n : h;
    // Only the phase the step ends on acts; those it passed had nothing to
    // act on, or they would have ended it (but for lines drawn late, which
    // are drawn here). One that falls on the end of a shorter step is run
    // too, though it acts on nothing either.
    if (step != 0) {
      const uint32_t from = late ? frame_position(*ppu) : 0;
      bus->io.cpu_tail.after_step = n - step;
      const uint32_t passed = step_devices(bus, ppu, step);
      if (passed != 0) {
        if (late && (passed & gba::kPpuEventHBlank)) draw_passed_lines(bus, ppu, from, step);
        const uint32_t flags = ppu->phase_flags(bus->io.dispstat() >> 8);
        if (flags) {
          run_ppu_events(bus, ppu, flags, late);
          if (step == n) return 0;
          // A charge that still owes more than a frame at a frame's end (DMA
          // owed faster than time passes) ends the run loop's step there, so
          // that steps and requests are served a frame at a time.
          if ((flags & 0xFF000000u) && n - step > kFrameCycles) runtime_request_stop(kRuntimeStopStep);
        }
      }
    }
    if (step == n) return h - n;
    n -= h;
  }
}

// The countdown is measured from the clock, while the devices lag it by the
// pending cycles; the next event is due once those have been made up too.
// `horizon` is what run_devices returned, or 0 to work it out here.
void refresh_horizon(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t horizon = 0) {
  if (horizon == 0) horizon = device_horizon(bus, ppu);
  g_runtime_next_event = int64_t(horizon) - static_cast<int64_t>(g_runtime_pending_cycles);
}

// Runs the devices for the pending cycles and returns what run_devices
// returned for the last of them. The count is taken and zeroed before the
// devices run, so cycles that a callback defers meanwhile stay pending for
// the next expiry: none is lost or run twice.
// `known` is passed on to run_devices for the first chunk.
uint32_t run_pending(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t known = 0) {
  uint64_t pending = g_runtime_pending_cycles;
  g_runtime_pending_cycles = 0;
  uint32_t horizon = 0;
  while (pending != 0) {
    uint32_t chunk = pending > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(pending);
    horizon = run_devices(bus, ppu, chunk, known);
    known = 0;
    pending -= chunk;
  }
  return horizon;
}

// The clock's share of a stall: the CPU waits s cycles, from device time
// `from`, where its interrupt synchroniser stands still.
void count_stall(gba::GbaIo& io, uint64_t from, uint32_t s) {
  const uint64_t before = g_runtime_cycles;
  probe("dma_steal", s, before, before + s);
  g_runtime_cycles += s;
  io.hold_irq_sync(from, s);
}

// Runs the devices through s stall cycles with the clock, as time the CPU
// waits; returns what run_devices returned. A run or step that is to end
// stops the devices where they are: the clock stays with them, and the
// cycles not run are owed again (dma_stall_cycles), to be paid before the
// guest's next instruction.
uint32_t run_stall(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t s) {
  const uint64_t lag = g_runtime_pending_cycles;
  count_stall(bus->io, bus->io.device_cycles + lag, s);
  const uint32_t horizon = run_devices(bus, ppu, s);
  if (g_runtime_run_end_due && g_runtime_pending_cycles > lag) [[unlikely]] {
    const uint64_t left = std::min<uint64_t>(g_runtime_pending_cycles - lag, s);
    g_runtime_cycles -= left;
    g_runtime_pending_cycles -= left;
    bus->io.dma_stall_cycles += uint32_t(left);
  }
  return horizon;
}

[[gnu::noinline]] void charge_stall(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t s) {
  if (g_machine_advancing) {
    // Caused from inside the advance: the devices catch up at the next expiry
    // (the stall follows the rest of the advance).
    count_stall(bus->io, bus->io.device_cycles + bus->io.cpu_tail.after_step + g_runtime_pending_cycles, s);
    g_runtime_next_event -= s;
    g_runtime_pending_cycles += s;
    g_runtime_stall_end = g_runtime_cycles;
    return;
  }
  run_pending(bus, ppu);
  uint32_t horizon = run_stall(bus, ppu, s);
  // DMA that the devices start during the stall holds the CPU too: the
  // stall goes on until none is owed, so that no engine runs an instruction
  // (or a block) inside it, or until the run or step is to end.
  while (bus->io.dma_stall_cycles != 0 && !g_runtime_run_end_due) {
    s = bus->io.dma_stall_cycles;
    bus->io.dma_stall_cycles = 0;
    horizon = run_stall(bus, ppu, s);
  }
  g_runtime_stall_end = g_runtime_cycles;
  refresh_horizon(bus, ppu, horizon);
}

inline void charge_stall_cycles(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  uint32_t s = bus->io.dma_stall_cycles;
  if (s == 0) return;
  bus->io.dma_stall_cycles = 0;
  charge_stall(bus, ppu, s);
}

}  // namespace

void gba_advance_cycles(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t n) { run_devices(bus, ppu, n); }

int64_t runtime_cycles_to_ppu_phase(uint64_t since, bool line_only) {
  const gba::GbaPpu* ppu = g_runtime_ppu;
  if (!ppu) return g_runtime_next_event;
  // Where a read at the clock sees the unit: its own position moved on by
  // the cycles it lags, as the live registers are (the lag may pass any
  // number of phases while the machine need not stop at them).
  constexpr uint32_t kLine = gba::kPpuDotsPerLine * gba::kPpuCyclesPerDot;
  constexpr uint32_t kHBlank = gba::kPpuHBlankDot * gba::kPpuCyclesPerDot;
  const uint64_t at =
      (uint64_t(ppu->dot) * gba::kPpuCyclesPerDot + ppu->leftover_cycles + g_runtime_pending_cycles) % kLine;
  // VCOUNT alone changes only where a line begins.
  const uint64_t start = at < kHBlank || line_only ? 0 : kHBlank;
  // A read in the last `since` cycles may have seen the phase before.
  if (at - start < since) return 0;
  return int64_t((at < kHBlank && !line_only ? kHBlank : kLine) - at);
}

int64_t runtime_quiet_next_event() {
  gba::GbaBus* bus = g_runtime_bus;
  gba::GbaPpu* ppu = g_runtime_ppu;
  if (!bus || !ppu) return g_runtime_next_event;
  // Only where lines are drawn at their moment because the CPU might write
  // what they read, and the devices alone set the next event (no
  // interrupt's synchroniser, budget or slice end brought it nearer).
  if (lines_drawn_late(bus, ppu) || !lines_drawn_late(bus, ppu, true)) return g_runtime_next_event;
  const int64_t pending = int64_t(g_runtime_pending_cycles);
  if (g_runtime_next_event != int64_t(device_horizon(bus, ppu, false)) - pending) return g_runtime_next_event;
  return int64_t(device_horizon(bus, ppu, true)) - pending;
}

uint32_t runtime_device_horizon() {
  gba::GbaBus* bus = g_runtime_bus;
  gba::GbaPpu* ppu = g_runtime_ppu;
  return bus && ppu ? device_horizon(bus, ppu) : 1;
}

namespace {

void advance_clock(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t n, uint32_t known, uint32_t internal = 0,
                   uint32_t access = 0);

// Cycles to the next event of any device, whether or not it is acted on.
uint32_t any_device_event(const gba::GbaBus& bus, const gba::GbaPpu& ppu, bool with_serial) {
  uint32_t next = ppu.cycles_to_next_event();
  next = std::min(next, bus.io.cycles_to_timer_event());
  next = std::min(next, gba_apu_cycles_to_next_event(&bus.apu));
  if (with_serial) next = std::min(next, bus.io.cycles_to_serial_event());
  return next == 0 || next == 0xFFFFFFFFu ? 1 : next;
}

}  // namespace

uint32_t runtime_halted_wait(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t budget) {
  // A halted CPU waits from one device event to the next, measured from the
  // devices' own time. The devices are run at every event of any device, so
  // that the waits (and the wake-up cycle) stay those of a machine that
  // stops at each of them, while the clock itself moves in one tick to the
  // next event that is acted on.
  const bool exact = bus == g_runtime_bus && ppu == g_runtime_ppu && runtime_full_machine_mode() && !g_cycle_probe_on;
  if (exact && g_runtime_pending_cycles != 0 && g_runtime_pending_cycles >= any_device_event(*bus, *ppu, true)) {
    runtime_catch_up_devices();
  }
  if (exact && g_runtime_pending_cycles == 0 && (bus->io.ie() & bus->io.if_flags()) == 0) {
    const uint32_t h = device_horizon(bus, ppu);
    if (h <= budget) {
      // The devices are caught up: due exactly at the tick's end, which is
      // runtime_tick(h) with the horizon already known.
      g_runtime_next_event = h;
      advance_clock(bus, ppu, h, h);
      return h;
    }
  }
  // The serial unit's end is an event too: its interrupt may be the one
  // that wakes the CPU. The event is that far ahead of the devices, which
  // lag the clock by the pending cycles: the clock reaches it that much
  // sooner (a tick of the whole distance would wake the CPU late).
  const uint32_t event = any_device_event(*bus, *ppu, true);
  const uint32_t ahead = exact && g_runtime_pending_cycles < event ? event - uint32_t(g_runtime_pending_cycles) : event;
  uint32_t next = std::min(ahead, budget);
  const bool reaches_event = exact && uint64_t(next) + g_runtime_pending_cycles >= event;
  runtime_tick(next);
  if (reaches_event) runtime_catch_up_devices();
  return next;
}

namespace {

// Whether the tick that just ended is between the two halves of a Thumb BL:
// the CPU takes no interrupt there (the handheld's BL_IRQ cartridge: one due
// at the first half's end is taken after the second, the call made).
// Only code in memory that reads without side effects is looked at: work RAM
// and the cartridge image.
bool between_bl_halves(const gba::GbaBus* bus) {
  if (!(g_cpu.cpsr & CPSR_T_BIT)) return false;
  const uint32_t at = g_cpu.R[15] - 2;
  const uint32_t region = at >> 24;
  const uint8_t* p = nullptr;
  if (region - 8u < 6u && !bus->page_mapper.enabled) {
    const uint32_t offset = at & 0x1FFFFFF;
    if (bus->rom && uint64_t(offset) + 4 <= bus->rom_size) p = bus->rom + offset;
  } else if (region == 2 || region == 3 || region - 8u < 6u) {
    p = bus->host_pointer(at, 4);
  }
  if (!p) return false;
  const uint32_t first = uint32_t(p[0] | p[1] << 8), second = uint32_t(p[2] | p[3] << 8);
  return (first & 0xF800) == 0xF000 && (second & 0xF800) == 0xF800;
}

// Whether the CPU takes the standing request at this boundary: it has
// passed the synchroniser and the boundary is not between a BL's halves.
// Where a DMA stall ends here, the CPU's own boundary comes after the access
// the transfer held: the request may pass by then, and `extra` is what the
// entry waits for it. A request not taken brings the next event to where
// it is due, so that every engine's next tick that reaches it comes here.
bool irq_due_at_boundary(const gba::GbaBus* bus, const gba::GbaIo& io, uint32_t& extra) {
  const uint32_t resume = g_runtime_stall_end == g_runtime_cycles ? kStallResumeCycles : 0;
  uint32_t left = io.irq_sync_left(g_runtime_pending_cycles);
  left = left > resume ? left - resume : 0;
  if (left == 0 && between_bl_halves(bus)) left = 1;
  if (left == 0) {
    extra = resume;
    return true;
  }
  if (g_runtime_next_event > int64_t(left)) g_runtime_next_event = left;
  return false;
}

// The CPU takes the standing request (unmasked, IME on) at this boundary
// where it is due. A CPU woken from HALT (`woke`) keeps the wake's own
// timing to the vector: the wake, then the four cycles it took before the
// synchroniser was modelled (these two and the entry's); no cartridge here
// measures the wake against the synchroniser.
void take_irq_if_due(const gba::GbaBus* bus, const gba::GbaIo& io, bool woke) {
  uint32_t extra = kWokenIrqExtraCycles;
  if (!woke && !irq_due_at_boundary(bus, io, extra)) return;
  if (extra) runtime_move_clock_inline(extra);
  g_runtime_woke_from_halt = woke ? 1 : 0;
  runtime_irq(g_cpu.R[15]);
}

// runtime_advance_cycles for the bound machine; `known` as for run_pending,
// `internal` and `access` as for runtime_advance_cycles_internal.
void advance_clock(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t n, uint32_t known, uint32_t internal, uint32_t access) {
  uint64_t before = g_runtime_cycles;
  probe("tick", n, before, before + n);
  g_runtime_cycles += n;
  g_runtime_pending_cycles += n;
  g_runtime_next_event -= n;
  if (g_runtime_next_event <= 0) {
    // The host pump counts guest time at device events (two a line at
    // least), not at every tick: ticks keep their inline paths in a window.
    if (g_runtime_host_hooks.host_pump) {
      gba_host_pump_tick(uint32_t(std::min<uint64_t>(g_runtime_pending_cycles, 0x4000)));
    }
    // A transfer the devices start in the instruction's closing internal
    // cycles overlaps them (GbaIo::cpu_wait_for_transfer).
    bus->io.cpu_tail.internal = internal;
    bus->io.cpu_tail.access = access;
    const uint32_t horizon = run_pending(bus, ppu, known);
    bus->io.cpu_tail.internal = 0;
    refresh_horizon(bus, ppu, horizon);
  }
  charge_stall_cycles(bus, ppu);

  gba::GbaIo& io = bus->io;
  const uint32_t masked = runtime_take_irq_mask();
  // HALT ends on any enabled request, whether or not the CPU then takes it.
  if ((io.ie() & io.if_flags()) == 0) return;
  bool woke = false;
  if (io.halted) {
    woke = true;
    io.halted = false;
    run_pending(bus, ppu);
    uint64_t clk = g_runtime_cycles;
    probe("irq_wake", kHaltWakeCycles, clk, clk + kHaltWakeCycles);
    g_runtime_cycles += kHaltWakeCycles;
    refresh_horizon(bus, ppu, run_devices(bus, ppu, kHaltWakeCycles));
  }
  if (!(io.ime() & 1) || masked) {
    if (woke) g_runtime_woke_from_halt = 1;
    return;
  }
  take_irq_if_due(bus, io, woke);
}

}  // namespace

void runtime_advance_cycles(uint32_t n) {
  gba::GbaBus* bus = g_runtime_bus;
  gba::GbaPpu* ppu = g_runtime_ppu;
  if (!bus || !ppu || n == 0) return;
  advance_clock(bus, ppu, n, 0);
}

void runtime_advance_cycles_internal(uint32_t n, uint32_t internal, uint32_t access) {
  gba::GbaBus* bus = g_runtime_bus;
  gba::GbaPpu* ppu = g_runtime_ppu;
  if (!bus || !ppu || n == 0) return;
  internal = internal < n ? internal : n;
  advance_clock(bus, ppu, n, 0, internal, access < n - internal ? access : n - internal);
}

bool runtime_resume_dma_stall() {
  gba::GbaBus* bus = g_runtime_bus;
  if (!bus || !g_runtime_ppu || bus->io.dma_stall_cycles == 0 || !runtime_full_machine_mode()) return true;
  runtime_flush_stall_cycles();
  return bus->io.dma_stall_cycles == 0;
}

void runtime_take_irq_at_boundary() {
  gba::GbaBus* bus = g_runtime_bus;
  if (!bus || !g_runtime_ppu || !runtime_full_machine_mode() || g_runtime_slice_mode) return;
  const gba::GbaIo& io = bus->io;
  if ((io.ie() & io.if_flags()) == 0 || !(io.ime() & 1) || io.halted || runtime_irq_mask()) return;
  take_irq_if_due(bus, io, false);
}

void runtime_flush_stall_cycles() {
  gba::GbaBus* bus = g_runtime_bus;
  gba::GbaPpu* ppu = g_runtime_ppu;
  if (!bus || !ppu) return;
  probe("resync", 0, g_runtime_cycles, g_runtime_cycles);
  charge_stall_cycles(bus, ppu);
  refresh_horizon(bus, ppu);
}

void gba_host_pump_tick(uint32_t k) {
  RuntimeHostHooks& hooks = g_runtime_host_hooks;
  uint32_t old = g_host_pump_ticks;
  g_host_pump_ticks = old + k;
  if (!hooks.host_pump) return;
  if (uint64_t(old & 0x3FFF) + k <= 0x3FFF) return;
  uint64_t now = platform::monotonic_ns();
  if (!hooks.pumped) {
    // The first eligible check only records the time.
    hooks.pumped = true;
    hooks.pump_ns = now;
  }
  if (now - hooks.pump_ns < kHostPumpMinNs) return;
  hooks.host_pump();
  hooks.pump_ns = now;
}
