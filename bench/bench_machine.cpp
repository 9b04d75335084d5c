// Emulated machine cycles per host second with timers and DMA active: the
// machine-time advance driven directly on a machine bus with the picture
// unit, and through the per-instruction charge; and a halted CPU's frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "machine/bus.h"
#include "machine/io.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_time.h"
#include "runtime/time_base.h"
#include "video/ppu.h"

namespace {

struct Machine {
  Machine(bool render) {
    bus = std::make_unique<gba::GbaBus>();
    ppu = std::make_unique<gba::GbaPpu>();
    ppu->set_rendering_enabled(render);
    gba::GbaIo& io = bus->io;
    io.bus = bus.get();
    io.ppu = ppu.get();
    io.write_u16(0x000, 0x0100);  // mode 0, BG0 on
    io.write_u16(0x004, 0x0038);  // VBlank, HBlank, VCOUNT interrupts requested
    // Timer 0 at full rate with IRQ, timer 1 counting its overflows, timer 2
    // prescaled by 64.
    io.write_u16(0x100, 0xFC00);
    io.write_u16(0x102, 0x00C0);
    io.write_u16(0x106, 0x00C4);
    io.write_u16(0x10A, 0x0081);
    // HBlank DMA on channel 0 and VBlank DMA on channel 3, both repeating.
    io.write_u32(0x0B0, 0x02000000);
    io.write_u32(0x0B4, 0x05000000);
    io.write_u16(0x0B8, 4);
    io.write_u16(0x0BA, 0x8000 | 0x2000 | 0x0200 | (3 << 5));
    io.write_u32(0x0D4, 0x02001000);
    io.write_u32(0x0D8, 0x06000000);
    io.write_u16(0x0DC, 256);
    io.write_u16(0x0DE, 0x8000 | 0x1000 | 0x0200 | 0x0400 | (3 << 5));
  }
  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
};

void run_direct(benchmark::State& state, bool render) {
  Machine m(render);
  constexpr uint32_t kChunk = 280896;  // one frame
  uint64_t cycles = 0;
  for (auto _ : state) {
    gba_advance_cycles(m.bus.get(), m.ppu.get(), kChunk);
    m.bus->io.write_u16(0x202, 0xFFFF);
    m.bus->io.dma_stall_cycles = 0;
    cycles += kChunk;
  }
  state.counters["machine_cycles_per_s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
}

void BM_AdvanceFrameRendering(benchmark::State& state) { run_direct(state, true); }
void BM_AdvanceFrameNoPicture(benchmark::State& state) { run_direct(state, false); }

// The per-instruction path: small charges counted down to the next event.
void BM_PerInstructionCharge(benchmark::State& state) {
  Machine m(false);
  g_runtime_bus = m.bus.get();
  g_runtime_ppu = m.ppu.get();
  g_runtime_cycles = 0;
  g_runtime_pending_cycles = 0;
  g_runtime_next_event = 0;
  g_cpu.cpsr = 0x9F;  // interrupts masked
  uint64_t start = g_runtime_cycles;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) runtime_advance_cycles(3);
    m.bus->io.write_u16(0x202, 0xFFFF);
  }
  state.counters["machine_cycles_per_s"] =
      benchmark::Counter(double(g_runtime_cycles - start), benchmark::Counter::kIsRate);
  g_runtime_bus = nullptr;
  g_runtime_ppu = nullptr;
}

// A frame of a game that waits for VBlank halted, as most frames end: the
// picture drawn, the sound unit off, no timer, the CPU woken by the VBlank
// interrupt once a frame.
void BM_HaltedFrame(benchmark::State& state) {
  Machine m(true);
  gba::GbaIo& io = m.bus->io;
  io.write_u16(0x0BA, 0);  // no DMA, no timers
  io.write_u16(0x0DE, 0);
  for (uint32_t t : {0x102u, 0x106u, 0x10Au}) io.write_u16(t, 0);
  io.write_u16(0x004, 0x0008);  // VBlank interrupt only
  io.write_u16(0x200, gba::kIrqVBlank);
  g_runtime_bus = m.bus.get();
  g_runtime_ppu = m.ppu.get();
  g_runtime_cycles = 0;
  g_runtime_pending_cycles = 0;
  g_runtime_next_event = 0;
  g_cpu.cpsr = 0x9F;  // interrupts masked: the wake-up alone
  const uint64_t start = g_runtime_cycles;
  for (auto _ : state) {
    io.halted = true;
    while (io.halted) runtime_halted_wait(m.bus.get(), m.ppu.get(), 280896);
    io.write_u16(0x202, 0xFFFF);
  }
  state.counters["machine_cycles_per_s"] =
      benchmark::Counter(double(g_runtime_cycles - start), benchmark::Counter::kIsRate);
  g_runtime_bus = nullptr;
  g_runtime_ppu = nullptr;
}

BENCHMARK(BM_AdvanceFrameRendering)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdvanceFrameNoPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerInstructionCharge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HaltedFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
