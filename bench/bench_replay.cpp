// Cost of replay capture on the thread that runs the guest (one frame's
// fingerprint and input records with memory regions of the machine's sizes,
// median and 99th percentile), and the writer's hash throughput.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "diagnostics/replay_diagnostics.h"
#include "diagnostics/stream_hash.h"

namespace {

namespace fs = std::filesystem;

struct Machine {
  uint64_t frame = 0;
  std::vector<uint8_t> ewram = std::vector<uint8_t>(262144), iwram = std::vector<uint8_t>(32768),
                       cpu = std::vector<uint8_t>(180), io = std::vector<uint8_t>(1024),
                       vram = std::vector<uint8_t>(98304), palette = std::vector<uint8_t>(1024),
                       oam = std::vector<uint8_t>(1024), snapshot = std::vector<uint8_t>(450000);
};

void BM_CaptureFrame(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / "bench_replay";
  fs::remove_all(dir);
  Machine m;
  velmorant::ReplayCallbacks c;
  c.frame_number = [&] { return m.frame; };
  c.load_epoch = [] { return uint64_t(0); };
  c.serialize_machine = [&](std::vector<uint8_t>& b, std::string&) {
    b = m.snapshot;
    return true;
  };
  c.save_timing = [] { return std::string("0 0 0 0 0"); };
  c.list_regions = [&](std::vector<velmorant::DiagnosticRegion>& r) {
    r = {{"EWRAM", m.ewram.data(), m.ewram.size()}, {"IWRAM", m.iwram.data(), m.iwram.size()},
         {"CPU", m.cpu.data(), m.cpu.size()},       {"IO", m.io.data(), m.io.size()},
         {"VRAM", m.vram.data(), m.vram.size()},    {"palette", m.palette.data(), m.palette.size()},
         {"OAM", m.oam.data(), m.oam.size()}};
  };
  c.read_save_memory = [](std::vector<uint8_t>& b) { b.assign(32768, 0xFF); };
  c.save_generation = [] { return uint64_t(0); };
  c.capture_input = [](velmorant::DiagnosticFrameInput&) {};
  velmorant::ReplayCaptureSettings s;
  s.directory = dir.string();
  s.session_name = "bench";
  velmorant::ReplayDiagnostics r;
  r.start_capture(s, std::move(c));
  std::vector<double> us;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    r.fingerprint_frame();
    r.record_input('h');
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    ++m.frame;
    m.ewram[m.frame % m.ewram.size()] ^= 1;
    // Frames come at play pace (faster than the handheld's, still leaving
    // the writer its time), not back to back.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["gaps"] = double(r.gaps);
  r.stop_capture();
  fs::remove_all(dir);
}
// Two segments and a half: 1,500 frames, each with its fingerprints and
// input line, and a checkpoint every 600.
BENCHMARK(BM_CaptureFrame)->Iterations(1500)->Unit(benchmark::kMicrosecond);

void BM_StreamHash(benchmark::State& state) {
  std::vector<uint8_t> bytes(size_t(state.range(0)));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131);
  for (auto _ : state) benchmark::DoNotOptimize(stream_hash64(bytes.data(), bytes.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StreamHash)->Arg(395264)->Arg(1 << 24);

}  // namespace

BENCHMARK_MAIN();
