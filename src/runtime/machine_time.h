// Machine-time advance: the one place where time moves for the sound unit,
// the timers, the serial port and the picture unit.
#pragma once

#include <cstdint>

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

// True while gba_advance_cycles runs (nested calls restore the old value).
extern bool g_machine_advancing;
// 1 when the last interrupt entry woke the CPU from HALT, else 0.
extern uint32_t g_runtime_woke_from_halt;
// runtime_tick calls counted for the host pump (wraps).
extern uint32_t g_host_pump_ticks;
// Line-render timing, switched on at start-up by the phase profile switch.
extern bool g_scanline_profile;
extern uint64_t g_scanline_render_count;
extern uint64_t g_scanline_render_ns;

// Runs every device of the bus and the picture unit for exactly n cycles.
void gba_advance_cycles(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t n);
// The full-machine branch of runtime_tick: moves the clock, runs the devices
// when the nearest event is due and takes interrupts that became due.
void runtime_advance_cycles(uint32_t n);
// Charges the DMA stall cycles collected by the I/O block.
void runtime_flush_stall_cycles();
// Counts k host pump ticks; calls the host pump at most every 16,384 ticks
// and at most every 8 ms.
void gba_host_pump_tick(uint32_t k);
