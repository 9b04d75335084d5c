// Uncapped headless frames per second of the game program: a CPU-bound
// cartridge that never waits, and a game-like one (tiled backgrounds,
// sprites, DMA, timers, VBlankIntrWait through the replacement BIOS). Each iteration runs
// the program as a child process for a fixed number of frames and reads the
// guest frame rate from its bounded-run summary, and the guest instructions
// it ran, counted per second of the whole process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/file_sha1.h"
#include "bench/game_program.h"

namespace {

const std::string kPrograms = VELMORANT_TESTPROGS_DIR;
// The game program the benchmarks run: this build's, or another build's
// named by --game=PATH, so that two builds run side by side under the same
// load give comparable figures.
std::string game_program = kPrograms + "/../game/TarrowbyDeluxeTovrek";

// The program's standard output for one run; empty when it failed. With
// `after_last_frame_s`: the wall time from its bounded-run summary (written
// as the last frame ends) to its exit.
std::string run_game(const std::vector<std::string>& args, double* after_last_frame_s = nullptr) {
  // The run leaves its coverage reports in its current directory.
  static const std::string scratch = [] {
    char folder[] = "/tmp/bench-headless-XXXXXX";
    return std::string(mkdtemp(folder) ? folder : "/tmp");
  }();
  const bench::GameRun run = bench::run_game_program(game_program, args, scratch);
  if (!run.ok) return {};
  if (after_last_frame_s) *after_last_frame_s = run.after_summary_s;
  return run.out;
}

// A bounded uncapped headless run of `frames` frames of `rom`.
std::vector<std::string> headless_args(const std::string& rom, int frames) {
  return {"--rom",   rom,        "--rom-sha1",           sha1_of(rom), "--bios-hle",
          "--quiet", "--frames", std::to_string(frames), "--uncapped"};
}

double field(const std::string& out, const std::string& name) { return bench::summary_field(out, name); }

void headless_frames(benchmark::State& state, const char* cartridge) {
  const std::string rom = kPrograms + "/" + cartridge + ".gba";
  const int64_t frames = state.range(0);
  std::vector<std::string> args{"--rom",   rom,        "--rom-sha1",           sha1_of(rom), "--bios-hle",
                                "--quiet", "--frames", std::to_string(frames), "--uncapped"};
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

void interpreter_only() { setenv("VELMORANT_SELFHEAL_TOVREKILE", "off", 1); }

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
  std::vector<std::string> args{"--rom",   rom,        "--rom-sha1",           sha1_of(rom), "--bios-hle",
                                "--quiet", "--frames", std::to_string(frames), "--uncapped"};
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
  for (const char* name :
       {"VELMORANT_SYNC_OVERLAY_HEAL", "VELMORANT_RAM_OVERLAY_HEAL", "VELMORANT_HEAL_BACKEND", "VELMORANT_HEAL_CACHE"})
    unsetenv(name);
  const double fps = fps_total / double(state.iterations());
  state.counters["guest_fps"] = fps;
  state.counters["guest_insns_per_s"] = insns_per_frame * fps;
}
BENCHMARK(BM_HeadlessCpuBoundNative)->Args({600, 0})->Args({600, 1})->Unit(benchmark::kMillisecond)->Iterations(3);

// Warm native code against the interpreter on the same cartridge: both runs
// go the same way to the same frame, so their guest instructions are the
// interpreter-only run's count, and the ratio is that of whole-process wall
// times. The native runs take the default road (background heals, ROM code
// only) from a cache that one untimed run with synchronous heals filled.
// Arguments: the cartridge (kNativeCartridges), the back-end (0 g++, 1 tcc).
struct NativeCartridge {
  const char* path;  // under the test programs, or the shared cartridges
  bool shared;
  int frames;
};
const NativeCartridge kNativeCartridges[] = {
    {"bench_game_frame.gba", false, 1200},
    {"run_game_like.gba", false, 1200},
    {"run_cpu.gba", false, 600},
    {"fuzzarm/ARM_Any.gba", true, 1200},
    {"fuzzarm/THUMB_Any.gba", true, 1200},
    {"fuzzarm/FuzzARM.gba", true, 1200},
    {"gba-tests/arm.gba", true, 600},
    {"gba-tests/thumb.gba", true, 600},
    {"gba-tests/memory.gba", true, 600},
    {"gba-tests/bios.gba", true, 600},
    // An interrupt through the BIOS at every line, whose handler writes the
    // display control.
    {"video_line_effects.gba", false, 600},
};

double seconds_of(const std::vector<std::string>& args, std::string* out, double* after_last_frame_s = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  *out = run_game(args, after_last_frame_s);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void native_vs_interpreter(benchmark::State& state, bool ram_code, int frames = 0) {
  const NativeCartridge& c = kNativeCartridges[state.range(0)];
  const char* backend = state.range(1) ? "tcc" : "gcc";
  if (ram_code) setenv("VELMORANT_RAM_OVERLAY_HEAL", "1", 1);
  const std::string rom = c.shared ? std::string(VELMORANT_TEST_ROMS_DIR) + "/" + c.path : kPrograms + "/" + c.path;
  state.SetLabel(std::string(c.path) + " " + backend + (ram_code ? " RAM code too" : ""));
  const std::vector<std::string> args{"--rom",      rom,       "--rom-sha1", sha1_of(rom),
                                      "--bios-hle", "--quiet", "--frames",   std::to_string(frames ? frames : c.frames),
                                      "--uncapped"};
  char cache[] = "/tmp/bench-native-cache-XXXXXX";
  if (!mkdtemp(cache)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  setenv("VELMORANT_HEAL_BACKEND", backend, 1);
  setenv("VELMORANT_HEAL_CACHE", cache, 1);
  setenv("VELMORANT_SELFHEAL_TOVREKILE", "on", 1);
  setenv("VELMORANT_SYNC_OVERLAY_HEAL", "1", 1);
  std::string out;
  const bool healed = !run_game(args).empty();
  unsetenv("VELMORANT_SYNC_OVERLAY_HEAL");
  if (!healed) {
    state.SkipWithError("the healing run failed");
    return;
  }
  double interpreted_s = 0, native_s = 0, insns = 0;
  for (auto _ : state) {
    setenv("VELMORANT_SELFHEAL_TOVREKILE", "off", 1);
    interpreted_s += seconds_of(args, &out);
    insns += field(out, "interpreted_insns");
    const bool interpreted_ran = !out.empty();
    setenv("VELMORANT_SELFHEAL_TOVREKILE", "on", 1);
    native_s += seconds_of(args, &out);
    if (!interpreted_ran || out.empty()) {
      state.SkipWithError("the game program failed");
      break;
    }
  }
  unsetenv("VELMORANT_HEAL_BACKEND");
  unsetenv("VELMORANT_HEAL_CACHE");
  unsetenv("VELMORANT_RAM_OVERLAY_HEAL");
  interpreter_only();
  state.counters["interpreter_insns_per_s"] = interpreted_s > 0 ? insns / interpreted_s : 0.0;
  state.counters["native_insns_per_s"] = native_s > 0 ? insns / native_s : 0.0;
  state.counters["native_vs_interpreter"] = native_s > 0 ? interpreted_s / native_s : 0.0;
}
void BM_NativeVsInterpreter(benchmark::State& state) { native_vs_interpreter(state, false); }
BENCHMARK(BM_NativeVsInterpreter)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(std::size(kNativeCartridges)) - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The game-shaped cartridge with its IWRAM routine native too (RAM code is
// healed only when its switch is on): what the default road leaves on the
// interpreter.
void BM_NativeVsInterpreterRamCode(benchmark::State& state) { native_vs_interpreter(state, true); }
BENCHMARK(BM_NativeVsInterpreterRamCode)->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMillisecond)->Iterations(5);

// The game-shaped cartridge over a minute of play (3,600 frames), where the
// process's start and exit weigh less; the third argument says whether its
// IWRAM routine is native too.
void BM_NativeVsInterpreterMinute(benchmark::State& state) { native_vs_interpreter(state, state.range(2) != 0, 3600); }
BENCHMARK(BM_NativeVsInterpreterMinute)->Args({0, 0, 0})->Args({0, 0, 1})->Unit(benchmark::kMillisecond)->Iterations(5);

// The default road as a new player meets it: an empty cache (a new
// program folder's), background compiles, sessions of 3,000 frames one
// after another as a player starts them, each paired with an
// interpreter-only run. A compile a session's end leaves running finishes
// on its own while the next session plays. Counters: the session in which
// native code first ran (0: none of them), whole-process wall time against
// the interpreter's in the first session (cold) and the last (warm), the
// same for CPU time (the program's and that of the compiles it waited
// for, steadier than wall time on a shared machine), the
// most time a session spent outside its frames beyond the interpreter's
// (start and exit), and the longest a native session took from its last
// frame to its exit. Arguments: the cartridge (kRoadCartridges, the own
// programs first, then shared cartridges), the sessions.
const char* const kRoadCartridges[] = {
    "homebrew_snake.gba", "homebrew_particles.gba",       "homebrew_life.gba", "bench_game_frame.gba",
    "run_cpu.gba",        "homebrew_snake_flag_wait.gba", "gba-tests/arm.gba", "gba-tests/thumb.gba"};

struct SessionRun {
  double wall = 0, cpu = 0, frames_seconds = 0, after_last_frame = 0;
  bool native = false;
};

// The CPU time of this process's children that ended, and of the children
// they waited for.
double children_cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

SessionRun session_of(const std::vector<std::string>& args) {
  std::string out;
  SessionRun r;
  const double cpu_before = children_cpu_seconds();
  r.wall = seconds_of(args, &out, &r.after_last_frame);
  r.cpu = children_cpu_seconds() - cpu_before;
  r.frames_seconds = field(out, "seconds");
  r.native = field(out, "native_calls") > 0;
  return r;
}

void BM_DefaultRoadSessions(benchmark::State& state) {
  const std::string name = kRoadCartridges[state.range(0)];
  const std::string rom =
      name.find('/') != std::string::npos ? std::string(VELMORANT_TEST_ROMS_DIR) + "/" + name : kPrograms + "/" + name;
  const int sessions = int(state.range(1));
  state.SetLabel(name);
  const std::vector<std::string> args = headless_args(rom, 3000);
  double first_native = 0, cold = 0, warm = 0, cold_cpu = 0, warm_cpu = 0, outside = 0, exit_after = 0;
  for (auto _ : state) {
    char cache[] = "/tmp/bench-road-cache-XXXXXX";
    if (!mkdtemp(cache)) {
      state.SkipWithError("no scratch folder");
      return;
    }
    setenv("VELMORANT_HEAL_CACHE", cache, 1);
    first_native = 0;
    for (int n = 1; n <= sessions; ++n) {
      setenv("VELMORANT_SELFHEAL_TOVREKILE", "off", 1);
      const SessionRun interpreted = session_of(args);
      setenv("VELMORANT_SELFHEAL_TOVREKILE", "on", 1);
      const SessionRun road = session_of(args);
      if (interpreted.frames_seconds <= 0 || road.frames_seconds <= 0) {
        state.SkipWithError("the game program failed");
        return;
      }
      if (road.native && first_native == 0) first_native = n;
      const double ratio = road.wall / interpreted.wall;
      const double cpu_ratio = interpreted.cpu > 0 ? road.cpu / interpreted.cpu : 0.0;
      if (n == 1) cold = ratio, cold_cpu = cpu_ratio;
      warm = ratio;
      warm_cpu = cpu_ratio;
      outside = std::max(outside, (road.wall - road.frames_seconds) - (interpreted.wall - interpreted.frames_seconds));
      exit_after = std::max(exit_after, road.after_last_frame);
    }
  }
  unsetenv("VELMORANT_HEAL_CACHE");
  interpreter_only();
  state.counters["first_native_session"] = first_native;
  state.counters["cold_wall_vs_interpreter"] = cold;
  state.counters["warm_wall_vs_interpreter"] = warm;
  state.counters["cold_cpu_vs_interpreter"] = cold_cpu;
  state.counters["warm_cpu_vs_interpreter"] = warm_cpu;
  state.counters["most_outside_frames_s"] = outside;
  state.counters["longest_exit_after_last_frame_s"] = exit_after;
}
BENCHMARK(BM_DefaultRoadSessions)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(std::size(kRoadCartridges)) - 1, 1), {8}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// What a cold synchronous heal costs: every function the first 300 frames
// reach compiled by g++ from an empty cache. Counters: the C text emitted
// and the compilers' CPU seconds per guest instruction the objects cover
// (each counted once), the objects and those instructions. Argument: the
// cartridge (kHealCartridges).
const char* const kHealCartridges[] = {"gba-tests/arm.gba",    "gba-tests/thumb.gba",       "fuzzarm/THUMB_Any.gba",
                                       "homebrew_snake.gba",   "homebrew_particles.gba",    "homebrew_life.gba",
                                       "bench_game_frame.gba", "homebrew_life_buffered.gba"};

struct EmittedText {
  double bytes = 0, objects = 0;
  std::set<uint32_t> instructions;
};

// The sources of `cache`: their sizes and the guest instructions of the
// functions they hold (the head line each begins with names its range).
EmittedText emitted_text(const std::string& cache) {
  EmittedText t;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(cache)) {
    if (entry.path().extension() != ".c") continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    t.bytes += double(text.size());
    ++t.objects;
    unsigned start = 0, end = 0;
    char mode[8] = {};
    const size_t at = text.find("// function 0x");
    if (at == std::string::npos ||
        std::sscanf(text.c_str() + at, "// function 0x%x mode=%7s end=0x%x", &start, mode, &end) != 3)
      continue;
    const unsigned step = std::string(mode) == "thumb" ? 2 : 4;
    for (unsigned a = start; a < end; a += step) t.instructions.insert(a);
  }
  return t;
}

void BM_ColdHealCost(benchmark::State& state) {
  const std::string name = kHealCartridges[state.range(0)];
  const bool shared = name.find('/') != std::string::npos;
  const std::string rom = shared ? std::string(VELMORANT_TEST_ROMS_DIR) + "/" + name : kPrograms + "/" + name;
  state.SetLabel(name);
  const std::vector<std::string> args = headless_args(rom, 300);
  EmittedText text;
  double cpu = 0;
  for (auto _ : state) {
    char cache[] = "/tmp/bench-cold-heal-XXXXXX";
    if (!mkdtemp(cache)) {
      state.SkipWithError("no scratch folder");
      return;
    }
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"VELMORANT_SELFHEAL_TOVREKILE", "on"},
                                      {"VELMORANT_SYNC_OVERLAY_HEAL", "1"},
                                      {"VELMORANT_HEAL_BACKEND", "gcc"},
                                      {"VELMORANT_HEAL_CACHE", cache}})
      setenv(name, value, 1);
    const double before = children_cpu_seconds();
    const bool ran = !run_game(args).empty();
    cpu = children_cpu_seconds() - before;
    for (const char* v : {"VELMORANT_SYNC_OVERLAY_HEAL", "VELMORANT_HEAL_BACKEND", "VELMORANT_HEAL_CACHE"}) unsetenv(v);
    if (!ran) {
      state.SkipWithError("the healing run failed");
      return;
    }
    text = emitted_text(cache);
  }
  interpreter_only();
  const double instructions = double(std::max<size_t>(text.instructions.size(), 1));
  state.counters["objects"] = text.objects;
  state.counters["guest_instructions"] = double(text.instructions.size());
  state.counters["c_bytes_per_instruction"] = text.bytes / instructions;
  state.counters["process_cpu_s"] = cpu;
  state.counters["cpu_ms_per_instruction"] = 1000.0 * cpu / instructions;
}
BENCHMARK(BM_ColdHealCost)
    ->DenseRange(0, int(std::size(kHealCartridges)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::run_benchmarks_taking_game(argc, argv, game_program); }
