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
#include <benchmark/benchmark.h>
#include <unistd.h>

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
const std::string kGame = kPrograms + "/../game/TarrowbyDeluxeTovrek";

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
      kGame, {"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle", "--window", "--frames", std::to_string(frames)},
      folder, env_text);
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

}  // namespace

BENCHMARK_MAIN();
