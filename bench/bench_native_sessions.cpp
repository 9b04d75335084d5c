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
// against a short session: rounds from an empty cache, each session paired
// with an interpreter-only one run beside it (the two take turns to go
// first). Counters: the session whose run first made a native call (0:
// none), the road's whole-process wall time against the interpreter's in
// the first session of a round (cold: median and quartiles over the rounds)
// and in the later ones (warm), the CPU ratio, the compiles the last
// session started (sources written to the cache: 0 once the road has built
// what pays), the longest time from a session's last frame to its exit,
// and the medians of where each kind of session's wall time went (start to
// the first frame, the frames, the last frame to the exit; of the frames,
// the guest's thread's time in self-heal work, handoff). With
// --baseline-game=PATH another build's program runs the same rounds
// interleaved with this one's, its figures prefixed "baseline_".
// Arguments: the cartridge (kHeadlessCartridges: own programs, then shared
// cartridges), the sessions of a round, the rounds.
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
                                          "bench_game_frame.gba", "homebrew_life_buffered.gba"};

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

const char* const kHeadlessCartridges[] = {
    "homebrew_snake.gba", "homebrew_particles.gba", "homebrew_life.gba", "bench_game_frame.gba", "run_cpu.gba",
    "gba-tests/arm.gba", "gba-tests/thumb.gba", "gba-tests/hello.gba", "fuzzarm/ARM_Any.gba", "fuzzarm/THUMB_Any.gba",
    "fuzzarm/FuzzARM.gba", "fuzzarm/ARM_DataProcessing.gba", "fuzzarm/THUMB_DataProcessing.gba",
    // Last, so that the others keep their numbers.
    "homebrew_life_buffered.gba"};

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

// The value a quarter (q 0.25) or three quarters (0.75) of the way up.
double quartile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double at = q * double(v.size() - 1);
  const size_t below = size_t(at);
  const double part = at - double(below);
  return below + 1 < v.size() ? v[below] * (1 - part) + v[below + 1] * part : v[below];
}

// Where a session's wall time went: from the start to the first frame
// (start), its frames (guest, the run's own count), from the last frame to
// the exit (exit); and, of its frames, the guest's thread's time in
// self-heal work (handoff: requests, installs, cached objects' loads).
struct HeadlessSession {
  bool ran = false;
  double wall_s = 0, cpu_s = 0;
  double start_s = 0, guest_s = 0, exit_s = 0, handoff_s = 0;
  bool native = false;
};

HeadlessSession headless_session(const std::string& program, const std::string& rom, bool native,
                                 const std::string& cache, const std::string& folder) {
  std::vector<std::string> env_text{"VELMORANT_DIAGNOSTICS=0", "VELMORANT_HEAL_CACHE=" + cache,
                                    std::string("VELMORANT_SELFHEAL_TOVREKILE=") + (native ? "on" : "off")};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("VELMORANT_", 0) != 0) env_text.push_back(*e);
  const bench::GameRun run = bench::run_game_program(
      program, {"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle", "--quiet", "--frames", "3000", "--uncapped"},
      folder, env_text);
  HeadlessSession s;
  s.guest_s = bench::summary_field(run.out, "seconds");
  s.ran = run.ok && s.guest_s > 0;
  s.wall_s = run.wall_s;
  s.cpu_s = run.cpu_s;
  s.exit_s = run.after_summary_s;
  s.start_s = std::max(0.0, run.wall_s - s.guest_s - s.exit_s);
  s.handoff_s = bench::summary_field(run.out, "handoff_us") / 1e6;
  s.native = bench::summary_field(run.out, "native_calls") > 0;
  return s;
}

// Another build's game program, named by --baseline-game=PATH: its sessions
// run interleaved with this build's, so that both builds' ratios come from
// the same minutes of a shared machine.
std::string baseline_program;

// One build's sessions over the rounds: the road's wall time against the
// interpreter's run beside it, cold (the first session of a round, on an
// empty cache) and warm (the later ones), and where the time went.
struct RoadFigures {
  std::vector<double> cold, warm, cpu;
  std::vector<double> interpreter_start, interpreter_guest, interpreter_exit;
  std::vector<double> cold_start, cold_guest, cold_exit, warm_start, warm_guest, warm_exit;
  std::vector<double> cold_handoff, warm_handoff;
  double first_native = 0, last_compiles = 0, exit_after = 0;
};

// One session pair of `program` with `cache`: session n of its round. The
// order of the two alternates, so that neither always runs beside what
// the other left running (compiles finishing on their own).
bool session_pair(const std::string& program, const std::string& rom, const std::string& cache,
                  const std::string& folder, int n, RoadFigures& f) {
  HeadlessSession interpreted, road;
  int sources_before = 0;
  const auto run_road = [&] {
    sources_before = sources_in(cache);
    road = headless_session(program, rom, true, cache, folder);
  };
  if (n % 2) {
    interpreted = headless_session(program, rom, false, cache, folder);
    run_road();
  } else {
    run_road();
    interpreted = headless_session(program, rom, false, cache, folder);
  }
  if (!interpreted.ran || !road.ran) return false;
  f.last_compiles = sources_in(cache) - sources_before;
  if (road.native && f.first_native == 0) f.first_native = n;
  const double ratio = road.wall_s / interpreted.wall_s;
  (n == 1 ? f.cold : f.warm).push_back(ratio);
  f.cpu.push_back(interpreted.cpu_s > 0 ? road.cpu_s / interpreted.cpu_s : 0.0);
  f.interpreter_start.push_back(interpreted.start_s);
  f.interpreter_guest.push_back(interpreted.guest_s);
  f.interpreter_exit.push_back(interpreted.exit_s);
  (n == 1 ? f.cold_start : f.warm_start).push_back(road.start_s);
  (n == 1 ? f.cold_guest : f.warm_guest).push_back(road.guest_s);
  (n == 1 ? f.cold_exit : f.warm_exit).push_back(road.exit_s);
  (n == 1 ? f.cold_handoff : f.warm_handoff).push_back(road.handoff_s);
  f.exit_after = std::max(f.exit_after, road.exit_s);
  return true;
}

void report(benchmark::State& state, const std::string& prefix, const RoadFigures& f) {
  auto& c = state.counters;
  c[prefix + "first_native_session"] = f.first_native;
  c[prefix + "cold_wall_vs_interpreter"] = median(f.cold);
  c[prefix + "cold_wall_q1"] = quartile(f.cold, 0.25);
  c[prefix + "cold_wall_q3"] = quartile(f.cold, 0.75);
  c[prefix + "warm_wall_vs_interpreter_median"] = median(f.warm);
  c[prefix + "warm_wall_q1"] = quartile(f.warm, 0.25);
  c[prefix + "warm_wall_q3"] = quartile(f.warm, 0.75);
  c[prefix + "cpu_vs_interpreter_median"] = median(f.cpu);
  c[prefix + "compiles_started_last_session"] = f.last_compiles;
  c[prefix + "longest_exit_after_last_frame_s"] = f.exit_after;
  if (!prefix.empty()) return;
  // Where the time goes (medians, seconds): start, frames, exit.
  c["interpreter_start_s"] = median(f.interpreter_start);
  c["interpreter_guest_s"] = median(f.interpreter_guest);
  c["interpreter_exit_s"] = median(f.interpreter_exit);
  c["cold_start_s"] = median(f.cold_start);
  c["cold_guest_s"] = median(f.cold_guest);
  c["cold_exit_s"] = median(f.cold_exit);
  c["cold_handoff_s"] = median(f.cold_handoff);
  c["warm_start_s"] = median(f.warm_start);
  c["warm_guest_s"] = median(f.warm_guest);
  c["warm_exit_s"] = median(f.warm_exit);
  c["warm_handoff_s"] = median(f.warm_handoff);
}

void BM_HeadlessSessionsFromEmptyCache(benchmark::State& state) {
  const std::string name = kHeadlessCartridges[state.range(0)];
  const std::string rom =
      name.find('/') != std::string::npos ? std::string(VELMORANT_TEST_ROMS_DIR) + "/" + name : kPrograms + "/" + name;
  const int sessions = int(state.range(1));
  const int rounds = int(state.range(2));
  state.SetLabel(name);
  RoadFigures own, baseline;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      // This build and the baseline take turns to go first.
      const bool baseline_first = !baseline_program.empty() && round % 2 == 1;
      for (int pass = 0; pass < (baseline_program.empty() ? 1 : 2); ++pass) {
        const bool is_baseline = (pass == 0) == baseline_first;
        const std::string& program = is_baseline ? baseline_program : game_program;
        RoadFigures& figures = is_baseline ? baseline : own;
        char folder[] = "/tmp/bench-headless-sessions-XXXXXX";
        if (!mkdtemp(folder)) {
          state.SkipWithError("no scratch folder");
          return;
        }
        const std::string cache = std::string(folder) + "/cache";
        figures.first_native = 0;
        for (int n = 1; n <= sessions; ++n) {
          if (!session_pair(program, rom, cache, folder, n, figures)) {
            state.SkipWithError("a session of the game program failed");
            return;
          }
        }
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
      }
    }
  }
  report(state, "", own);
  if (!baseline_program.empty()) report(state, "baseline_", baseline);
}
BENCHMARK(BM_HeadlessSessionsFromEmptyCache)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(std::size(kHeadlessCartridges)) - 1, 1), {6}, {4}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (i > 0 && a.rfind("--baseline-game=", 0) == 0)
      baseline_program = a.substr(16);
    else
      rest.push_back(argv[i]);
  }
  return bench::run_benchmarks_taking_game(int(rest.size()), rest.data(), game_program);
}
