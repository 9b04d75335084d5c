// Snapshots in memory, as rewind captures and the debug server take them:
// microseconds per serialise and per deserialise (which checks every section
// in scratch units first), and bytes per snapshot.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/bus.h"
#include "persistence/snapshot.h"
#include "runtime/cpu_state.h"
#include "video/ppu.h"

namespace {

struct Machine {
  Machine() {
    bus->page_mapper.reset();
    bus->save.configure_flash(131072);
    for (size_t i = 0; i < gba::GbaBus::kEwramSize; ++i) bus->ewram[i] = uint8_t(i * 13);
    g_cpu.cpsr = 0x1F;
    context.bus = bus.get();
    context.ppu = ppu.get();
    context.rom_sha1 = "0123456789abcdef0123456789abcdef01234567";
  }
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
  SnapshotContext context;
};

void BM_SnapshotSerialize(benchmark::State& state) {
  Machine m;
  std::vector<uint8_t> bytes;
  std::string error;
  for (auto _ : state) {
    if (!snapshot_serialize(bytes, m.context, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes_per_snapshot"] = double(bytes.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_SnapshotSerialize)->Unit(benchmark::kMicrosecond);

void BM_SnapshotDeserialize(benchmark::State& state) {
  Machine m;
  std::vector<uint8_t> bytes;
  std::string error;
  snapshot_serialize(bytes, m.context, error);
  for (auto _ : state) {
    if (!snapshot_deserialize(bytes.data(), bytes.size(), m.context, error)) state.SkipWithError(error.c_str());
  }
  state.counters["bytes_per_snapshot"] = double(bytes.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_SnapshotDeserialize)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
