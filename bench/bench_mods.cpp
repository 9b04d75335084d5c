// The cost of the guest function hook check: the entry check alone, and the
// interpreter bridge's rate on a CPU-bound cartridge with the check in each
// of its states (no hook table, hooks present but none enabled, one enabled
// hook that never matches, so every instruction scans the table).
#include <benchmark/benchmark.h>

#include "bench/bound_machine.h"
#include "mods/function_hooks.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch_miss.h"
#include "runtime/neighbour_services.h"
#include "runtime/time_base.h"

namespace {

constexpr uint64_t kInstructionsPerIteration = 1000000;

int never_called(uint32_t, int, RuntimeCpuState*) { return 1; }

enum class HookState { none, idle, enabled };

void set_state(HookState state) {
  if (state == HookState::none) {
    runtime_set_mod_function_entry(nullptr);
    return;
  }
  gba_mod_add_function_hook("bench.unused", 0x0E000000, 0, never_called);  // installs the entry check
  gba_mod_enable_function_hook("bench.unused", state == HookState::enabled ? 1 : 0);
}

void BM_FunctionEntryCheck(benchmark::State& s) {
  set_state(HookState(s.range(0)));
  RuntimeCpuState cpu{};
  uint32_t pc = 0x08000000;
  for (auto _ : s) {
    benchmark::DoNotOptimize(gba_mod_function_entry(pc, false, &cpu));
    pc += 4;
  }
  set_state(HookState::none);
}

void BM_BridgeWithHookCheck(benchmark::State& s) {
  bench::BoundMachine machine("fuzzarm/ARM_Any.gba");
  if (machine.rom.empty()) {
    s.SkipWithError("cartridge not found");
    return;
  }
  set_state(HookState(s.range(0)));
  uint64_t executed = 0;
  for (auto _ : s) executed += machine.bridge(kInstructionsPerIteration);
  s.counters["guest_insns_per_s"] = benchmark::Counter(double(executed), benchmark::Counter::kIsRate);
  set_state(HookState::none);
}

// Argument: 0 no hook table, 1 hooks present none enabled, 2 one enabled hook.
BENCHMARK(BM_FunctionEntryCheck)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_BridgeWithHookCheck)->Arg(0)->Arg(1)->Arg(2)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
