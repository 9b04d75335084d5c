// Uncapped headless frames per second of the game program: a CPU-bound
// cartridge that never waits, and a game-like one (tiled backgrounds,
// sprites, DMA, timers, VBlankIntrWait through the replacement BIOS). Each iteration runs
// the program as a child process for a fixed number of frames and reads the
// guest frame rate from its bounded-run summary, and the guest instructions
// it ran, counted per second of the whole process.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/hash.h"

extern char** environ;

namespace {

const std::string kPrograms = VELMORANT_TESTPROGS_DIR;
const std::string kGame = kPrograms + "/../game/TarrowbyDeluxeTovrek";

std::string sha1_of(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return sha1_hex(sha1_digest(bytes.data(), bytes.size()));
}

// The program's standard output for one run; empty when it failed.
std::string run_game(const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1 /* O_WRONLY */, 0);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  // The run leaves its coverage reports in its current directory.
  static const std::string scratch = [] {
    char folder[] = "/tmp/bench-headless-XXXXXX";
    return std::string(mkdtemp(folder) ? folder : "/tmp");
  }();
  posix_spawn_file_actions_addchdir_np(&actions, scratch.c_str());
  std::vector<std::string> text{kGame};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kGame.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return out;
}

double field(const std::string& out, const std::string& name) {
  const size_t at = out.find(" " + name + "=");
  return at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + name.size() + 2);
}

void headless_frames(benchmark::State& state, const char* cartridge) {
  const std::string rom = kPrograms + "/" + cartridge + ".gba";
  const int64_t frames = state.range(0);
  std::vector<std::string> args{"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle", "--quiet",
                                "--frames", std::to_string(frames), "--uncapped"};
  double fps_total = 0, insns_total = 0, seconds_total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::string out = run_game(args);
    seconds_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (out.empty()) {
      state.SkipWithError("the game program failed");
      return;
    }
    fps_total += field(out, "guest_fps");
    insns_total += field(out, "interpreted_insns");
  }
  state.counters["guest_fps"] = fps_total / double(state.iterations());
  state.counters["guest_insns_per_s"] = seconds_total > 0 ? insns_total / seconds_total : 0.0;
  state.counters["frames"] = double(frames);
}

void interpreter_only() {
  setenv("VELMORANT_SELFHEAL_TOVREKILE", "off", 1);
}

void BM_HeadlessCpuBound(benchmark::State& state) {
  interpreter_only();
  headless_frames(state, "run_cpu");
}
void BM_HeadlessGameLike(benchmark::State& state) {
  interpreter_only();
  headless_frames(state, "run_game_like");
}

BENCHMARK(BM_HeadlessCpuBound)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HeadlessGameLike)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(3);

// The CPU-bound cartridge with every function it runs native (healed on the
// spot, RAM code included, by the back-end of the second argument; a first
// untimed run fills the cache). Native code counts no instructions, so the
// rate is the interpreter's instructions per frame times the frame rate.
void BM_HeadlessCpuBoundNative(benchmark::State& state) {
  const int64_t frames = state.range(0);
  const char* backend = state.range(1) ? "tcc" : "gcc";
  const std::string rom = kPrograms + "/run_cpu.gba";
  std::vector<std::string> args{"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle", "--quiet",
                                "--frames", std::to_string(frames), "--uncapped"};
  interpreter_only();
  const std::string reference = run_game(args);
  const double insns_per_frame = field(reference, "interpreted_insns") / double(frames);
  char cache[] = "/tmp/bench-heal-cache-XXXXXX";
  if (!mkdtemp(cache)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  setenv("VELMORANT_SELFHEAL_TOVREKILE", "on", 1);
  setenv("VELMORANT_SYNC_OVERLAY_HEAL", "1", 1);
  setenv("VELMORANT_RAM_OVERLAY_HEAL", "1", 1);
  setenv("VELMORANT_HEAL_BACKEND", backend, 1);
  setenv("VELMORANT_HEAL_CACHE", cache, 1);
  if (run_game(args).empty()) {
    state.SkipWithError("the healing run failed");
    return;
  }
  double fps_total = 0;
  for (auto _ : state) {
    const std::string out = run_game(args);
    if (out.empty()) {
      state.SkipWithError("the game program failed");
      return;
    }
    fps_total += field(out, "guest_fps");
  }
  for (const char* name : {"VELMORANT_SYNC_OVERLAY_HEAL", "VELMORANT_RAM_OVERLAY_HEAL", "VELMORANT_HEAL_BACKEND",
                           "VELMORANT_HEAL_CACHE"})
    unsetenv(name);
  const double fps = fps_total / double(state.iterations());
  state.counters["guest_fps"] = fps;
  state.counters["guest_insns_per_s"] = insns_per_frame * fps;
}
BENCHMARK(BM_HeadlessCpuBoundNative)->Args({600, 0})->Args({600, 1})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
