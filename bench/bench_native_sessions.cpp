// How a new player meets native code: from an empty heal cache, windowed
// sessions of the game program one after another on the default road
// (background compiles, a compile a session's end leaves running finishing
// on its own while the player is away), until a session runs native code;
// then, after one more session for the compiles still under way, a native
// session paired with an interpreter-only one. Each
// session is a whole process at the guest's own pace (SDL's offscreen video
// driver, the dummy sound driver), so it lasts its frames' guest time
// whatever the host does; what native code saves shows as the process's
// CPU time (its own and that of the compiles it waited for).
//
// Counters: the session whose run first made a native call (0: none of
// them), the interpreter's whole-process CPU time over that of the paired
// native session, both CPU times, and the wall time of the paired sessions
// beyond their guest time (start and exit). Arguments: the cartridge
// (kSessionCartridges), the frames of a session (3,600: a minute), the most
// sessions tried.
//
// BM_HeadlessSessionsFromEmptyCache: the same road headless and uncapped
// (3,000 frames a session), where start, compiles and exit weigh most
// against a short session: from an empty cache, each session paired with
// an interpreter-only one run just before it. Counters: the session whose
// run first made a native call (0: none), the median over the sessions of
// the road's whole-process wall and CPU time against the interpreter's,
// the first session's wall ratio (cold), the median over the sessions from
// the second on (warm), the compiles the last session started (sources
// written to the cache: 0 once the road has built what pays) and the
// longest time from a session's last frame to its exit. Arguments: the
// cartridge (kHeadlessCartridges: own programs, then shared cartridges),
// the sessions.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/file_sha1.h"
#include "bench/game_program.h"

namespace {

const std::string kPrograms = VELMORANT_TESTPROGS_DIR;
// The game program the benchmarks run: this build's, or another build's
// named by --game=PATH, so that two builds run side by side under the same
// load give comparable figures.
std::string game_program = kPrograms + "/../game/TarrowbyDeluxeTovrek";

// The own programs built from C as a game is: a few KB of compiled code
// with a main loop, per-frame routines and interrupt handlers.
const char* const kSessionCartridges[] = {"homebrew_snake.gba", "homebrew_particles.gba", "homebrew_life.gba",
                                          "bench_game_frame.gba"};

struct Session {
  bool ran = false;
  double wall_s = 0, cpu_s = 0, frames_s = 0;
  long long native_calls = 0;
};

// One windowed session of `frames` frames in `folder`, self-heal on or off,
// with the heal cache `cache`.
Session run_session(const std::string& rom, int frames, bool native, const std::string& cache,
                    const std::string& folder) {
  std::vector<std::string> env_text{"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "VELMORANT_DIAGNOSTICS=0",
                                    "VELMORANT_HEAL_CACHE=" + cache,
                                    std::string("VELMORANT_SELFHEAL_TOVREKILE=") + (native ? "on" : "off")};
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("SDL_VIDEODRIVER=", 0) != 0 && v.rfind("SDL_AUDIODRIVER=", 0) != 0 && v.rfind("VELMORANT_", 0) != 0)
      env_text.push_back(v);
  }
  const bench::GameRun run = bench::run_game_program(
      game_program,
      {"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle", "--window", "--frames", std::to_string(frames)}, folder,
      env_text);
  Session s;
  if (!run.ok) return s;
  s.wall_s = run.wall_s;
  s.cpu_s = run.cpu_s;
  const std::string& out = run.out;
  s.frames_s = bench::summary_field(out, "seconds");
  s.native_calls = (long long)bench::summary_field(out, "native_calls");
  s.ran = s.frames_s > 0;
  return s;
}

void BM_SessionsUntilNative(benchmark::State& state) {
  const std::string name = kSessionCartridges[state.range(0)];
  const std::string rom = kPrograms + "/" + name;
  const int frames = int(state.range(1));
  const int most = int(state.range(2));
  state.SetLabel(name);
  double first_native = 0, native_cpu = 0, interpreted_cpu = 0, outside = 0;
  for (auto _ : state) {
    char folder[] = "/tmp/bench-sessions-XXXXXX";
    if (!mkdtemp(folder)) {
      state.SkipWithError("no scratch folder");
      return;
    }
    const std::string cache = std::string(folder) + "/cache";
    first_native = 0;
    for (int n = 1; n <= most && first_native == 0; ++n) {
      const Session s = run_session(rom, frames, true, cache, folder);
      if (!s.ran) {
        state.SkipWithError("a session of the game program failed");
        return;
      }
      if (s.native_calls > 0) first_native = n;
    }
    // The compiles the first native session left finish in the next one;
    // the one after runs from the cache, against the interpreter.
    if (!run_session(rom, frames, true, cache, folder).ran) {
      state.SkipWithError("a session of the game program failed");
      return;
    }
    const Session native = run_session(rom, frames, true, cache, folder);
    const Session interpreted = run_session(rom, frames, false, cache, folder);
    if (!native.ran || !interpreted.ran) {
      state.SkipWithError("a session of the game program failed");
      return;
    }
    native_cpu = native.cpu_s;
    interpreted_cpu = interpreted.cpu_s;
    outside = (native.wall_s - native.frames_s) - (interpreted.wall_s - interpreted.frames_s);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  state.counters["first_native_session"] = first_native;
  state.counters["interpreter_cpu_vs_native"] = native_cpu > 0 ? interpreted_cpu / native_cpu : 0.0;
  state.counters["native_cpu_s"] = native_cpu;
  state.counters["interpreter_cpu_s"] = interpreted_cpu;
  state.counters["native_outside_frames_beyond_interpreter_s"] = outside;
}
BENCHMARK(BM_SessionsUntilNative)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(std::size(kSessionCartridges)) - 1, 1), {3600}, {4}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

const char* const kHeadlessCartridges[] = {"homebrew_snake.gba",
                                           "homebrew_particles.gba",
                                           "homebrew_life.gba",
                                           "bench_game_frame.gba",
                                           "run_cpu.gba",
                                           "gba-tests/arm.gba",
                                           "gba-tests/thumb.gba",
                                           "gba-tests/hello.gba",
                                           "fuzzarm/ARM_Any.gba",
                                           "fuzzarm/THUMB_Any.gba",
                                           "fuzzarm/FuzzARM.gba",
                                           "fuzzarm/ARM_DataProcessing.gba",
                                           "fuzzarm/THUMB_DataProcessing.gba"};

// The compiles started in `cache` so far: the sources written, one for
// each object built (or being built) under its final name or a temporary.
int sources_in(const std::string& cache) {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(cache, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    n += it->path().extension() == ".c";
  return n;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct HeadlessSession {
  bool ran = false;
  double wall_s = 0, cpu_s = 0, after_last_frame_s = 0;
  bool native = false;
};

HeadlessSession headless_session(const std::string& rom, bool native, const std::string& cache,
                                 const std::string& folder) {
  std::vector<std::string> env_text{"VELMORANT_DIAGNOSTICS=0", "VELMORANT_HEAL_CACHE=" + cache,
                                    std::string("VELMORANT_SELFHEAL_TOVREKILE=") + (native ? "on" : "off")};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("VELMORANT_", 0) != 0) env_text.push_back(*e);
  const bench::GameRun run = bench::run_game_program(
      game_program,
      {"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle", "--quiet", "--frames", "3000", "--uncapped"}, folder,
      env_text);
  HeadlessSession s;
  s.ran = run.ok && bench::summary_field(run.out, "seconds") > 0;
  s.wall_s = run.wall_s;
  s.cpu_s = run.cpu_s;
  s.after_last_frame_s = run.after_summary_s;
  s.native = bench::summary_field(run.out, "native_calls") > 0;
  return s;
}

void BM_HeadlessSessionsFromEmptyCache(benchmark::State& state) {
  const std::string name = kHeadlessCartridges[state.range(0)];
  const std::string rom =
      name.find('/') != std::string::npos ? std::string(VELMORANT_TEST_ROMS_DIR) + "/" + name : kPrograms + "/" + name;
  const int sessions = int(state.range(1));
  state.SetLabel(name);
  double first_native = 0, last_compiles = 0, exit_after = 0;
  std::vector<double> wall, cpu;
  for (auto _ : state) {
    char folder[] = "/tmp/bench-headless-sessions-XXXXXX";
    if (!mkdtemp(folder)) {
      state.SkipWithError("no scratch folder");
      return;
    }
    const std::string cache = std::string(folder) + "/cache";
    first_native = 0;
    wall.clear();
    cpu.clear();
    for (int n = 1; n <= sessions; ++n) {
      const HeadlessSession interpreted = headless_session(rom, false, cache, folder);
      const int sources_before = sources_in(cache);
      const HeadlessSession road = headless_session(rom, true, cache, folder);
      if (!interpreted.ran || !road.ran) {
        state.SkipWithError("a session of the game program failed");
        return;
      }
      last_compiles = sources_in(cache) - sources_before;
      if (road.native && first_native == 0) first_native = n;
      wall.push_back(road.wall_s / interpreted.wall_s);
      cpu.push_back(interpreted.cpu_s > 0 ? road.cpu_s / interpreted.cpu_s : 0.0);
      exit_after = std::max(exit_after, road.after_last_frame_s);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  state.counters["first_native_session"] = first_native;
  state.counters["wall_vs_interpreter_median"] = median(wall);
  state.counters["cpu_vs_interpreter_median"] = median(cpu);
  state.counters["cold_wall_vs_interpreter"] = wall.empty() ? 0.0 : wall.front();
  state.counters["warm_wall_vs_interpreter_median"] =
      wall.size() > 1 ? median(std::vector<double>(wall.begin() + 1, wall.end())) : 0.0;
  state.counters["compiles_started_last_session"] = last_compiles;
  state.counters["longest_exit_after_last_frame_s"] = exit_after;
}
BENCHMARK(BM_HeadlessSessionsFromEmptyCache)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(std::size(kHeadlessCartridges)) - 1, 1), {6}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::run_benchmarks_taking_game(argc, argv, game_program); }
