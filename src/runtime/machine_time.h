// Machine-time advance: the one place where time moves for the sound unit,
// the timers, the serial port and the picture unit.
#pragma once

#include <cstdint>

#include "machine/io.h"
#include "runtime/banked_registers.h"
#include "runtime/break_poll.h"
#include "runtime/cpu_state.h"
#include "runtime/memory_interface.h"
#include "runtime/time_base.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

// True while gba_advance_cycles runs (nested calls restore the old value).
extern bool g_machine_advancing;
// 1 when the last interrupt entry woke the CPU from HALT, else 0.
extern uint32_t g_runtime_woke_from_halt;
// Guest cycles counted for the host pump at device events (wraps).
extern uint32_t g_host_pump_ticks;
// Line-render timing, switched on at start-up by the phase profile switch.
extern bool g_scanline_profile;
extern uint64_t g_scanline_render_count;
extern uint64_t g_scanline_render_ns;

// True while the cycle probe window (VELMORANT_CYC_LO/HI) is set.
extern const bool g_cycle_probe_on;

// Runs every device of the bus and the picture unit for exactly n cycles.
void gba_advance_cycles(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t n);
// Cycles from the devices' own time to the nearest event the machine must
// stop at (a picture unit phase, a timer overflow that is acted on, a serial
// transfer's end, a sound slot that reads guest memory); never 0.
uint32_t runtime_device_horizon();
// Cycles from the clock to the nearest event the machine must stop at
// while the CPU writes nothing (the passes of a wait loop that changes
// registers alone): the next event, or a later one where that is only a
// visible line drawn at its HBlank in case the CPU writes what it reads
// (while it writes nothing the line may be drawn later, as for a halted
// CPU: the step that passes it draws it from the same memory).
int64_t runtime_quiet_next_event();
// Cycles from the clock to the picture unit's next HBlank or line end, where
// VCOUNT and DISPSTAT change, whether or not the machine stops there; 0 when
// the phase the clock is in began fewer than `since` cycles ago. With
// `line_only` (a read of VCOUNT alone) only line ends count.
int64_t runtime_cycles_to_ppu_phase(uint64_t since, bool line_only);
// Moves the clock of a halted CPU towards its next device event, at most
// `budget` cycles; returns the cycles moved.
uint32_t runtime_halted_wait(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t budget);
// The full-machine branch of runtime_tick: moves the clock, runs the devices
// when the nearest event is due and takes interrupts that became due.
void runtime_advance_cycles(uint32_t n);
// runtime_advance_cycles for an instruction whose last `internal` cycles of
// the n are internal ones, in which the CPU does not use the bus, after a
// bus access of `access` cycles (0: not known): a DMA the devices start in
// either overlaps what is left of the internal cycles.
void runtime_advance_cycles_internal(uint32_t n, uint32_t internal, uint32_t access);
// Whether ticks may move the clock alone (as long as the next device event is
// not due): no slice or shadow run, no cycle probe, a bound machine (`io` is
// its I/O block), no DMA stall, and no enabled interrupt requested that the
// CPU could take (the host pump runs at device events, which every tick path
// reaches). A request the CPU cannot take (its I bit set with no MSR's change
// of it pending, or IME off, the CPU running) is nothing to a tick, as in an
// interrupt's handler until it acknowledges the request; whatever may let it
// through (an MSR, an exception return, a write to IME) is a step of its own
// in the interpreter and a call into the runtime from native code, after
// which this is asked again.
inline bool runtime_clock_only_ticks(const gba::GbaBus* bus, const gba::GbaIo& io) {
  if (g_runtime_slice_mode || g_runtime_shadow_tick || g_cycle_probe_on || !g_runtime_ppu || !bus ||
      io.dma_stall_cycles)
    return false;
  if ((io.ie() & io.if_flags()) == 0) return true;
  return !io.halted && g_runtime_msr_mask_latch.state == RuntimeMsrMaskLatch::kNone &&
         ((g_cpu.cpsr & CPSR_I_BIT) != 0 || !(io.ime() & 1));
}
// The clock moved by n cycles alone, as runtime_tick moves it while
// runtime_clock_only_ticks holds and the next device event is not due.
inline void runtime_move_clock_inline(uint32_t n) {
  g_runtime_cycles += n;
  g_runtime_pending_cycles += n;
  g_runtime_next_event -= n;
}
// runtime_tick(n) for interpreted code: when the devices' next event is not
// due within n and runtime_clock_only_ticks holds, the clock moves here, as
// runtime_tick would move it; otherwise runtime_tick runs.
// `internal` and `access`: as for runtime_tick_internal.
inline void runtime_tick_interpreted(gba::GbaBus* bus, const gba::GbaIo& io, uint32_t n, uint32_t internal = 0,
                                     uint32_t access = 0) {
  if (!runtime_clock_only_ticks(bus, io) || g_runtime_next_event <= int64_t(n)) {
    if (internal != 0)
      runtime_tick_internal(n, internal, access);
    else
      runtime_tick(n);
    return;
  }
  runtime_move_clock_inline(n);
}

// Charges the DMA stall cycles collected by the I/O block.
void runtime_flush_stall_cycles();
// Takes a standing request at the boundary reached now, as a tick's end
// would: for an exception return whose tick came before the status word
// it restores.
void runtime_take_irq_at_boundary();
// Pays a DMA stall that the end of a run or step stopped, before any guest
// code runs; false when the run or step ends inside it again.
bool runtime_resume_dma_stall();
// Counts k guest cycles for the host pump; calls the host pump when the count
// passes a multiple of 16,384 (about a millisecond of guest time), at most
// every 8 ms.
void gba_host_pump_tick(uint32_t k);
