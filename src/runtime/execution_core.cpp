#include "runtime/execution_core.h"

#include "runtime/break_poll.h"
#include "runtime/call_stack.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/dispatch_miss.h"
#include "runtime/exceptions.h"
#include "runtime/memory_interface.h"
#include "runtime/slices.h"
#include "runtime/time_base.h"
#include "runtime/trace.h"

void runtime_core_bind(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  runtime_attach_bus(bus);
  runtime_set_current_ppu(ppu);
  runtime_reset_execution_context();
  // A machine bound after another in the same process starts as the first:
  // nothing of the last run's time, nesting or stops carried over.
  runtime_reset_frame_stop();
  runtime_reset_idle_state();
  runtime_irq_state().reset();
  runtime_reset_time_base();
  runtime_reset_call_stack();
  runtime_reset_slice_state();
  runtime_trace_init();
  runtime_reset_dispatch_misses();
}

void runtime_core_clear_run_hooks() {
  g_runtime_ram_dispatch_hook = nullptr;
  g_runtime_force_interp_predicate = nullptr;
  runtime_set_native_tables_override(nullptr);
  // The sound driver watch points into the run's machine.
  g_runtime_dispatch_watch_hook = nullptr;
  g_runtime_dispatch_watch_count = 0;
  for (uint32_t& pc : g_runtime_dispatch_watch_pcs) pc = 0;
}

void runtime_core_reset() {
  runtime_core_bind(nullptr, nullptr);
  runtime_core_clear_run_hooks();
  runtime_reset_cpu_state();
  g_runtime_host_hooks.reset();
  runtime_reset_dispatch_state();
  g_runtime_bus_read_hook = nullptr;
  g_bios_swi_hook = nullptr;
  g_runtime_break_pc = 0;
}
