// Execution contexts: everything the running guest depends on, captured and
// restored so that several guest contexts can take turns.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/exceptions.h"
#include "runtime/memory_interface.h"

struct RuntimeIrqContinuation {
  uint32_t r0, r1, r2, r3, r12;
  uint32_t call_floor;
  uint32_t call_count;
  uint32_t returned_marker;
};

struct RuntimeExecutionContext {
  RuntimeCpuState cpu{};
  std::vector<uint32_t> call_entries;
  std::vector<RuntimeIrqContinuation> irq_continuations;
  std::vector<uint64_t> swi_ledger;
  uint32_t call_floor = 0;
  uint32_t irq_depth = 0;
  uint32_t returned_marker = 0;
  uint32_t resume_pc = 0;
  uint32_t woke_from_halt = 0;
  uint64_t irq_entries = 0;
  // Hook slots saved and restored with the context.
  void* further_hook = nullptr;
  RuntimeBusReadHook bus_read_hook = nullptr;
  RuntimeRamDispatchHook ram_dispatch_hook = nullptr;
  RuntimeForceInterpPredicate force_interp_predicate = nullptr;
  RuntimeEntryHook fn_entry_hook = nullptr;
  RuntimeBiosSwiHook bios_swi_hook = nullptr;
  // Consulted by the dispatcher while the context is installed.
  int (*dispatch_hook)(uint32_t pc, uint32_t thumb) = nullptr;
  int (*ram_hook_gate)(uint32_t pc, uint32_t thumb) = nullptr;
  void (*ram_hook_notifier)(uint32_t pc) = nullptr;
};

void runtime_set_execution_context(RuntimeExecutionContext* context);
RuntimeExecutionContext* runtime_execution_context();
bool runtime_has_execution_context();
void runtime_capture_execution_context(RuntimeExecutionContext* context);
// Validates before copying; throws std::invalid_argument on a bad context.
void runtime_restore_execution_context(const RuntimeExecutionContext* context);
