// The cost of the guest function hook check: the entry check alone, and the
// interpreter bridge's rate on a CPU-bound cartridge with the check in each
// of its states (no hook table, hooks present but none enabled, one enabled
// hook that never matches, so every instruction scans the table).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/bios_backend.h"
#include "machine/bus.h"
#include "mods/function_hooks.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch_miss.h"
#include "runtime/exceptions.h"
#include "runtime/memory_interface.h"
#include "runtime/neighbour_services.h"
#include "runtime/time_base.h"
#include "runtime/trace.h"
#include "video/ppu.h"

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

std::vector<uint8_t> load(const std::string& name) {
  std::ifstream in(std::string(VELMORANT_TEST_ROMS_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_BridgeWithHookCheck(benchmark::State& s) {
  std::vector<uint8_t> rom = load("fuzzarm/ARM_Any.gba");
  if (rom.empty()) {
    s.SkipWithError("cartridge not found");
    return;
  }
  auto bus = std::make_unique<gba::GbaBus>();
  auto ppu = std::make_unique<gba::GbaPpu>();
  runtime_trace_init();
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->page_mapper.configure(rom.data(), rom.size());
  bus->io.bus = bus.get();
  bus->io.ppu = ppu.get();
  runtime_attach_bus(bus.get());
  runtime_set_current_ppu(ppu.get());
  gba_set_bios_backend(1);
  runtime_reset_execution_context();
  runtime_reset_dispatch_misses();
  gba_boot_without_bios(0x08000000);
  set_state(HookState(s.range(0)));
  uint64_t executed = 0;
  for (auto _ : s) {
    const uint64_t start = runtime_interpreted_insn_count();
    uint64_t done = 0;
    while (done < kInstructionsPerIteration) {
      runtime_interp_bridge(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0, 0, kInstructionsPerIteration - done);
      done = runtime_interpreted_insn_count() - start;
    }
    executed += done;
  }
  s.counters["guest_insns_per_s"] = benchmark::Counter(double(executed), benchmark::Counter::kIsRate);
  set_state(HookState::none);
  runtime_attach_bus(nullptr);
  runtime_set_current_ppu(nullptr);
}

// Argument: 0 no hook table, 1 hooks present none enabled, 2 one enabled hook.
BENCHMARK(BM_FunctionEntryCheck)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_BridgeWithHookCheck)->Arg(0)->Arg(1)->Arg(2)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
