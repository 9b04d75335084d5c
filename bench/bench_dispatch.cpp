// Guest instructions per second dispatched through the runtime's interpreter
// bridge, next to the plain interpreter loop on the same machine. Both run a
// shared instruction-test cartridge from its boot state and charge machine
// time through runtime_tick, so the difference is the bridge's own work: the
// CPU record copies, the hook offer, the control-transfer bookkeeping and the
// stop rules.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "bench/bound_machine.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_glue.h"
#include "runtime/time_base.h"

namespace {

constexpr uint64_t kInstructionsPerIteration = 1000000;

void run_bench(benchmark::State& state, const char* rom, bool bridge) {
  bench::BoundMachine m(rom);
  if (m.rom.empty()) {
    state.SkipWithError("cartridge not found");
    return;
  }
  uint64_t executed = 0;
  for (auto _ : state) {
    if (bridge) {
      executed += m.bridge(kInstructionsPerIteration);
    } else {
      armv4t::CpuState cpu{};
      runtime_cpu_to_interp(g_cpu, cpu);
      gba::GbaBus& bus = *m.bus;
      for (uint64_t i = 0; i < kInstructionsPerIteration; ++i) {
        const uint32_t pc = cpu.r[15];
        bus.bios_readable = pc <= 0x3FFF;
        const armv4t::DecodedInstruction insn =
            cpu.thumb ? armv4t::decode_thumb(bus.read_u16(pc), pc) : armv4t::decode_arm(bus.read_u32(pc), pc);
        uint32_t cycles = 1;
        armv4t::execute(cpu, bus, insn, &cycles);
        runtime_tick(cycles);
      }
      runtime_cpu_from_interp(cpu, g_cpu);
      executed += kInstructionsPerIteration;
    }
  }
  state.counters["guest_insns_per_s"] = benchmark::Counter(double(executed), benchmark::Counter::kIsRate);
}

void BM_PlainInterpreter_ArmAny(benchmark::State& s) { run_bench(s, "fuzzarm/ARM_Any.gba", false); }
void BM_DispatchBridge_ArmAny(benchmark::State& s) { run_bench(s, "fuzzarm/ARM_Any.gba", true); }
void BM_PlainInterpreter_ThumbAny(benchmark::State& s) { run_bench(s, "fuzzarm/THUMB_Any.gba", false); }
void BM_DispatchBridge_ThumbAny(benchmark::State& s) { run_bench(s, "fuzzarm/THUMB_Any.gba", true); }

BENCHMARK(BM_PlainInterpreter_ArmAny)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchBridge_ArmAny)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainInterpreter_ThumbAny)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchBridge_ThumbAny)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
