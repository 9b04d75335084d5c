#include "runtime/slices.h"

#include <cstdio>
#include <cstdlib>

#include "machine/bus.h"
#include "platform/log.h"
#include "runtime/break_poll.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/exceptions.h"
#include "runtime/flight_recorder.h"
#include "runtime/force_interp.h"
#include "runtime/interp_glue.h"
#include "runtime/machine_time.h"
#include "runtime/memory_interface.h"
#include "runtime/neighbour_services.h"
#include "video/ppu.h"

namespace {

// A slice run's progress, the native region the host set for it, and the
// yield parked by return.
struct SliceState {
  bool started = false;
  bool armed = false;
  bool touched = false;
  uint64_t deadline = 0;

  void* region_context = nullptr;
  uint64_t region_deadline = 0;
  RuntimeRegionBeginFn region_begin = nullptr;

  bool yield_by_return = false;
  bool parked = false;
  uint32_t parked_pc = 0;
  void reset() { *this = SliceState{}; }
};
SliceState g_slice;

thread_local uintptr_t g_stack_mark = 0;
thread_local uintptr_t g_frame_mark = 0;

// Takes a due interrupt between slice instructions; true when it parked a
// yield.
bool take_due_interrupt(gba::GbaBus* bus) {
  if (bus && bus->io.irq_pending() && !(g_cpu.cpsr & CPSR_I_BIT)) {
    runtime_irq(g_cpu.R[15]);
    return g_slice.parked;
  }
  return false;
}

[[noreturn]] void invalid(const char* message) {
  platform::runtime_core_log.err("%s", message);
  std::abort();
}

// Commits the region's registers, wait tables and activity.
void commit_region(RuntimeNativeRegion* region) {
  for (int i = 0; i < 16; ++i) g_cpu.R[i] = region->R[i];
  g_runtime_waits = region->waits;
  g_cpu.cpsr = region->cpsr;
  g_runtime_activity += region->activity_delta;
  if (region->set_bus_context && g_runtime_bus) {
    g_runtime_bus->bios_readable = false;
    g_runtime_bus->cpu_pc = region->bus_pc;
    g_runtime_bus->cpu_thumb = (region->cpsr & CPSR_T_BIT) != 0;
  }
}

}  // namespace

void runtime_throw_dispatch_yield() { throw velmorant::RuntimeDispatchYield{}; }

void runtime_set_slice_mode(bool on) {
  g_slice.started = false;
  g_slice.armed = false;
  g_slice.region_context = nullptr;
  g_slice.region_deadline = 0;
  g_slice.region_begin = nullptr;
  g_runtime_slice_mode = on ? 1 : 0;
}

void runtime_slice_reset() {
  g_slice.started = false;
  g_slice.armed = false;
}

void runtime_slice_arm(uint64_t deadline) {
  g_slice.started = false;
  g_slice.armed = true;
  g_slice.touched = false;
  g_slice.deadline = deadline;
}

void runtime_slice_yield_point(uint32_t pc) {
  if (!g_runtime_slice_mode) return;
  if (g_slice.started) {
    g_cpu.R[15] = pc;
    runtime_throw_dispatch_yield();
  }
  g_slice.armed = false;
}

uint64_t runtime_slice_break() {
  if (runtime_take_parked_yield()) return 1;
  gba::GbaBus* bus = g_runtime_bus;
  if (g_slice.armed) {
    if (!bus) {
      if (g_slice.started) return runtime_request_yield();
      g_slice.started = true;
      g_slice.touched = true;
    } else {
      const bool io_free = runtime_insn_is_io_free(bus, g_cpu);
      if (g_slice.started && (!io_free || g_slice.touched || g_runtime_cycles >= g_slice.deadline))
        return runtime_request_yield();
      if (take_due_interrupt(bus)) return 1;
      g_slice.started = true;
      if (!io_free) g_slice.touched = true;
    }
  } else {
    if (g_slice.started) return runtime_request_yield();
    if (take_due_interrupt(bus)) return 1;
    g_slice.started = true;
    g_slice.touched = true;
  }
  if (bus && g_cpu.R[15] <= 0x3FFF) bus->bios_latch = bus->open_bus_value(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) != 0);
  return 0;
}

uint64_t runtime_request_yield() {
  if (!g_slice.yield_by_return) runtime_throw_dispatch_yield();
  g_slice.parked_pc = g_cpu.R[15];
  g_slice.parked = true;
  return 1;
}

uint32_t runtime_take_parked_yield() {
  if (g_slice.parked) g_cpu.R[15] = g_slice.parked_pc;
  return g_slice.parked ? 1 : 0;
}

bool runtime_yield_parked() { return g_slice.parked; }
uint32_t runtime_parked_pc() { return g_slice.parked_pc; }

void runtime_set_yield_by_return(bool on) {
  g_slice.parked = false;
  g_slice.yield_by_return = on;
}
bool runtime_yield_by_return() { return g_slice.yield_by_return; }
void runtime_reset_slice_state() {
  g_slice.reset();
  g_runtime_slice_mode = 0;
}
void runtime_set_yield_by_return_flag(bool on) { g_slice.yield_by_return = on; }

void runtime_set_native_region_context(void* context, uint64_t deadline, RuntimeRegionBeginFn begin) {
  g_slice.region_context = context;
  g_slice.region_deadline = deadline;
  g_slice.region_begin = begin;
}

uint8_t runtime_native_region_begin(RuntimeNativeRegion* region, uint32_t budget) {
  gba::GbaBus* bus = g_runtime_bus;
  if (!g_runtime_slice_mode || !g_slice.region_begin || g_slice.started || !bus || !g_runtime_ppu) return 0;
  const uint8_t answer = g_slice.region_begin(g_slice.region_context, bus, budget, region);
  if (!answer) return 0;
  if (budget < 1 || budget > 0x10000 || !(g_cpu.cpsr & CPSR_I_BIT)) return 0;
  if (g_slice.region_deadline < g_runtime_cycles || g_slice.region_deadline - g_runtime_cycles < budget) return 0;
  if (g_runtime_force_interp_predicate || g_runtime_fn_entry_hook || g_runtime_shadow_tick || g_runtime_insn_trace ||
      g_runtime_trace_flag || g_runtime_break_pc || g_force_interp || runtime_force_interp_polling() ||
      g_runtime_bus_read_hook || gba::g_rom_read_hooks.u16 || gba::g_rom_read_hooks.u32 || bus->observer ||
      bus->page_mapper.enabled || bus->io.halted || bus->io.dma_stall_cycles || runtime_sampling_profiler_started())
    return 0;
  if (budget >= g_runtime_ppu->cycles_to_next_event() || budget >= bus->io.cycles_to_timer_event()) return 0;
  region->bus = bus;
  region->start_clock = g_runtime_cycles;
  region->budget = budget;
  return answer;
}

void runtime_native_region_settle(RuntimeNativeRegion* region) {
  if (!region || region->bus != g_runtime_bus || region->start_clock != g_runtime_cycles ||
      region->used_cycles > region->budget || int64_t(region->used_cycles) >= g_runtime_next_event)
    invalid("invalid native-region settlement\n");
  commit_region(region);
  region->bus = nullptr;
  runtime_tick(region->used_cycles);
}

uint32_t runtime_private_memory_begin(gba::GbaBus* bus, gba::GbaPpu* ppu, RuntimeTimingState* timing, uint32_t pc,
                                      uint32_t cycles) {
  if (g_runtime_slice_mode != 1 || cycles == 0 || !bus || !ppu || cycles >= ppu->cycles_to_next_event() ||
      bus->observer || gba::g_rom_read_hooks.u16 || gba::g_rom_read_hooks.u32 || g_runtime_shadow_tick)
    return 0;
  runtime_attach_bus(bus);
  g_runtime_ppu = ppu;
  runtime_restore_timing_reset_idle(timing);
  const uint32_t saved_pc = g_cpu.R[15];
  g_cpu.R[15] = pc;
  gba_advance_cycles(bus, ppu, cycles);
  g_cpu.R[15] = saved_pc;
  runtime_save_timing(timing);
  return 1;
}

uint64_t runtime_private_memory_settle(RuntimeNativeRegion* region) {
  if (g_runtime_slice_mode != 1 || !region || region->bus != g_runtime_bus || region->start_clock != g_runtime_cycles ||
      region->used_cycles != region->budget || g_slice.deadline < g_runtime_cycles ||
      g_slice.deadline - g_runtime_cycles < region->used_cycles || !(g_cpu.cpsr & CPSR_I_BIT) ||
      !(region->cpsr & CPSR_I_BIT))
    invalid("invalid private-memory settlement\n");
  commit_region(region);
  g_slice.started = true;
  g_slice.touched = true;
  region->bus = nullptr;
  g_runtime_cycles += region->used_cycles;
  return g_runtime_cycles;
}

void runtime_advance_devices(uint32_t n) {
  if (g_runtime_bus && g_runtime_ppu) gba_advance_cycles(g_runtime_bus, g_runtime_ppu, n);
}

uint32_t runtime_slice_reserved_a() { return 0; }
uint32_t runtime_slice_reserved_b() { return 0; }
uint32_t runtime_slice_reserved_c() { return 0; }

uint64_t runtime_invoke_callback(uint64_t (*fn)(uint64_t, uint64_t, void*), uint64_t a, uint64_t b, void* user) {
  return fn(a, b, user);
}

void runtime_clear_thread_marks() {
  g_stack_mark = 0;
  g_frame_mark = 0;
}
bool runtime_below_stack_mark(uintptr_t address) { return g_stack_mark && address < g_stack_mark; }
bool runtime_below_frame_mark(uintptr_t address) { return g_frame_mark && address < g_frame_mark; }
