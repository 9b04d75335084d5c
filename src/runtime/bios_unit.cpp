#include "runtime/bios_unit.h"

#include "machine/wait_states.h"
#include "runtime/call_stack.h"
#include "runtime/cpu_state.h"
#include "runtime/flight_recorder.h"
#include "runtime/memory_interface.h"

namespace {

// Refill of a register branch to v: 3 + N + S of v's region, from the tables
// of v's instruction set; 3 above the cartridge.
uint32_t branch_cost(uint32_t v) {
  if (v > 0x0FFFFFFF) return 3;
  const uint32_t region = (v >> 24) & 0xF;
  if (v & 1) return 3 + g_runtime_waits.n16[region] + g_runtime_waits.s16[region];
  return 3 + g_runtime_waits.n32[region] + g_runtime_waits.s32[region];
}

uint64_t register_branch(uint32_t v, bool return_test) {
  if (g_runtime_insn_trace) runtime_insn_fp();
  g_cpu.R[15] = v & ~1u;
  g_cpu.cpsr = (v & 1) ? (g_cpu.cpsr | CPSR_T_BIT) : (g_cpu.cpsr & ~CPSR_T_BIT);
  runtime_tick(branch_cost(v));
  if (return_test) {
    if (const uint32_t r = runtime_call_should_return(g_cpu.R[15])) return r;
  }
  return runtime_dispatch_exchange(v);
}

}  // namespace

void runtime_set_bios_native_map(const RuntimeNativeEntry* map, uint32_t count) {
  g_runtime_bios_native_map = map;
  g_runtime_bios_native_map_count = count;
}

uint64_t bios_bx_lr_tail() { return register_branch(g_cpu.R[14], true); }
uint64_t bios_bx_r12_tail() { return register_branch(g_cpu.R[12], false); }
