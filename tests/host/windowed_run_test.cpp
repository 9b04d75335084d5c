// The game program in windowed play on a virtual display: what the window
// shows against the cartridge's pass picture, the tone a cartridge plays
// as it reaches the sound device, and a run ended by a signal, cleanly and
// with its battery save written.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/run/own_display.h"
#include "tests/support/game_process.h"
#include "tests/support/picture.h"
#include "tests/support/x11_game_keys.h"
#include "tests/support/x11_screen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::read_text;
using testsupport::Rgb888Picture;

std::string work_dir(const std::string& name) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "windowed" / name;
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  fs::create_symlink(VELMORANT_GAME_PROGRAM, dir / "game");
  return dir.string();
}

using testsupport::GameProcess;
using testsupport::grab_window;
using testsupport::sha1_of;
using testsupport::tap_key;

// The centre pixel of every scale x scale block.
Rgb888Picture shrink(const Rgb888Picture& big, int scale) {
  Rgb888Picture small;
  small.width = big.width / scale;
  small.height = big.height / scale;
  small.pixels.resize(size_t(small.width) * small.height * 3);
  for (int y = 0; y < small.height; ++y)
    for (int x = 0; x < small.width; ++x)
      for (int c = 0; c < 3; ++c)
        small.pixels[(size_t(y) * small.width + x) * 3 + c] =
            big.pixels[(size_t(y * scale + scale / 2) * big.width + x * scale + scale / 2) * 3 + c];
  return small;
}

// Cases that run without a window manager on the test's display and again
// with openbox on a display of their own.
class WindowedRunOnDesktop : public runtest::DesktopCase {
 protected:
  WindowedRunOnDesktop() : DesktopCase(VELMORANT_WITH_DISPLAY, "WINDOWED_RUN_OWN_DISPLAY") {}
  std::string folder(const std::string& name) const { return work_dir(own_name(name)); }
};

// Unpaced, a still title screen runs far faster than the display: every
// frame is composed and handed to the window, which shows at most one a
// display refresh and says how many it did not show.
TEST_P(WindowedRunOnDesktop, AnUncappedRunPresentsNoFasterThanTheDisplay) {
  if (outer()) return;
  const std::string rom = testsupport::test_programs_dir() + "/run_title_screen.gba";
  const std::string dir = folder("uncapped");
  const auto start = std::chrono::steady_clock::now();
  GameProcess game(dir,
                   {"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle", "--frames", "1200", "--uncapped",
                    "--window", "--no-launcher"},
                   {{"SDL_AUDIODRIVER", "dummy"}});
  ASSERT_TRUE(game.started());
  ASSERT_EQ(game.wait(std::chrono::seconds(120)), 0) << game.err();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string err = game.err() + game.out();
  EXPECT_NE(err.find("frames_presented=1200"), std::string::npos) << err;
  int hz = 0;
  unsigned long long shown = 0, skipped = 0;
  char last[16] = {};
  const size_t at = err.find("presents at the display's rate");
  ASSERT_NE(at, std::string::npos) << "every frame was shown in " << seconds << " s\n" << err;
  ASSERT_EQ(std::sscanf(err.c_str() + at,
                        "presents at the display's rate (%d Hz): %llu shown, %llu not shown, the last %15[a-z ]", &hz,
                        &shown, &skipped, last),
            4)
      << err;
  EXPECT_EQ(shown + skipped, 1200u) << err;
  // One refresh period between presents, the first at once.
  EXPECT_LE(double(shown), seconds * hz + 1) << seconds << " s at " << hz << " Hz";
  // A last frame that came inside the refresh period is shown as the window
  // closes; one that came after it (a slow host, a loaded machine) already
  // was.
  const bool last_shown = std::string(last) == "shown";
  ASSERT_TRUE(last_shown || std::string(last) == "not shown") << err;
  EXPECT_NE(err.find("session_health (exit) frames=" + std::to_string(shown + (last_shown ? 0 : 1)) + " "),
            std::string::npos)
      << "the last frame is shown before the window closes\n"
      << err;
}

TEST_P(WindowedRunOnDesktop, ShowsThePassPictureAndEndsCleanlyOnASignal) {
  if (outer()) return;
  const std::string rom = testsupport::test_roms_dir() + "/gba-tests/sram.gba";
  Rgb888Picture expected;
  ASSERT_TRUE(testsupport::load_png(testsupport::test_roms_dir() + "/expected/gba-tests-pass.png", expected));
  const std::string dir = folder("sram");
  GameProcess game(dir, {"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle", "--save", dir + "/sram.sav"},
                   {{"SDL_AUDIODRIVER", "dummy"}});
  ASSERT_TRUE(game.started());

  Display* display = testsupport::open_watching_display();
  ASSERT_NE(display, nullptr) << "no X display";
  // The default scale is 3: a 720 x 480 window.
  long differences = -1;
  Rgb888Picture shot;
  for (int attempt = 0; attempt < 120 && differences != 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (grab_window(display, 720, 480, shot))
      differences = testsupport::count_15bit_differences(shrink(shot, 3), expected);
  }
  XCloseDisplay(display);
  if (differences != 0 && !shot.pixels.empty()) testsupport::save_png(dir + "/window.png", shot);
  EXPECT_EQ(differences, 0) << "the window never showed the pass picture; last screenshot in " << dir;

  game.signal(SIGTERM);
  const int code = game.wait(std::chrono::seconds(20));
  EXPECT_EQ(code, 0) << game.err();
  EXPECT_NE(game.err().find("host_window: session_health (exit) frames="), std::string::npos) << game.err();
  ASSERT_TRUE(fs::exists(dir + "/sram.sav")) << "the battery save is written at the end of the run";
  EXPECT_EQ(fs::file_size(dir + "/sram.sav"), 32768u);
}

// The game window of the given size (in a window manager's frame too).
Window find_window(Display* d, int width, int height) {
  testsupport::ShownWindow shown;
  return testsupport::find_shown_window(d, width, height, shown) ? shown.id : 0;
}

// The game window of the given size, polled every `step` for up to 120 steps; 0 if it never maps.
Window wait_for_window(Display* d, int width, int height, std::chrono::milliseconds step) {
  Window window = 0;
  for (int attempt = 0; attempt < 120 && !window; ++attempt) {
    std::this_thread::sleep_for(step);
    window = find_window(d, width, height);
  }
  return window;
}

// The ways a game window goes away from outside the program.
enum class WindowEnd { CloseRequest, Destroyed, ClientKilled };

std::string window_end_name(const ::testing::TestParamInfo<WindowEnd>& info) {
  static const char* const names[] = {"CloseRequest", "Destroyed", "ClientKilled"};
  return names[int(info.param)];
}

class WindowGoesAway : public ::testing::TestWithParam<WindowEnd> {};

TEST_P(WindowGoesAway, TheRunSavesAndExitsCleanly) {
  const std::string rom = testsupport::test_roms_dir() + "/gba-tests/sram.gba";
  const std::string dir = work_dir("window_end_" + std::to_string(int(GetParam())));
  GameProcess game(dir, {"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle", "--save", dir + "/sram.sav"},
                   {{"SDL_AUDIODRIVER", "dummy"}});
  ASSERT_TRUE(game.started());
  Display* display = testsupport::open_watching_display();
  ASSERT_NE(display, nullptr) << "no X display";
  Window window = wait_for_window(display, 720, 480, std::chrono::milliseconds(250));
  ASSERT_NE(window, 0u) << "no game window";
  // The cartridge shows its pass picture once it has written and checked its SRAM.
  Rgb888Picture expected, shot;
  ASSERT_TRUE(testsupport::load_png(testsupport::test_roms_dir() + "/expected/gba-tests-pass.png", expected));
  long differences = -1;
  for (int attempt = 0; attempt < 300 && differences != 0; ++attempt) {
    if (grab_window(display, 720, 480, shot))
      differences = testsupport::count_15bit_differences(shrink(shot, 3), expected);
    if (differences != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(differences, 0) << "the window never showed the pass picture";
  switch (GetParam()) {
    case WindowEnd::CloseRequest: {  // what a window manager's close button sends
      testsupport::send_close_request(display, window);
      break;
    }
    case WindowEnd::Destroyed: XDestroyWindow(display, window); break;
    case WindowEnd::ClientKilled: XKillClient(display, window); break;
  }
  XSync(display, False);
  XCloseDisplay(display);
  EXPECT_EQ(game.wait(std::chrono::seconds(20)), 0) << game.err();
  ASSERT_TRUE(fs::exists(dir + "/sram.sav")) << game.err();
  EXPECT_EQ(fs::file_size(dir + "/sram.sav"), 32768u);
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowGoesAway,
                         ::testing::Values(WindowEnd::CloseRequest, WindowEnd::Destroyed, WindowEnd::ClientKilled),
                         window_end_name);

// True once the game window of the given size shows another picture than
// `before`, looked at every 50 ms for up to 30 s.
bool wait_for_change(Display* d, int width, int height, const Rgb888Picture& before) {
  Rgb888Picture shot;
  for (int attempt = 0; attempt < 600; ++attempt) {
    if (grab_window(d, width, height, shot) && testsupport::count_15bit_differences(before, shot) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The pointer into the window, so that it has the keyboard focus.
void point_into(Display* d, Window window) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, window, &a)) return;
  XTestFakeMotionEvent(d, -1, a.x + a.width / 2, a.y + a.height / 2, 0);
  XFlush(d);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void hold_key(Display* d, KeySym key, bool down) {
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), down ? True : False, 0);
  XFlush(d);
}

std::string first_segment(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().string();
    if (name.size() > 14 && name.compare(name.size() - 14, 14, "-000001.replay") == 0) return name;
  }
  return {};
}

// The game-like cartridge halts in the BIOS between frames, so its frames
// end while the CPU waits; the key-driven one polls the keys all through
// the frame. Each recording holds the pad and a button.
class HeldKeysRecording : public ::testing::TestWithParam<const char*> {};

TEST_P(HeldKeysRecording, ReplaysEveryWay) {
  const std::string rom = testsupport::test_programs_dir() + "/" + GetParam() + ".gba";
  const std::string dir = work_dir(std::string("replay_roads_") + GetParam());
  const std::vector<std::string> base{"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle"};
  {
    GameProcess game(
        dir, base,
        {{"SDL_AUDIODRIVER", "dummy"}, {"VELMORANT_DIAGNOSTICS", "1"}, {"VELMORANT_DIAGNOSTICS_DIR", dir + "/rec"}});
    ASSERT_TRUE(game.started());
    Display* display = testsupport::open_watching_display();
    ASSERT_NE(display, nullptr) << "no X display";
    Window window = wait_for_window(display, 720, 480, std::chrono::milliseconds(250));
    ASSERT_NE(window, 0u) << "no game window";
    point_into(display, window);
    Rgb888Picture before;
    ASSERT_TRUE(grab_window(display, 720, 480, before));
    hold_key(display, XK_Right, true);
    hold_key(display, XK_x, true);
    // The keys are held for as long as a player would, counted from the
    // game's first frame after them (a loaded machine starts the game late).
    ASSERT_TRUE(wait_for_change(display, 720, 480, before)) << "the game ran no frame";
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    hold_key(display, XK_x, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    hold_key(display, XK_Right, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    XCloseDisplay(display);
    game.signal(SIGTERM);
    ASSERT_EQ(game.wait(std::chrono::seconds(20)), 0) << game.err();
  }
  const std::string segment = first_segment(dir + "/rec");
  ASSERT_FALSE(segment.empty()) << "no recording in " << dir << "/rec";

  struct Road {
    const char* name;
    std::vector<std::string> extra;
    bool hold_keys;  // keys held on the display while it replays
    std::map<std::string, std::string> switches{};
  };
  // The recording ran the interpreter only: so does its replay, even with
  // the translator on and asked to compile at every miss.
  const std::map<std::string, std::string> compile_at_misses{{"VELMORANT_SELFHEAL_TOVREKILE", "on"},
                                                             {"VELMORANT_SYNC_OVERLAY_HEAL", "1"},
                                                             {"VELMORANT_HEAL_CACHE", dir + "/cache"}};
  const Road roads[] = {
      {"headless, bounded", {"--frames", "100000"}, false},
      {"headless, bounded, uncapped", {"--frames", "100000", "--uncapped"}, false},
      {"in the window, keys held", {}, true},
      {"headless, the translator asked to compile", {"--frames", "100000"}, false, compile_at_misses},
  };
  for (const Road& road : roads) {
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--replay-diagnostic", segment});
    args.insert(args.end(), road.extra.begin(), road.extra.end());
    std::map<std::string, std::string> env{{"SDL_AUDIODRIVER", "dummy"}, {"VELMORANT_DIAGNOSTICS_DIR", dir + "/diag"}};
    env.insert(road.switches.begin(), road.switches.end());
    GameProcess replay(dir, args, env);
    ASSERT_TRUE(replay.started());
    Display* display = road.hold_keys ? testsupport::open_watching_display() : nullptr;
    if (display) {
      // A replay that ends before its window is found leaves none to point into.
      Window window = wait_for_window(display, 720, 480, std::chrono::milliseconds(100));
      if (window) point_into(display, window);
      hold_key(display, XK_Left, true);
      hold_key(display, XK_z, true);
    }
    const int code = replay.wait(std::chrono::seconds(60));
    if (display) {
      hold_key(display, XK_Left, false);
      hold_key(display, XK_z, false);
      XCloseDisplay(display);
    }
    EXPECT_EQ(code, 0) << road.name << "\n" << replay.err();
    EXPECT_NE(replay.err().find("replay MATCHED: all "), std::string::npos) << road.name << "\n" << replay.err();
    if (road.switches.empty()) continue;
    size_t objects = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir + "/cache", ec)) objects += e.path().extension() == ".so";
    EXPECT_EQ(objects, 0u) << road.name << ": the replay compiled native code its recording never ran";
  }
}

INSTANTIATE_TEST_SUITE_P(Cartridges, HeldKeysRecording, ::testing::Values("run_game_like", "runctl_keys"));

// A recording made with native code, replayed by the interpreter alone:
// the replay says once, with the reason, that its native code differs.
TEST(WindowedRun, AnInterpreterReplayOfANativeRecordingSaysWhyOnce) {
  const std::string rom = testsupport::test_programs_dir() + "/run_game_like.gba";
  const std::string dir = work_dir("native_recording");
  const std::vector<std::string> base{"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle"};
  // Native code enters the recording where a background compile finished
  // (a loaded machine may take a while): the session is played until the
  // recording holds some, then ended.
  const auto recorded_native = [&dir] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir + "/rec", ec))
      if (e.path().extension() == ".replay" && read_text(e.path().string()).find("\nO ") != std::string::npos)
        return true;
    return false;
  };
  {
    std::vector<std::string> args = base;
    args.push_back("--window");
    GameProcess game(dir, args,
                     {{"SDL_AUDIODRIVER", "dummy"},
                      {"VELMORANT_DIAGNOSTICS", "1"},
                      {"VELMORANT_DIAGNOSTICS_DIR", dir + "/rec"},
                      {"VELMORANT_SELFHEAL_TOVREKILE", "on"},
                      {"VELMORANT_HEAL_CACHE", dir + "/cache"}});
    ASSERT_TRUE(game.started());
    for (int i = 0; i < 1200 && !recorded_native(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    game.signal(SIGTERM);
    ASSERT_EQ(game.wait(std::chrono::seconds(60)), 0) << game.err();
  }
  const std::string segment = first_segment(dir + "/rec");
  ASSERT_FALSE(segment.empty()) << "no recording in " << dir << "/rec";
  ASSERT_TRUE(recorded_native()) << "the recording ran no native code";
  std::vector<std::string> args = base;
  args.insert(args.end(), {"--replay-diagnostic", segment, "--frames", "100000"});
  GameProcess replay(dir, args, {{"SDL_AUDIODRIVER", "dummy"}, {"VELMORANT_DIAGNOSTICS_DIR", dir + "/diag"}});
  ASSERT_TRUE(replay.started());
  replay.wait(std::chrono::seconds(120));
  const std::string err = replay.err();
  const std::string warning = "native-code coverage differs from the recording";
  const size_t at = err.find(warning);
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(warning, at + 1), std::string::npos) << "the warning came more than once\n" << err;
  const size_t line = err.rfind('\n', at) + 1;
  EXPECT_EQ(err.compare(line, 40, "[velmorant:diagnostics] WARNING: cannot "), 0) << err.substr(line, at - line);
}

TEST(WindowedRun, TheCartridgesToneReachesTheSoundDevice) {
  const std::string rom = testsupport::test_programs_dir() + "/host_tone.gba";
  const std::string dir = work_dir("tone");
  const std::string raw = dir + "/audio.raw";
  // 64,000 Hz: the disk device's 1,024-frame buffers then last a whole
  // number of milliseconds, so it takes them close to real time.
  GameProcess game(
      dir,
      {"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle", "--window", "--frames", "150", "--audio-rate", "64000"},
      {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", raw}, {"VELMORANT_AUDIO_PROBE", "1"}});
  ASSERT_TRUE(game.started());
  ASSERT_EQ(game.wait(std::chrono::seconds(60)), 0) << game.err();
  const std::string err = game.err();
  const size_t at = err.find("host_window: audio requested=");
  ASSERT_NE(at, std::string::npos) << err;
  int requested = 0, rate = 0;
  ASSERT_EQ(std::sscanf(err.c_str() + at, "host_window: audio requested=%dHz output=%dHz", &requested, &rate), 2);

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(testsupport::read_binary(raw, bytes));
  std::vector<int> left;
  for (size_t i = 0; i + 3 < bytes.size(); i += 4) left.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
  // The bridge starts after a quarter second of sound: skip the silence.
  size_t first = 0;
  while (first < left.size() && left[first] == 0) ++first;
  ASSERT_GT(left.size() - first, size_t(rate) / 2) << "less than half a second of sound reached the device";
  const std::vector<int> tone(left.begin() + long(first) + rate / 10, left.end() - rate / 20);
  double mean = 0;
  for (int v : tone) mean += v;
  mean /= double(tone.size());
  // The pitch from the spacing of the tone's rising edges. Where a loaded
  // machine fell behind, the device ran dry (a stretch of silence) and the
  // spacing breaks off there: spacings more than a tenth off the usual one
  // are left out, the rest must hold the tone's pitch.
  std::vector<size_t> spacing;
  for (size_t i = 1, last = 0; i < tone.size(); ++i)
    if (tone[i - 1] < mean && tone[i] >= mean) {
      if (last) spacing.push_back(i - last);
      last = i;
    }
  ASSERT_GT(spacing.size(), 100u) << "no tone in " << tone.size() << " samples";
  std::vector<size_t> sorted = spacing;
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  const size_t usual = sorted[sorted.size() / 2];
  size_t kept = 0, span = 0;
  for (size_t gap : spacing)
    if (gap * 10 >= usual * 9 && gap * 10 <= usual * 11) {
      ++kept;
      span += gap;
    }
  ASSERT_GT(span, size_t(rate) / 2) << "less than half a second of the tone in " << tone.size() << " samples";
  const double hz = double(kept) * rate / double(span);
  EXPECT_NEAR(hz, 1024.0, 1024.0 * 0.02) << kept << " periods in " << span << " of " << tone.size() << " samples at "
                                         << rate;

  // Two seconds in, the output buffer still holds sound: a loaded machine
  // (the sanitized suite) may fall behind the device and drain it. The
  // quarter second it gathered before it started is played, not skipped,
  // and the disk device's own clock may run slow, so the buffer may be
  // full; the paced test below measures the lag.
  const size_t probe = err.find("[gba-audio-probe] pushes=120 ");
  ASSERT_NE(probe, std::string::npos) << err;
  const double fill = std::atof(err.c_str() + err.find("fill_ms=", probe) + 8);
  EXPECT_GT(fill, 10.0) << err.substr(probe, 200);
}

// A game's start-up jingle plays whole: the quarter second of sound the
// output gathers before it starts is played from its beginning, not
// skipped to catch up with the picture.
TEST(WindowedRun, TheOpeningSoundPlaysWhole) {
  const std::string rom = testsupport::test_programs_dir() + "/host_opening_tone.gba";
  const std::string dir = work_dir("opening_tone");
  const std::string raw = dir + "/audio.raw";
  GameProcess game(
      dir,
      {"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle", "--window", "--frames", "150", "--audio-rate", "64000"},
      {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", raw}, {"VELMORANT_DIAGNOSTICS", "0"}});
  ASSERT_TRUE(game.started());
  ASSERT_EQ(game.wait(std::chrono::seconds(60)), 0) << game.err();
  ASSERT_NE(game.err().find("host_window: audio requested=64000Hz output=64000Hz"), std::string::npos) << game.err();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(testsupport::read_binary(raw, bytes));
  size_t first = 0, last = 0, loud = 0;
  for (size_t i = 0, n = 0; i + 3 < bytes.size(); i += 4, ++n) {
    const int left = int16_t(bytes[i] | bytes[i + 1] << 8);
    if (std::abs(left) < 4000) continue;
    if (!loud++) first = n;
    last = n;
  }
  ASSERT_GT(loud, 0u) << "no tone in " << bytes.size() / 4 << " frames of sound";
  // 16 frames of the handheld (280,896 cycles each at 2^24 Hz). A stall of
  // a loaded machine may stretch the sound (by at most 80 ms at a time),
  // never shorten it.
  const double tone_ms = 16 * 280896.0 / 16777216.0 * 1000.0;
  const double heard_ms = double(last - first) * 1000.0 / 64000.0;
  EXPECT_GT(heard_ms, tone_ms - 10.0) << "of the " << tone_ms << " ms opening tone only " << heard_ms
                                      << " ms were played";
  EXPECT_LT(heard_ms, tone_ms + 100.0);
}

// The sound device as a player's would be: it takes 1,024 stereo frames
// every 16 ms at 64,000 Hz by the steady clock, whatever the machine's load.
// SDL's disk device writes into this pipe (one page deep) with no clock of
// its own, so the pipe paces it; the reader keeps its deadlines absolute, so
// a late wake-up is caught up and the pace stays exact on average.
class PacedSoundPipe {
 public:
  explicit PacedSoundPipe(const std::string& path) {
    ::mkfifo(path.c_str(), 0600);
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) ::fcntl(fd_, F_SETPIPE_SZ, 4096);
  }
  ~PacedSoundPipe() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return fd_ >= 0; }
  void start() {
    thread_ = std::thread([this] { drain(); });
  }
  // The latest the reader woke after one of its deadlines, in ms: on a
  // loaded machine the device itself took its sound that much late, and the
  // program's buffer held that much more meanwhile.
  double longest_late_ms() {
    if (thread_.joinable()) thread_.join();
    return longest_late_ms_;
  }
  // The left channel of everything the device took, once the writer closed.
  std::vector<int> left() {
    if (thread_.joinable()) thread_.join();
    std::vector<int> out;
    for (size_t i = 0; i + 3 < bytes_.size(); i += 4) out.push_back(int16_t(bytes_[i] | bytes_[i + 1] << 8));
    return out;
  }

 private:
  void drain() {
    using Clock = std::chrono::steady_clock;
    const auto give_up = Clock::now() + std::chrono::seconds(120);
    // The device opens when the game window does.
    while (Clock::now() < give_up) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) break;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    auto deadline = Clock::now();
    uint8_t block[4096];
    for (;;) {
      size_t got = 0;
      while (got < sizeof block) {
        const ssize_t n = ::read(fd_, block + got, sizeof block - got);
        if (n <= 0) break;
        got += size_t(n);
      }
      bytes_.insert(bytes_.end(), block, block + got);
      if (got < sizeof block || Clock::now() > give_up) return;
      deadline += std::chrono::milliseconds(16);
      std::this_thread::sleep_until(deadline);
      longest_late_ms_ =
          std::max(longest_late_ms_, std::chrono::duration<double, std::milli>(Clock::now() - deadline).count());
    }
  }

  int fd_ = -1;
  double longest_late_ms_ = 0;
  std::thread thread_;
  std::vector<uint8_t> bytes_;
};

// Sound against picture over the first ten seconds of play: the click
// cartridge sounds a burst at every 30th frame. Each burst's place in what
// the device played, against the frame that made it, gives the sound's lag
// behind the picture (anchored on the fill the program reports) and the
// resampling rate between bursts. The lag starts at the quarter second the
// output gathers before it plays (all of which it plays) and only falls
// from there, as the buffer's controller works it off within the +-0.5 %
// it may correct by.
TEST(WindowedRun, TheSoundKeepsUpWithThePictureFromTheFirstSecond) {
  const std::string rom = testsupport::test_programs_dir() + "/host_clicks.gba";
  const std::string dir = work_dir("sound_lag");
  PacedSoundPipe device(dir + "/audio.pipe");
  ASSERT_TRUE(device.open());
  device.start();
  constexpr int kFrames = 600;
  GameProcess game(dir,
                   {"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle", "--window", "--frames",
                    std::to_string(kFrames), "--audio-rate", "64000"},
                   {{"SDL_AUDIODRIVER", "disk"},
                    {"SDL_DISKAUDIOFILE", dir + "/audio.pipe"},
                    {"SDL_DISKAUDIODELAY", "0"},
                    {"VELMORANT_AUDIO_PROBE", "1"},
                    {"VELMORANT_DIAGNOSTICS", "0"}});
  ASSERT_TRUE(game.started());
  ASSERT_EQ(game.wait(std::chrono::seconds(90)), 0) << game.err();
  const std::vector<int> left = device.left();
  const std::string err = game.err();
  ASSERT_NE(err.find("host_window: audio requested=64000Hz output=64000Hz"), std::string::npos) << err;
  constexpr double kRate = 64000.0;
  // Samples of sound per 30 frames of the handheld (280,896 cycles each at 2^24 Hz).
  const double burst_period = 30.0 * 280896.0 / 16777216.0;
  const double nominal = burst_period * kRate;

  // The lag: the sound made but not yet played, as the program reports it
  // every 120 frames (2 s) from the first report on.
  std::ostringstream table;
  std::vector<double> fills;
  for (size_t at = err.find("[gba-audio-probe] pushes="); at != std::string::npos;
       at = err.find("[gba-audio-probe] pushes=", at + 1)) {
    fills.push_back(std::atof(err.c_str() + err.find("fill_ms=", at) + 8));
    table << err.substr(at, err.find('\n', at) - at) << "\n";
  }
  ASSERT_GE(fills.size(), 4u) << err;
  // At most the cushion and a frame's sound; never growing beyond a frame's
  // jitter above what it was or the target; lower at the end. A device that
  // took its sound late (the test's reader woken late on a loaded machine)
  // left the buffer that much fuller.
  const double late = device.longest_late_ms();
  for (size_t i = 0; i < fills.size(); ++i) {
    EXPECT_LT(fills[i], 290.0 + late) << table.str() << "the device was up to " << late << " ms late";
    // (A stall drains the buffer below the target; it then fills back up to it.)
    if (i > 0) {
      EXPECT_LT(fills[i], std::max(fills[i - 1], 60.0) + 20.0 + late) << table.str();
    }
  }
  // Ten seconds at the controller's pace work off at least 20 ms of it.
  EXPECT_LT(fills.back(), 230.0 + late) << table.str();

  // Timing bursts needs a game that kept its frames: on a machine so loaded
  // that the game stalled for long (its window reports the longest gap
  // between frames) or fell behind often (the buffer ran dry and was
  // stretched), the stretches split bursts and widen the gaps between them.
  const size_t health = err.find("session_health (exit) ");
  ASSERT_NE(health, std::string::npos) << err;
  const double longest_gap = std::atof(err.c_str() + err.find("max_gap_ms=", health) + 11);
  const double stretched = std::atof(err.c_str() + err.rfind("stretch=") + 8);
  if (longest_gap > 150.0 || stretched > 300.0) {
    std::printf("the game stalled for %.0f ms and its sound was stretched for %.0f ms: bursts not timed\n", longest_gap,
                stretched);
    return;
  }

  // Burst onsets: the first loud sample after at least 0.2 s of quiet.
  int peak = 0;
  for (int v : left) peak = std::max(peak, std::abs(v));
  ASSERT_GT(peak, 4000) << "no bursts in " << left.size() << " samples";
  std::vector<size_t> onsets;
  size_t quiet = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    if (std::abs(left[i]) > peak / 3) {
      if (quiet > size_t(kRate / 5)) onsets.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  ASSERT_GE(onsets.size(), 15u) << "bursts heard: " << onsets.size();
  // Which burst each onset is: the last one made is burst 19 (frame 570);
  // a burst lost to a stall counts by the gap it leaves.
  std::vector<int> burst(onsets.size());
  burst.back() = (kFrames - 1) / 30;
  for (size_t i = onsets.size() - 1; i > 0; --i)
    burst[i - 1] = burst[i] - int(std::lround(double(onsets[i] - onsets[i - 1]) / nominal));

  // The rate: sound samples played per 30 frames made, against the nominal.
  std::vector<double> rates;
  // The first burst is heard as the output starts and fades in: its onset
  // is not a frame's mark, and only the spacing after it counts.
  for (size_t i = 2; i < onsets.size(); ++i) {
    if (burst[i] - burst[i - 1] != 1) continue;
    rates.push_back(double(onsets[i] - onsets[i - 1]) / nominal);
    table << "burst " << burst[i] << " at sample " << onsets[i] << ": rate " << rates.back() << "\n";
  }
  ASSERT_GE(rates.size(), 12u) << table.str();
  // One second in (burst 2), the lag is the first report's (burst 4) less
  // what the sound between them played beyond the frames that made it. A
  // stall stretches that sound and makes the estimate lower, never higher;
  // a device late to take its sound left the first report that much fuller,
  // as above.
  const auto second = std::find(burst.begin(), burst.end(), 2), fourth = std::find(burst.begin(), burst.end(), 4);
  ASSERT_TRUE(second != burst.end() && fourth != burst.end()) << table.str();
  const double between_ms =
      1000.0 * (double(onsets[size_t(fourth - burst.begin())] - onsets[size_t(second - burst.begin())]) / kRate -
                2 * burst_period);
  EXPECT_LT(fills[0] - between_ms, 290.0 + late) << "lag one second in; the device was up to " << late << " ms late\n"
                                                 << table.str();
  // The controller never plays faster than its limit. (A stall of a loaded
  // machine lets the buffer run dry; the stretch that covers it plays
  // slower for a while, so no upper bound.)
  std::vector<double> sorted = rates;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_GT(sorted.front(), 1.0 - 0.006) << table.str();
}

TEST(WindowedRun, CompileTimeReachesThePhaseTableAndTheSoundProbe) {
  // A cold translator cache: the functions the cartridge runs are compiled
  // at their first miss, inside the frames that reach them.
  const std::string rom = testsupport::test_programs_dir() + "/run_game_like.gba";
  const std::string dir = work_dir("compile_time");
  GameProcess game(dir, {"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle", "--window", "--frames", "240"},
                   {{"SDL_AUDIODRIVER", "dummy"},
                    {"VELMORANT_SELFHEAL_TOVREKILE", "on"},
                    {"VELMORANT_SYNC_OVERLAY_HEAL", "1"},
                    {"VELMORANT_HEAL_CACHE", dir + "/cache"},
                    {"VELMORANT_FRAME_PHASE", dir + "/phase.csv"},
                    {"VELMORANT_AUDIO_PROBE", "1"},
                    {"VELMORANT_DIAGNOSTICS", "0"}});
  ASSERT_TRUE(game.started());
  ASSERT_EQ(game.wait(std::chrono::seconds(120)), 0) << game.err();
  std::istringstream csv(read_text(dir + "/phase.csv"));
  std::string line;
  std::getline(csv, line);
  ASSERT_EQ(line, "frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us");
  uint64_t compile_us = 0, rows = 0;
  while (std::getline(csv, line)) {
    compile_us += std::stoull(line.substr(line.rfind(',') + 1));
    ++rows;
  }
  EXPECT_GT(rows, 200u);
  EXPECT_GT(compile_us, 1000u) << "no compile time in the phase table";
  const std::string err = game.err();
  const size_t at = err.rfind("gt_compile=");
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_GT(std::atof(err.c_str() + at + 11), 1.0) << err.substr(at, 40);
}

TEST(WindowedRun, FrameDumpsWriteTheChosenFramesAndEndTheRun) {
  const std::string rom = testsupport::test_roms_dir() + "/gba-tests/hello.gba";
  Rgb888Picture expected;
  ASSERT_TRUE(testsupport::load_png(testsupport::test_roms_dir() + "/expected/hello.png", expected));
  for (const char* in_place : {"1", "0"}) {
    const std::string dir = work_dir(std::string("frame_dumps_") + in_place);
    GameProcess game(dir, {"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle"},
                     {{"SDL_AUDIODRIVER", "dummy"},
                      {"VELMORANT_PRESENT_IN_PLACE", in_place},
                      {"VELMORANT_FRAMEDUMP_DIR", dir},
                      {"VELMORANT_FRAMEDUMP_START", "60"},
                      {"VELMORANT_FRAMEDUMP_COUNT", "3"},
                      {"VELMORANT_DIAGNOSTICS", "0"}});
    ASSERT_TRUE(game.started());
    EXPECT_EQ(game.wait(std::chrono::seconds(30)), 0) << game.err();
    std::vector<std::string> dumps;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".png") dumps.push_back(e.path().filename().string());
    std::sort(dumps.begin(), dumps.end());
    EXPECT_EQ(dumps, (std::vector<std::string>{"f_000060.png", "f_000061.png", "f_000062.png"})) << in_place;
    Rgb888Picture shot;
    ASSERT_TRUE(testsupport::load_png(dir + "/f_000062.png", shot)) << in_place;
    EXPECT_EQ(testsupport::count_15bit_differences(shot, expected), 0) << in_place;
  }
}

// A frame dump folder that does not exist yet is made; one that cannot be
// made (its place is taken by a file) refuses the start with the reason.
// Either way the run ends by itself.
TEST(WindowedRun, FrameDumpsMakeTheirFolderOrRefuseTheStart) {
  const std::string rom = testsupport::test_roms_dir() + "/gba-tests/hello.gba";
  const std::string dir = work_dir("frame_dump_folders");
  std::ofstream(dir + "/taken") << "a file";
  struct Case {
    std::string folder;
    int code;
    size_t pictures;
    std::string line;
  } cases[] = {
      {dir + "/new/frames", 0, 2, ""},
      {dir + "/taken/frames", 1, 0,
       "[velmorant:runtime] VELMORANT_FRAMEDUMP_DIR " + dir + "/taken/frames cannot be used: Not a directory\n"},
  };
  for (const Case& c : cases) {
    GameProcess game(dir, {"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle"},
                     {{"SDL_AUDIODRIVER", "dummy"},
                      {"VELMORANT_FRAMEDUMP_DIR", c.folder},
                      {"VELMORANT_FRAMEDUMP_COUNT", "2"},
                      {"VELMORANT_DIAGNOSTICS", "0"}});
    ASSERT_TRUE(game.started());
    EXPECT_EQ(game.wait(std::chrono::seconds(30)), c.code) << c.folder << "\n" << game.err();
    size_t pictures = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(c.folder, ec)) pictures += e.path().extension() == ".png";
    EXPECT_EQ(pictures, c.pictures) << c.folder;
    if (!c.line.empty()) {
      EXPECT_NE(game.err().find(c.line), std::string::npos) << game.err();
    }
  }
}

// A port that was free a moment ago on 127.0.0.1.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  close(fd);
  return ntohs(a.sin_port);
}

// One JSON line out, one back.
class Client {
 public:
  bool connect_to(int port) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(uint16_t(port));
      if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  std::string ask(const std::string& request) {
    const std::string line = request + "\n";
    if (send(fd_, line.data(), line.size(), 0) != ssize_t(line.size())) return {};
    std::string reply;
    char c;
    while (recv(fd_, &c, 1, 0) == 1 && c != '\n') reply += c;
    return reply;
  }

 private:
  int fd_ = -1;
};

// The hello cartridge in windowed play with its observe server on `port`.
GameProcess observed_game(const std::string& name, int port) {
  const std::string rom = testsupport::test_roms_dir() + "/gba-tests/hello.gba";
  const std::string dir = work_dir(name);
  return GameProcess(dir,
                     {"--rom", rom, "--rom-sha1", sha1_of(rom), "--bios-hle", "--tcp-observe", std::to_string(port)},
                     {{"SDL_AUDIODRIVER", "dummy"}, {"VELMORANT_DIAGNOSTICS_DIR", dir + "/diag"}});
}

TEST(WindowedRun, TheObserveServerPausesTheGameAndChangesItBetweenFrames) {
  const int port = free_port();
  GameProcess game = observed_game("observe", port);
  ASSERT_TRUE(game.started());
  Client client;
  ASSERT_TRUE(client.connect_to(port)) << game.err();
  client.ask(R"({"cmd":"pause"})");
  std::string status;
  for (int attempt = 0; attempt < 50 && status.find("\"run\":\"paused\"") == std::string::npos; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    status = client.ask(R"({"cmd":"run_status"})");
  }
  EXPECT_NE(status.find("\"run\":\"paused\""), std::string::npos) << status;
  // Served by the main thread while the game sits in its pause loop.
  EXPECT_EQ(client.ask(R"({"cmd":"write_mem","addr":"0x02000000","hex":"2a"})").find("\"ok\":true"), 1u);
  const std::string frame_a = client.ask(R"({"cmd":"run_status"})");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(client.ask(R"({"cmd":"run_status"})"), frame_a) << "no frames run while paused";
  EXPECT_NE(client.ask(R"({"cmd":"resume"})").find("\"ok\":true"), std::string::npos);

  // Savestates by name in the diagnostics folder, served between frames.
  const std::string diag = fs::path(testsupport::test_output_dir()) / "windowed" / "observe" / "diag";
  EXPECT_EQ(client.ask(R"({"cmd":"savestate_save","path":"watch.state"})"),
            "{\"ok\":true,\"saved\":\"" + diag + "/watch.state\"}");
  EXPECT_GT(fs::file_size(diag + "/watch.state"), 1000u);
  EXPECT_EQ(client.ask(R"({"cmd":"savestate_load","path":"watch.state"})").find("{\"ok\":true,\"pc\":"), 0u);
  // A link placed in the folder is not written through.
  std::ofstream(fs::path(diag).parent_path() / "victim") << "keep";
  fs::create_symlink(fs::path(diag).parent_path() / "victim", diag + "/link.state");
  EXPECT_NE(client.ask(R"({"cmd":"savestate_save","path":"link.state"})").find("it is a link"), std::string::npos);
  EXPECT_EQ(read_text(fs::path(diag).parent_path() / "victim"), "keep");
  game.signal(SIGINT);
  EXPECT_EQ(game.wait(std::chrono::seconds(20)), 0) << game.err();
}

TEST(WindowedRun, AnObservePortInUseIsReportedWithoutTheBanner) {
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t size = sizeof a;
  getsockname(taken, reinterpret_cast<sockaddr*>(&a), &size);
  const int port = ntohs(a.sin_port);
  GameProcess game = observed_game("observe_taken", port);
  ASSERT_TRUE(game.started());
  std::string err;
  for (int attempt = 0; attempt < 100 && err.find("observe TCP") == std::string::npos; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    err = game.err();
  }
  game.signal(SIGINT);
  EXPECT_EQ(game.wait(std::chrono::seconds(20)), 0) << game.err();
  close(taken);
  err = game.err();
  EXPECT_NE(err.find("tcp_debug_server: listening on 127.0.0.1:" + std::to_string(port) + " failed: "),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("windowed observe TCP on"), std::string::npos) << err;
  EXPECT_NE(err.find("windowed observe TCP not started"), std::string::npos) << err;
}

TEST(WindowedRun, QueuedTouchesPlayFrameByFrame) {
  const int port = free_port();
  GameProcess game = observed_game("touch_play", port);
  ASSERT_TRUE(game.started());
  Client client;
  ASSERT_TRUE(client.connect_to(port)) << game.err();
  EXPECT_EQ(client.ask(R"({"cmd":"touch_tap","x":120,"y":80})"), "{\"ok\":true,\"queued_steps\":2}");
  std::string status;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    status = client.ask(R"({"cmd":"touch_status"})");
    if (status.find("\"script_pending\":0,") != std::string::npos) break;
  }
  // The tap's down and up played, the recogniser saw one tap, and every
  // frame's key words were recorded.
  for (const char* field : {"\"script_pending\":0,", "\"events\":2,", "\"gestures\":1,"})
    EXPECT_NE(status.find(field), std::string::npos) << field << " in " << status;
  EXPECT_EQ(status.find("\"synth_frames\":0,"), std::string::npos) << status;
  EXPECT_NE(client.ask(R"({"cmd":"key_synth"})").find("\"frame\":"), std::string::npos);
  game.signal(SIGINT);
  EXPECT_EQ(game.wait(std::chrono::seconds(20)), 0) << game.err();
}

// The game window's picture at the default scale once it answered.
Rgb888Picture changed_picture(Display* d, const Rgb888Picture& before, long pixels) {
  return testsupport::changed_picture(d, 720, 480, before, pixels);
}

TEST(WindowedRun, TheInGameMenuQuitsTheRunAndTheTouchCommandsAreServed) {
  const int port = free_port();
  GameProcess game = observed_game("menu_quit", port);
  ASSERT_TRUE(game.started());
  Client client;
  ASSERT_TRUE(client.connect_to(port)) << game.err();
  const std::string status = client.ask(R"({"cmd":"touch_status"})");
  EXPECT_EQ(status.find("{\"ok\":true,\"claims\":0"), 0u) << status;

  Display* display = testsupport::open_watching_display();
  ASSERT_NE(display, nullptr) << "no X display";
  Rgb888Picture before, shot;
  int left = 0, top = 0;
  for (int attempt = 0; attempt < 80 && before.pixels.empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    grab_window(display, 720, 480, before, &left, &top);
  }
  ASSERT_FALSE(before.pixels.empty()) << "no game window";
  // The pointer moves into the window's corner, outside the menu, so that
  // the window sees the motion (and the keys after it) and the menu no
  // hovering.
  XTestFakeMotionEvent(display, -1, left + 10, top + 10, 0);
  XTestFakeMotionEvent(display, -1, left + 4, top + 4, 0);
  tap_key(display, XK_Escape);  // opens the menu
  shot = changed_picture(display, before, 720 * 480 / 2);
  ASSERT_GT(testsupport::count_15bit_differences(before, shot), 720 * 480 / 2) << "the menu did not show";
  // "System" is the last section and "Quit game" its last row: both one
  // step up from the first, wrapping around. Each key shows in the menu
  // before the next.
  for (KeySym key : {XK_Up, XK_Return, XK_Up, XK_Return /* arms */}) {
    before = shot;
    tap_key(display, key);
    shot = changed_picture(display, before, 0);
  }
  const auto pressed = std::chrono::steady_clock::now();
  tap_key(display, XK_Return);  // quits
  XCloseDisplay(display);
  EXPECT_EQ(game.wait(std::chrono::seconds(10)), 0) << game.err();
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(Desktop, WindowedRunOnDesktop, testing::Values(false, true), runtest::manager_name);

}  // namespace
