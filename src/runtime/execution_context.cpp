#include "runtime/execution_context.h"

#include <stdexcept>

#include "runtime/call_stack.h"
#include "runtime/force_interp.h"
#include "runtime/machine_time.h"
#include "runtime/slices.h"

namespace {
RuntimeExecutionContext* g_context = nullptr;
}

void runtime_set_execution_context(RuntimeExecutionContext* context) {
  runtime_set_yield_by_return(false);
  g_context = context;
}

RuntimeExecutionContext* runtime_execution_context() { return g_context; }
bool runtime_has_execution_context() { return g_context != nullptr; }

void runtime_capture_execution_context(RuntimeExecutionContext* c) {
  runtime_swi_ledger_save(c->swi_ledger);
  c->cpu = g_cpu;
  const uint32_t depth = runtime_call_depth();
  c->call_entries.assign(runtime_call_stack(), runtime_call_stack() + depth);
  c->call_floor = runtime_call_floor();
  const RuntimeIrqState& irq = runtime_irq_state();
  c->irq_depth = irq.depth;
  c->returned_marker = irq.returned_marker;
  c->resume_pc = g_runtime_resume_pc;
  c->woke_from_halt = g_runtime_woke_from_halt;
  c->irq_entries = irq.entries;
  c->further_hook = nullptr;
  c->bus_read_hook = g_runtime_bus_read_hook;
  c->ram_dispatch_hook = g_runtime_ram_dispatch_hook;
  c->force_interp_predicate = g_runtime_force_interp_predicate;
  c->fn_entry_hook = g_runtime_fn_entry_hook;
  c->bios_swi_hook = g_bios_swi_hook;
}

void runtime_restore_execution_context(const RuntimeExecutionContext* c) {
  if (c->swi_ledger.size() > 64) throw std::invalid_argument("invalid SWI continuation depth");
  if (c->call_entries.size() > kRuntimeCallStackCapacity || c->call_entries.size() < c->call_floor ||
      c->irq_continuations.size() != c->irq_depth)
    throw std::invalid_argument("invalid runtime execution context");
  for (const RuntimeIrqContinuation& k : c->irq_continuations)
    if (k.call_count < k.call_floor || k.call_count > c->call_entries.size())
      throw std::invalid_argument("invalid IRQ continuation");

  runtime_swi_ledger_restore(c->swi_ledger);
  g_cpu = c->cpu;
  runtime_call_stack_restore(c->call_entries.data(), uint32_t(c->call_entries.size()));
  runtime_set_force_interp_polling(false);
  runtime_call_set_floor(c->call_floor);
  RuntimeIrqState& irq = runtime_irq_state();
  irq.depth = c->irq_depth;
  irq.returned_marker = c->returned_marker;
  irq.entries = c->irq_entries;
  g_runtime_resume_pc = c->resume_pc;
  g_runtime_woke_from_halt = c->woke_from_halt;
  g_runtime_bus_read_hook = c->bus_read_hook;
  g_runtime_ram_dispatch_hook = c->ram_dispatch_hook;
  g_runtime_force_interp_predicate = c->force_interp_predicate;
  g_runtime_fn_entry_hook = c->fn_entry_hook;
  g_bios_swi_hook = c->bios_swi_hook;
}
