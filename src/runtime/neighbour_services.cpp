// Minimal services of subsystems this build does not contain: no run-time
// translator (nothing is ever healed), no hang report writer and
// no sampling profiler.
#include "runtime/neighbour_services.h"

#include <atomic>

uint8_t self_heal_request(uint32_t, bool) { return 0; }
int self_heal_dispatch(uint32_t, bool) { return 0; }
int self_heal_query(uint32_t, bool, uint64_t* out_calls) {
  if (out_calls) *out_calls = 0;
  return 0;
}
void self_heal_stats(uint64_t* healed, uint64_t* native_calls, uint64_t* in_flight, uint64_t* failed) {
  if (healed) *healed = 0;
  if (native_calls) *native_calls = 0;
  if (in_flight) *in_flight = 0;
  if (failed) *failed = 0;
}
bool self_heal_session_enabled() { return false; }

namespace {
std::atomic<RuntimeModFunctionEntry> g_mod_function_entry{nullptr};
}

void runtime_set_mod_function_entry(RuntimeModFunctionEntry entry) {
  g_mod_function_entry.store(entry, std::memory_order_release);
}

int gba_mod_function_entry(uint32_t pc, bool thumb, RuntimeCpuState* cpu) {
  const RuntimeModFunctionEntry entry = g_mod_function_entry.load(std::memory_order_acquire);
  return entry ? entry(pc, thumb, cpu) : 0;
}

void write_hang_dump(const char*) {}
void runtime_sampling_profiler_start() {}
bool runtime_sampling_profiler_started() { return false; }
