// Windowed play against headless play of the same cartridges, whole process.
// Host instructions are counted by callgrind, which gives the same count run
// after run where wall time on a shared machine does not: the emulation's
// (the core step less the frame's host work of composing, presenting,
// sound and autosave, which headless play does not do) and the whole
// process's, per guest instruction, interpreted and native (from a cache one
// synchronous heal filled; native code counts no instructions, so the guest
// count is the interpreted run's). The window is SDL's dummy video driver
// with the dummy audio driver; one benchmark plays paced, as a player does,
// and charges the sound device's pulls at real time (see there). Also: uncapped frame rates in wall time,
// windowed and headless in turn, and a still title screen's host
// instructions over 3,000 frames (waiting in the BIOS or polling).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/file_sha1.h"
#include "bench/game_program.h"

extern char** environ;

namespace {

const std::string kPrograms = VELMORANT_TESTPROGS_DIR;
// The game program the benchmarks run: this build's, or another build's
// named by --game=PATH (a copy of the previous build's, say), so that two
// builds are measured by one bench.
std::string game_program = kPrograms + "/../game/TarrowbyDeluxeTovrek";

// A folder of the run's own for the files it leaves (coverage reports,
// callgrind's output, a heal cache), made once and removed when the
// benchmarks end. Its name is plain data, which outlives every static.
char scratch_name[] = "/tmp/bench-window-XXXXXX";
const std::string& scratch() {
  static const std::string folder = [] {
    if (!mkdtemp(scratch_name)) return std::string("/tmp");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch_name, ec);
    });
    return std::string(scratch_name);
  }();
  return folder;
}

// Everything the command printed (standard output and error), and whether
// it ran and exited with 0.
bool run(const std::vector<std::string>& command, std::string& out) {
  out.clear();
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addchdir_np(&actions, scratch().c_str());
  std::vector<std::string> text = command;
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double field(const std::string& out, const std::string& name) {
  const size_t at = out.find(name + "=");
  return at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + name.size() + 1);
}

// callgrind's count of the instructions it collected.
double collected(const std::string& out) {
  const size_t at = out.find("Collected : ");
  return at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + 12);
}

struct Cartridge {
  const char* name;
  int frames;
};
const Cartridge kCartridges[] = {{"run_cpu", 120}, {"run_game_like", 300}, {"homebrew_snake", 120}};

// Unpaced unless `paced`: then at the handheld's frame rate, as a player
// plays, every frame presented.
std::vector<std::string> game_args(const std::string& cartridge, int frames, bool window, bool paced = false) {
  const std::string rom = kPrograms + "/" + cartridge + ".gba";
  std::vector<std::string> a{game_program, "--rom",      rom,        "--rom-sha1",
                             sha1_of(rom), "--bios-hle", "--frames", std::to_string(frames)};
  if (!paced) a.push_back("--uncapped");
  if (window)
    a.insert(a.end(), {"--window", "--no-launcher"});
  else
    a.push_back("--quiet");
  return a;
}

// Host instructions of one run: the emulation's alone (`core`) or the
// whole process's; 0 when the run failed.
double host_instructions(const std::vector<std::string>& game, bool core, std::string& out) {
  std::vector<std::string> command{"valgrind", "--tool=callgrind", "--callgrind-out-file=" + scratch() + "/cg.%p"};
  if (core) {
    // Collected inside the core step, less the frame's host work (inside
    // it, where the frame boundary is handled in place).
    command.insert(command.end(), {"--collect-atstart=no", "--toggle-collect=velmorant::run_core_step*",
                                   "--toggle-collect=velmorant::FrameHook::operator()*",
                                   "--toggle-collect=velmorant::run_frame_steps*"});
  }
  command.insert(command.end(), game.begin(), game.end());
  return run(command, out) ? collected(out) : 0.0;
}

void use_window_drivers() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Native runs take their code from a cache filled by one synchronous heal.
bool fill_heal_cache(const std::string& cartridge, int frames) {
  const std::string cache = scratch() + "/cache-" + cartridge;
  std::string out;
  if (!run({"mkdir", "-p", cache}, out)) return false;
  setenv("VELMORANT_SELFHEAL_TOVREKILE", "on", 1);
  setenv("VELMORANT_RAM_OVERLAY_HEAL", "1", 1);
  setenv("VELMORANT_HEAL_BACKEND", "gcc", 1);
  setenv("VELMORANT_HEAL_CACHE", cache.c_str(), 1);
  setenv("VELMORANT_SYNC_OVERLAY_HEAL", "1", 1);
  const bool healed = run(game_args(cartridge, frames, false), out);
  unsetenv("VELMORANT_SYNC_OVERLAY_HEAL");
  return healed;
}

void interpreter_only() {
  for (const char* name : {"VELMORANT_RAM_OVERLAY_HEAL", "VELMORANT_HEAL_BACKEND", "VELMORANT_HEAL_CACHE"})
    unsetenv(name);
  setenv("VELMORANT_SELFHEAL_TOVREKILE", "off", 1);
}

// Arguments: the cartridge (kCartridges), native (1) or interpreted (0).
void BM_WindowedVsHeadlessHostInstructions(benchmark::State& state) {
  const Cartridge& c = kCartridges[state.range(0)];
  const bool native = state.range(1) != 0;
  state.SetLabel(std::string(c.name) + (native ? " native" : " interpreted"));
  use_window_drivers();
  interpreter_only();
  std::string out;
  double guest[2] = {};  // headless, windowed
  for (const bool window : {false, true}) {
    if (!run(game_args(c.name, c.frames, window), out)) {
      state.SkipWithError("the game program failed");
      return;
    }
    guest[window] = field(out, "interpreted_insns");
  }
  if (native && !fill_heal_cache(c.name, c.frames)) {
    state.SkipWithError("the healing run failed");
    return;
  }
  double core[2] = {}, whole[2] = {};
  for (auto _ : state) {
    for (const bool window : {false, true}) {
      core[window] = host_instructions(game_args(c.name, c.frames, window), true, out);
      whole[window] = host_instructions(game_args(c.name, c.frames, window), false, out);
      if (core[window] == 0 || whole[window] == 0) {
        state.SkipWithError("valgrind or the game program failed");
        interpreter_only();
        return;
      }
    }
  }
  interpreter_only();
  state.counters["core_per_guest_headless"] = core[0] / guest[0];
  state.counters["core_per_guest_window"] = core[1] / guest[1];
  state.counters["core_window_vs_headless"] = (core[1] / guest[1]) / (core[0] / guest[0]);
  state.counters["whole_per_guest_headless"] = whole[0] / guest[0];
  state.counters["whole_per_guest_window"] = whole[1] / guest[1];
}
BENCHMARK(BM_WindowedVsHeadlessHostInstructions)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// Uncapped guest frames per second in a window and headless, in turn (the
// program's own figure for its run loop), interpreted.
void BM_WindowedVsHeadlessUncappedFps(benchmark::State& state) {
  const Cartridge& c = kCartridges[state.range(0)];
  state.SetLabel(c.name);
  use_window_drivers();
  interpreter_only();
  double fps[2] = {};
  std::string out;
  for (auto _ : state) {
    for (const bool window : {false, true}) {
      if (!run(game_args(c.name, 600, window), out)) {
        state.SkipWithError("the game program failed");
        return;
      }
      fps[window] += field(out, "guest_fps");
    }
  }
  state.counters["headless_fps"] = fps[0] / double(state.iterations());
  state.counters["window_fps"] = fps[1] / double(state.iterations());
}
BENCHMARK(BM_WindowedVsHeadlessUncappedFps)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

// The inclusive count callgrind_annotate gives a function whose name
// starts with `name`, from a profile's file; 0 when it is not there.
double inclusive(const std::string& profile, const std::string& name) {
  std::string out;
  if (!run({"callgrind_annotate", "--inclusive=yes", "--threshold=100", profile}, out)) return 0.0;
  const size_t at = out.find(":" + name + "(");
  if (at == std::string::npos) return 0.0;
  size_t line = out.rfind('\n', at);
  line = line == std::string::npos ? 0 : line + 1;
  std::string digits;
  for (size_t i = line; i < at && out[i] != '('; ++i)
    if (out[i] >= '0' && out[i] <= '9') digits += out[i];
  return digits.empty() ? 0.0 : std::atof(digits.c_str());
}

// The window's own work per guest frame, each part inclusive of what it
// calls, from a windowed run's profile: the parts with their function
// names (the previous build's name where a part was renamed).
struct WindowPart {
  const char* counter;
  std::vector<const char*> functions;
};
const WindowPart kWindowParts[] = {
    {"part_replay_record", {"velmorant::ReplayDiagnostics::fingerprint_frame"}},
    {"part_replay_writer", {"velmorant::debug::ReplayWriter::run"}},
    {"part_audio_pump", {"velmorant::audio_pump"}},
    {"part_frame_copy", {"velmorant::compose_frame", "gba::GbaPpu::copy_frame"}},
    {"part_present", {"velmorant::HostWindow::present_picture", "velmorant::HostWindow::present_frame"}},
    {"part_window_open", {"velmorant::open_windowed_play"}},
};

// The window's work done once a session: opening it (the video and sound
// devices, the renderer) and building the overlay's font atlas at the first
// overlay frame.
const char* const kOncePerSession[] = {"velmorant::open_windowed_play", "ImGui_ImplSDLRenderer_CreateFontsTexture"};
// A player's session: ten minutes of the handheld's frames (59.7275 a
// second).
constexpr double kSessionFrames = 10 * 60 * 59.7275;

// The window's whole-process cost per guest frame and instruction with its
// sound and its pictures at real time, as a player plays: the windowed run
// is paced, so every frame is presented, where an unpaced one shows only as
// many as the display's rate lets through in wall time. The dummy device
// pulls in wall time, and under callgrind the guest keeps real time only
// where the host is fast enough, so the device's thread may take other
// than the guest's share of output frames: its pulls are counted apart
// (instructions per output frame) and charged at the frames a device
// running at the guest's own rate would take. The window's parts per frame
// (kWindowParts) come with it. What the window does once a session
// (kOncePerSession) is charged once over a session of kSessionFrames, not
// over the run's few frames; the headless run's own start is left whole in
// its figure. Interpreted; the argument is the cartridge (kCartridges).
void BM_WindowCostAtRealTimeSound(benchmark::State& state) {
  const Cartridge& c = kCartridges[state.range(0)];
  state.SetLabel(c.name);
  use_window_drivers();
  interpreter_only();
  std::string out;
  double guest[2] = {}, whole[2] = {}, pull = 0, pulled = 0, rate = 0, once = 0;
  for (auto _ : state) {
    for (const bool window : {false, true}) {
      if (!run(game_args(c.name, c.frames, window, window), out)) {
        state.SkipWithError("the game program failed");
        return;
      }
      guest[window] = field(out, "interpreted_insns");
      const std::string profile = scratch() + "/cg-sound-" + std::to_string(window);
      std::vector<std::string> command{"valgrind", "--tool=callgrind", "--callgrind-out-file=" + profile};
      const std::vector<std::string> game = game_args(c.name, c.frames, window, window);
      command.insert(command.end(), game.begin(), game.end());
      if (!run(command, out) || (whole[window] = collected(out)) == 0) {
        state.SkipWithError("valgrind or the game program failed");
        return;
      }
      if (!window) continue;
      pulled = field(out, "audio_output_frames");
      const size_t at = out.find("output=");
      rate = at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + 7);
      pull = inclusive(profile, "audio_bridge_pull");
      once = 0;
      for (const char* function : kOncePerSession) once += inclusive(profile, function);
      for (const WindowPart& part : kWindowParts) {
        double cost = 0;
        for (const char* function : part.functions)
          if (cost == 0) cost = inclusive(profile, function);
        state.counters[part.counter] = cost / c.frames;
      }
    }
  }
  // The guest's frame rate: 2^24 cycles a second, 280,896 a frame.
  const double device_frames = double(c.frames) * rate * 280896.0 / 16777216.0;
  const double per_output_frame = pulled > 0 ? pull / pulled : 0.0;
  const double window = whole[1] - pull + per_output_frame * device_frames - once + once * c.frames / kSessionFrames;
  state.counters["once_per_session"] = once;
  state.counters["sound_per_output_frame"] = per_output_frame;
  state.counters["sound_pulled_vs_real_time"] = device_frames > 0 ? pulled / device_frames : 0.0;
  state.counters["whole_per_frame_headless"] = whole[0] / c.frames;
  state.counters["whole_per_frame_window"] = window / c.frames;
  state.counters["whole_per_guest_headless"] = whole[0] / guest[0];
  state.counters["whole_per_guest_window"] = window / guest[1];
  state.counters["window_vs_headless"] = (window / guest[1]) / (whole[0] / guest[0]);
}
BENCHMARK(BM_WindowCostAtRealTimeSound)->DenseRange(0, 2)->Unit(benchmark::kSecond)->Iterations(1);

// The still title screen over 3,000 frames, headless, interpreted: host
// instructions of the whole process and per frame. Its main loop waits for
// each VBlank in the BIOS (run_title_screen), by polling VCOUNT
// (video_title_polled) or by polling the VBlank flag (video_title_polled_
// dispstat), or after each VBlank waits for the start key by polling
// KEYINPUT (video_title_keywait); the argument picks one.
void BM_StillTitleScreenHostInstructions(benchmark::State& state) {
  const char* const kTitles[] = {"run_title_screen", "video_title_polled", "video_title_polled_dispstat",
                                 "video_title_keywait"};
  const char* title = kTitles[state.range(0)];
  state.SetLabel(title);
  interpreter_only();
  std::string out;
  double total = 0;
  for (auto _ : state) {
    total = host_instructions(game_args(title, 3000, false), false, out);
    if (total == 0) {
      state.SkipWithError("valgrind or the game program failed");
      return;
    }
  }
  state.counters["host_insns"] = total;
  state.counters["host_insns_per_frame"] = total / 3000;
}
BENCHMARK(BM_StillTitleScreenHostInstructions)->DenseRange(0, 3)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::run_benchmarks_taking_game(argc, argv, game_program); }
