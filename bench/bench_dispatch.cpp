// Guest instructions per second dispatched through the runtime's interpreter
// bridge, next to the plain interpreter loop on the same machine. Both run a
// shared instruction-test cartridge from its boot state and charge machine
// time through runtime_tick, so the difference is the bridge's own work: the
// CPU record copies, the hook offer, the control-transfer bookkeeping and the
// stop rules.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "machine/bus.h"
#include "runtime/bios_backend.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch_miss.h"
#include "runtime/exceptions.h"
#include "runtime/interp_glue.h"
#include "runtime/memory_interface.h"
#include "runtime/time_base.h"
#include "runtime/trace.h"
#include "video/ppu.h"

namespace {

constexpr uint64_t kInstructionsPerIteration = 1000000;

std::vector<uint8_t> load(const std::string& name) {
  std::ifstream in(std::string(VELMORANT_TEST_ROMS_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Machine {
  std::vector<uint8_t> rom;
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
  explicit Machine(const std::string& name) : rom(load(name)) {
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
  }
  ~Machine() {
    runtime_attach_bus(nullptr);
    runtime_set_current_ppu(nullptr);
  }
};

void run_bench(benchmark::State& state, const char* rom, bool bridge) {
  Machine m(rom);
  if (m.rom.empty()) {
    state.SkipWithError("cartridge not found");
    return;
  }
  uint64_t executed = 0;
  for (auto _ : state) {
    if (bridge) {
      // The bridge hands back whenever the code reaches the LR it was
      // entered with; re-enter until the iteration's instructions are done.
      const uint64_t start = runtime_interpreted_insn_count();
      uint64_t done = 0;
      while (done < kInstructionsPerIteration) {
        runtime_interp_bridge(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0, 0, kInstructionsPerIteration - done);
        done = runtime_interpreted_insn_count() - start;
      }
      executed += done;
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
