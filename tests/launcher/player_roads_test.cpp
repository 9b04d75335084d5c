// The launcher's roads as a player takes them, with real X input on a
// virtual display, each with and without a window manager: the skipped
// launcher starts the game on the BIOS PLAY would use; a run that refuses
// to start brings the launcher back with the reason; game.toml is found
// beside the program from another folder, and a PLAY that cannot start
// looks off; a refused BIOS pick says so under its row; a cartridge image
// over 32 MiB plays; only the cartridge a build names is remembered; the
// launcher's window destroyed from outside is a close that keeps the
// settings.
// Each case runs itself again on a 1280 x 1024 display of its own, where
// the launcher opens at its default 1100 x 880 with a window manager too.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "launcher_window_support.h"
#include "tests/run/child_process.h"
#include "tests/run/own_display.h"
#include "tests/support/picture.h"
#include "tests/support/window_manager.h"
#include "tests/support/x11_launcher.h"

namespace {

namespace fs = std::filesystem;
using testsupport::brightest;
using testsupport::Input;
using testsupport::pause_ms;
using testsupport::Rgb888Picture;
using testsupport::ScreenWindow;
using testsupport::wait_for_window;

constexpr int kGameWidth = 720, kGameHeight = 480;  // the game window at the default scale 3
constexpr int kLauncherWidth = 1100, kLauncherHeight = 880;
// Places in the launcher at that size.
constexpr int kPlayX = 970, kPlayY = 818;
constexpr int kSkipBoxX = 40, kSkipBoxY = 818;

// Runs the current case again on a display of its own; true in the outer
// run, which then only reports the inner one.
bool on_own_display() {
  return runtest::rerun_case_on_own_display(VELMORANT_WITH_DISPLAY, "PLAYER_ROADS_OWN_DISPLAY", "1280x1024");
}

std::string text_of(const fs::path& p) { return testsupport::read_text(p.string()); }

// Ticks or clears "Skip launcher on boot" in the saved profile.
void set_skip_launcher(const fs::path& config_file, bool skip) {
  std::string config = text_of(config_file);
  const size_t at = config.find("skip_launcher = ");
  ASSERT_NE(at, std::string::npos) << config;
  config[at + 16] = skip ? '1' : '0';
  std::ofstream(config_file) << config;
}

// One start of the program, in its own thread, ended once `stop` is called
// (a game runs until it is closed) or when it ends by itself.
struct Start {
  runtest::ChildResult result{};
  std::atomic<bool> done{false};
  std::atomic<bool> ended{false};
  std::thread thread;

  Start(const fs::path& dir, const char* program, const std::vector<std::string>& arguments,
        const fs::path& working_dir, std::map<std::string, std::string> env = {}) {
    const char* shown_on = std::getenv("DISPLAY");
    std::vector<std::string> all = {std::string("DISPLAY=") + (shown_on ? shown_on : ""),
                                    "PATH=" + (dir / "bin").string(), (dir / "game").string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    env["HOME"] = dir.string();
    env["SDL_RENDER_DRIVER"] = "software";
    env["SDL_AUDIODRIVER"] = "dummy";
    (void)program;
    thread = std::thread([this, all, working_dir, env] {
      result = runtest::run_program_until(
          "/usr/bin/env", all, working_dir.string(), env, [this] { return done.load(); }, 120);
      ended = true;
    });
  }
  runtest::ChildResult& stop() {
    done = true;
    if (thread.joinable()) thread.join();
    return result;
  }
  ~Start() { stop(); }
};

// A folder as a player has it: a link to the program, the test cartridge,
// an empty PATH folder (no desktop file dialog: the built-in browser
// serves) and a mods folder, so that the browser lists the folders bin and
// mods above the files.
fs::path player_folder(const std::string& name, const char* program) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / name;
  testsupport::remove_tree(dir);
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "mods");
  fs::create_symlink(program, dir / "game");
  fs::copy_file(testsupport::test_programs_dir() + "/runctl_keys.gba", dir / "keys.gba");
  return dir;
}

std::string keys_sha1() { return runtest::file_sha1(testsupport::test_programs_dir() + "/runctl_keys.gba"); }

// The display the test looks through; windows come and go while they are
// looked for.
struct Screen {
  Display* d = testsupport::open_watching_display();
  ~Screen() {
    if (d) XCloseDisplay(d);
  }

  // The launcher, drawn; its place goes to `in`. A loaded machine may take
  // long to start a program whose files are not yet in memory.
  bool launcher(Input& in, int seconds = 60) {
    ScreenWindow w;
    if (!wait_for_window(d, kLauncherWidth, kLauncherHeight, w, seconds)) return false;
    in.d = d;
    in.width = kLauncherWidth;
    in.height = kLauncherHeight;
    in.left = w.left;
    in.top = w.top;
    in.wait_until_play_lit();
    // Its panels take their height from the frame before: until it holds
    // still.
    Rgb888Picture last = in.launcher_now();
    for (int i = 0; i < 50; ++i) {
      pause_ms(200);
      const Rgb888Picture now = in.launcher_now();
      if (!now.pixels.empty() && testsupport::count_15bit_differences(now, last) == 0) break;
      last = now;
    }
    return true;
  }

  // The game window showing the cartridge's block in its middle (a loaded
  // machine draws its first frames late).
  bool game_shows_block(int seconds = 40) {
    ScreenWindow w;
    for (int i = 0; i < seconds * 5; ++i) {
      if (testsupport::find_window(d, kGameWidth, kGameHeight, w) && brightest(w.picture, 354, 234, 366, 246) > 120)
        return true;
      pause_ms(200);
    }
    return false;
  }

  // The window's close button, as a window manager sends it.
  void close(int width, int height) {
    ScreenWindow w;
    if (!testsupport::find_window(d, width, height, w)) return;
    testsupport::send_close_request(d, w.id);
  }
};

// Waits until the program ended by itself.
bool ends_within(const Start& s, int seconds) {
  for (int i = 0; i < seconds * 10 && !s.ended; ++i) pause_ms(100);
  return s.ended;
}

// The Browse For ROM (built-in) button, the browser's row of a file and its
// Use selected file button.
void pick_in_browser(Input& in, int row) {
  in.click(277, 360 + 26 * row);
  in.click(304, 708);
}
void pick_cartridge(Input& in, int row) {
  in.click(216, 597);
  pick_in_browser(in, row);
}
constexpr int kFirstFile = 2;  // below the folders bin and mods

// Warning-coloured ink in the settings' System panel, under the BIOS row.
int bios_warning_ink(Input& in) {
  const Rgb888Picture p = in.launcher_now();
  int n = 0;
  for (int y = 495; y < 530 && !p.pixels.empty(); ++y)
    for (int x = 580; x < 1060; ++x) {
      const uint8_t* o = &p.pixels[(size_t(y) * p.width + x) * 3];
      n += o[0] > 200 && o[1] > 130 && o[1] < 220 && o[2] < 110;
    }
  return n;
}

// The mean brightness of PLAY's face.
int play_face(const Rgb888Picture& p) {
  long sum = 0, n = 0;
  for (int y = kPlayY - 14; y < kPlayY + 14; ++y)
    for (int x = kPlayX - 90; x < kPlayX + 90; ++x, ++n) sum += testsupport::brightness(p, x, y);
  return n ? int(sum / n) : 0;
}

class PlayerRoads : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!std::getenv("PLAYER_ROADS_OWN_DISPLAY")) return;
    if (GetParam()) {
      wm_ = std::make_unique<testsupport::WindowManager>();
      ASSERT_TRUE(wm_->managing()) << "openbox did not start";
    }
    ASSERT_NE(screen_.d, nullptr) << "no X display";
  }
  std::string name(const char* road) const { return std::string("player_roads_") + road + (GetParam() ? "_wm" : ""); }
  std::unique_ptr<testsupport::WindowManager> wm_;
  Screen screen_;
};

// "Skip launcher on boot" ticked and confirmed, PLAY; the next starts (also
// --no-launcher and VELMORANT_NO_LAUNCHER=1) show the game without a BIOS
// image, on the built-in BIOS as PLAY chose.
TEST_P(PlayerRoads, TheSkippedLauncherStartsTheGameOnTheBiosPlayWouldUse) {
  if (on_own_display()) return;
  const fs::path dir = player_folder(name("skip"), VELMORANT_GAME_PROGRAM);
  const std::vector<std::string> identity = {"--rom-sha1", keys_sha1()};
  {
    Start s(dir, VELMORANT_GAME_PROGRAM, identity, dir);
    Input in{screen_.d};
    in.shots = dir.string();
    ASSERT_TRUE(screen_.launcher(in)) << s.stop().err;
    pick_cartridge(in, kFirstFile);
    in.click(kSkipBoxX, kSkipBoxY);  // Skip launcher on boot
    in.click(547, 483);              // Skip on Boot
    in.click(kPlayX, kPlayY);        // PLAY
    EXPECT_TRUE(screen_.game_shows_block()) << s.stop().err;
  }
  ASSERT_NE(text_of(dir / "config.ini").find("skip_launcher = 1"), std::string::npos) << text_of(dir / "config.ini");
  struct Road {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> env;
  };
  const Road roads[] = {{"skip_launcher = 1", {}, {}},
                        {"--no-launcher", {"--no-launcher"}, {}},
                        {"VELMORANT_NO_LAUNCHER=1", {}, {{"VELMORANT_NO_LAUNCHER", "1"}}}};
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    if (road.name != roads[0].name) set_skip_launcher(dir / "config.ini", false);
    std::vector<std::string> arguments = identity;
    arguments.insert(arguments.end(), road.arguments.begin(), road.arguments.end());
    Start s(dir, VELMORANT_GAME_PROGRAM, arguments, dir, road.env);
    const bool shown = screen_.game_shows_block();
    ScreenWindow launcher;
    EXPECT_FALSE(testsupport::find_window(screen_.d, kLauncherWidth, kLauncherHeight, launcher));
    const runtest::ChildResult& r = s.stop();
    EXPECT_TRUE(shown) << r.err;
    EXPECT_EQ(r.err.find("BIOS resolution failed"), std::string::npos) << r.err;
  }
}

// A save file larger than the cartridge's chip: PLAY does not start the
// game, and the launcher comes back saying why; the save is left as it is.
// With the launcher skipped, the same start opens the launcher with it.
TEST_P(PlayerRoads, ARunRefusedAfterPlayBringsTheLauncherBackWithTheReason) {
  if (on_own_display()) return;
  const fs::path dir = player_folder(name("refused"), VELMORANT_GAME_PROGRAM);
  // A cartridge with a 32 KiB SRAM chip.
  fs::remove(dir / "keys.gba");
  fs::copy_file(testsupport::test_roms_dir() + "/gba-tests/sram.gba", dir / "sram.gba");
  fs::create_directories(dir / "saves");
  const fs::path save = dir / "saves" / "tarrowby_deluxe_usa_rev1.sav";
  std::ofstream(save, std::ios::binary) << std::string(32769, '\x5A');
  const std::vector<std::string> identity = {"--rom-sha1", runtest::file_sha1((dir / "sram.gba").string())};
  Rgb888Picture dashboard, told, after_ok;
  {
    Start s(dir, VELMORANT_GAME_PROGRAM, identity, dir);
    Input in{screen_.d};
    in.shots = dir.string();
    ASSERT_TRUE(screen_.launcher(in)) << s.stop().err;
    pick_cartridge(in, kFirstFile + 1);  // below the folders bin, mods and saves
    dashboard = in.launcher_now();
    XTestFakeMotionEvent(screen_.d, -1, in.left + kPlayX, in.top + kPlayY, 0);
    XTestFakeButtonEvent(screen_.d, 1, True, 0);
    XTestFakeButtonEvent(screen_.d, 1, False, 0);
    XFlush(screen_.d);
    // The launcher goes, the run refuses, the launcher comes back.
    ScreenWindow w;
    for (int i = 0; i < 100 && testsupport::find_window(screen_.d, kLauncherWidth, kLauncherHeight, w); ++i)
      pause_ms(100);
    ASSERT_TRUE(screen_.launcher(in)) << s.stop().err;
    pause_ms(1500);
    told = in.launcher_now();
    testsupport::save_png((dir / "told.png").string(), told);
    in.click(362, 520);  // OK, under the reason
    after_ok = in.launcher_now();
    EXPECT_FALSE(s.ended) << s.result.err;
  }
  EXPECT_EQ(fs::file_size(save), 32769u);
  // The reason, in the dialog over the dashboard.
  ASSERT_FALSE(told.pixels.empty());
  Rgb888Picture dialog;
  dialog.width = 544;
  dialog.height = 236;
  for (int y = 322; y < 558; ++y)
    for (int x = 278; x < 822; ++x)
      for (int c = 0; c < 3; ++c) dialog.pixels.push_back(told.pixels[(size_t(y) * told.width + x) * 3 + c]);
  testsupport::save_png((dir / "dialog.png").string(), dialog);
  launcher_test::expect_picture(dir / "dialog.png", "refused_run_dialog.png");
  // After OK the dashboard is as it was, no longer dimmed (the empty part
  // right of the dialog).
  ASSERT_FALSE(after_ok.pixels.empty());
  long dimmed = 0;
  for (int y = 440; y < 760; ++y)
    for (int x = 830; x < 1070; ++x)
      dimmed += testsupport::brightness(after_ok, x, y) != testsupport::brightness(dashboard, x, y);
  EXPECT_LT(dimmed, 100) << "the dialog stays after OK; see " << dir;

  // Skipped, the same refusal opens the launcher with it.
  set_skip_launcher(dir / "config.ini", true);
  Start s(dir, VELMORANT_GAME_PROGRAM, identity, dir);
  Input in{screen_.d};
  EXPECT_TRUE(screen_.launcher(in)) << s.stop().err;
}

// game.toml beside the program, the launcher started from another folder:
// PLAY starts the game. Without it PLAY is off and looks it.
TEST_P(PlayerRoads, GameTomlBesideTheProgramIsFoundFromAnotherFolder) {
  if (on_own_display()) return;
  const fs::path dir = player_folder(name("game_toml"), VELMORANT_GAME_PROGRAM);
  fs::create_directories(dir / "elsewhere");
  int off_face = 0, on_face = 0;
  bool hint = false;
  {
    Start s(dir, VELMORANT_GAME_PROGRAM, {}, dir / "elsewhere");
    Input in{screen_.d};
    in.shots = dir.string();
    ASSERT_TRUE(screen_.launcher(in)) << s.stop().err;
    pick_cartridge(in, kFirstFile + 1);  // below the folders bin, elsewhere and mods
    const Rgb888Picture off = in.launcher_now();
    off_face = play_face(off);
    // Its hint shows where the pointer rests on it.
    XTestFakeMotionEvent(screen_.d, -1, in.left + kPlayX, in.top + kPlayY, 0);
    XFlush(screen_.d);
    pause_ms(1500);
    XTestFakeMotionEvent(screen_.d, -1, in.left + kPlayX + 4, in.top + kPlayY + 2, 0);
    XFlush(screen_.d);
    pause_ms(1500);
    const Rgb888Picture hovered = in.launcher_now();
    testsupport::save_png((dir / "hint.png").string(), hovered);
    long changed = 0;
    for (int y = 600; y < 800; ++y)
      for (int x = 400; x < kLauncherWidth; ++x)
        changed += testsupport::brightness(hovered, x, y) != testsupport::brightness(off, x, y);
    hint = changed > 2000;
    screen_.close(kLauncherWidth, kLauncherHeight);
    EXPECT_TRUE(ends_within(s, 20)) << s.result.err;
  }
  std::ofstream(dir / "game.toml") << "[rom]\nsha1 = \"" << keys_sha1() << "\"\n";
  Start s(dir, VELMORANT_GAME_PROGRAM, {}, dir / "elsewhere");
  Input in{screen_.d};
  in.shots = dir.string();
  ASSERT_TRUE(screen_.launcher(in)) << s.stop().err;
  on_face = play_face(in.launcher_now());
  in.click(kPlayX, kPlayY);  // PLAY, the cartridge remembered
  EXPECT_TRUE(screen_.game_shows_block()) << s.stop().err;
  EXPECT_LT(off_face, 200) << "PLAY off looks lit; see " << dir;
  EXPECT_GT(on_face, 300) << "see " << dir;
  EXPECT_TRUE(hint) << "no hint at the PLAY that is off; see " << dir;
}

// A 16 KiB file of zeros and one of random bytes picked as the BIOS: each
// is refused, and the System panel says why where it was picked.
TEST_P(PlayerRoads, ARefusedBiosPickSaysWhyUnderItsRow) {
  if (on_own_display()) return;
  const fs::path dir = player_folder(name("bios"), VELMORANT_GAME_PROGRAM);
  std::ofstream(dir / "zeros.bin", std::ios::binary) << std::string(16384, '\0');
  std::string random(16384, '\0');
  uint32_t x = 12345;
  for (char& c : random) c = char((x = x * 1103515245u + 12345u) >> 24);
  std::ofstream(dir / "random.bin", std::ios::binary) << random;
  Start s(dir, VELMORANT_GAME_PROGRAM, {}, dir);
  Input in{screen_.d};
  in.shots = dir.string();
  ASSERT_TRUE(screen_.launcher(in)) << s.stop().err;
  in.click(1020, 47);  // Settings
  auto warned = [&] { return bios_warning_ink(in); };
  const int before = warned();
  for (int row : {2, 3}) {  // random.bin, zeros.bin below the folders bin and mods
    SCOPED_TRACE(row);
    in.click(1003, 480);  // the BIOS row's Browse
    pick_in_browser(in, row);
    XTestFakeMotionEvent(screen_.d, -1, in.left + 700, in.top + 760, 0);  // the panel settles its height
    XFlush(screen_.d);
    pause_ms(800);
    EXPECT_GT(warned(), 40) << "see " << dir;
  }
  EXPECT_EQ(before, 0);
  screen_.close(kLauncherWidth, kLauncherHeight);
  EXPECT_TRUE(ends_within(s, 20)) << s.result.err;
  EXPECT_FALSE(fs::exists(dir / "bios.cfg"));
}

// A cartridge image of 40 MiB, picked in the launcher, plays.
TEST_P(PlayerRoads, ACartridgeImageOver32MiBPlays) {
  if (on_own_display()) return;
  const fs::path dir = player_folder(name("big"), VELMORANT_GAME_PROGRAM);
  fs::remove(dir / "keys.gba");
  {
    std::ifstream in(testsupport::test_programs_dir() + "/runctl_keys.gba", std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    image.resize(40u << 20, '\xFF');
    std::ofstream(dir / "big.gba", std::ios::binary) << image;
  }
  Start s(dir, VELMORANT_GAME_PROGRAM, {"--rom-sha1", runtest::file_sha1((dir / "big.gba").string())}, dir);
  Input in{screen_.d};
  in.shots = dir.string();
  ASSERT_TRUE(screen_.launcher(in)) << s.stop().err;
  pick_cartridge(in, kFirstFile);
  in.click(kPlayX, kPlayY);  // PLAY
  EXPECT_TRUE(screen_.game_shows_block()) << s.stop().err;
}

// The build that names its cartridge, given another one: neither the
// launcher nor a direct start remembers it; the named one is remembered.
TEST_P(PlayerRoads, OnlyTheNamedCartridgeIsRemembered) {
  if (on_own_display()) return;
  const fs::path dir = player_folder(name("remembered"), VELMORANT_NAMED_GAME_PROGRAM);
  fs::copy_file(testsupport::test_programs_dir() + "/runctl_keys_left.gba", dir / "another.gba");
  {
    Start s(dir, VELMORANT_NAMED_GAME_PROGRAM, {}, dir);
    Input in{screen_.d};
    in.shots = dir.string();
    ASSERT_TRUE(screen_.launcher(in)) << s.stop().err;
    pick_cartridge(in, kFirstFile);  // another.gba
    screen_.close(kLauncherWidth, kLauncherHeight);
    EXPECT_TRUE(ends_within(s, 20)) << s.result.err;
  }
  EXPECT_FALSE(fs::exists(dir / "rom.cfg")) << text_of(dir / "rom.cfg");
  const runtest::ChildResult direct = runtest::run_program(
      (dir / "game").string(), {"--rom", (dir / "another.gba").string(), "--bios-hle", "--frames", "1"}, dir.string());
  EXPECT_EQ(direct.exit_code, 1) << direct.err;
  EXPECT_FALSE(fs::exists(dir / "rom.cfg")) << text_of(dir / "rom.cfg");
  {
    Start s(dir, VELMORANT_NAMED_GAME_PROGRAM, {}, dir);
    Input in{screen_.d};
    in.shots = dir.string();
    ASSERT_TRUE(screen_.launcher(in)) << s.stop().err;
    pick_cartridge(in, kFirstFile + 1);  // keys.gba
    screen_.close(kLauncherWidth, kLauncherHeight);
    EXPECT_TRUE(ends_within(s, 20)) << s.result.err;
  }
  EXPECT_NE(text_of(dir / "rom.cfg").find("keys.gba"), std::string::npos) << text_of(dir / "rom.cfg");
}

// The Saves panel at the launcher's default size: the note without a save,
// and the save's whole name after an import.
TEST_P(PlayerRoads, TheSavesRowFitsAtTheDefaultSize) {
  if (on_own_display()) return;
  const fs::path dir = player_folder(name("saves"), VELMORANT_GAME_PROGRAM);
  std::ofstream(dir / "old.sav", std::ios::binary) << std::string(32768, '\0');
  Start s(dir, VELMORANT_GAME_PROGRAM, {"--rom-sha1", keys_sha1()}, dir);
  Input in{screen_.d};
  in.shots = dir.string();
  ASSERT_TRUE(screen_.launcher(in)) << s.stop().err;
  // How wide the ink of the row's text runs (0: none): beside the label,
  // left of the buttons, or on the line under them when it does not fit
  // there.
  auto text_width = [&](const char* shot) {
    const Rgb888Picture p = in.launcher_now();
    testsupport::save_png((dir / shot).string(), p);
    auto extent = [&](int x0, int y0, int x1, int y1) {
      int first = -1, last = -1;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          if (testsupport::brightness(p, x, y) > 250) {
            if (first < 0 || x < first) first = x;
            last = std::max(last, x);
          }
      return first < 0 ? 0 : last - first + 1;
    };
    return std::max(extent(130, 708, 184, 735), extent(52, 738, 392, 768));
  };
  const int note = text_width("none.png");
  in.click(227, 721);      // Import
  pick_in_browser(in, 2);  // old.sav, below the folders bin and mods
  XTestFakeMotionEvent(screen_.d, -1, in.left + 700, in.top + 600, 0);
  XFlush(screen_.d);
  pause_ms(800);
  const int name = text_width("imported.png");
  // "none" or "no save yet", and "tarrowby_deluxe_usa_rev1.sav" whole.
  EXPECT_GT(note, 25) << "see " << dir;
  EXPECT_GT(name, 170) << "see " << dir;
  EXPECT_TRUE(fs::exists(dir / "saves" / "tarrowby_deluxe_usa_rev1.sav"));
}

// The built-in browser opened for the BIOS after a cartridge was picked:
// a name typed into it is the file taken (the cartridge's path is no part
// of it), and the BIOS picked from another folder is where its picker opens
// again; the save's picker then opens in the game's folder, not the BIOS's.
TEST_P(PlayerRoads, EachPickerOfTheBuiltInBrowserStartsInItsOwnFolder) {
  if (on_own_display()) return;
  const fs::path dir = player_folder(name("pickers"), VELMORANT_GAME_PROGRAM);
  fs::create_directories(dir / "dumps");
  std::ofstream(dir / "dumps" / "zeros.bin", std::ios::binary) << std::string(16384, '\0');
  std::ofstream(dir / "old.sav", std::ios::binary) << std::string(32768, '\0');
  Start s(dir, VELMORANT_GAME_PROGRAM, {"--rom-sha1", keys_sha1()}, dir);
  Input in{screen_.d};
  in.shots = dir.string();
  ASSERT_TRUE(screen_.launcher(in)) << s.stop().err;
  pick_cartridge(in, 3);  // keys.gba, below the folders bin, dumps and mods
  in.click(904, 47);      // Settings, left of Mods
  auto warned = [&] { return bios_warning_ink(in); };
  in.click(1003, 480);  // the BIOS row's Browse
  for (const char* c = "dumps/zeros.bin"; *c; ++c) in.tap(*c == '/' ? XK_slash : *c == '.' ? XK_period : KeySym(*c));
  in.click(304, 708);  // Use selected file: refused, and says so
  const int typed = warned();
  in.click(1003, 480);  // Browse again: in dumps, where the last pick was
  pick_in_browser(in, 0);
  const int listed = warned();
  in.click(1020, 47);      // Back
  in.click(227, 721);      // the Saves panel's Import
  pick_in_browser(in, 3);  // old.sav, below the folders bin, dumps and mods
  screen_.close(kLauncherWidth, kLauncherHeight);
  EXPECT_TRUE(ends_within(s, 20)) << s.result.err;
  EXPECT_GT(typed, 40) << "the typed name was not the file taken; see " << dir;
  EXPECT_GT(listed, 40) << "the BIOS picker did not open in dumps; see " << dir;
  EXPECT_TRUE(fs::exists(dir / "saves" / "tarrowby_deluxe_usa_rev1.sav"))
      << "the save's picker did not open in the game's folder; see " << dir;
}

// The launcher's window destroyed by another client (as `xdotool
// windowclose` does): the launcher closes as its close button would, keeps
// the choice made in it and ends with 0.
TEST_P(PlayerRoads, TheLauncherWindowDestroyedFromOutsideClosesWithItsSettingsSaved) {
  if (on_own_display()) return;
  const fs::path dir = player_folder(name("destroyed"), VELMORANT_GAME_PROGRAM);
  Start s(dir, VELMORANT_GAME_PROGRAM, {"--rom-sha1", keys_sha1()}, dir);
  Input in{screen_.d};
  in.shots = dir.string();
  ASSERT_TRUE(screen_.launcher(in)) << s.stop().err;
  in.click(kSkipBoxX, kSkipBoxY);  // Skip launcher on boot
  in.click(547, 483);              // Skip on Boot
  ScreenWindow w;
  ASSERT_TRUE(testsupport::find_window(screen_.d, kLauncherWidth, kLauncherHeight, w));
  XDestroyWindow(screen_.d, w.id);
  XFlush(screen_.d);
  ASSERT_TRUE(ends_within(s, 30)) << s.stop().err;
  EXPECT_EQ(s.result.exit_code, 0) << s.result.err;
  EXPECT_NE(text_of(dir / "config.ini").find("skip_launcher = 1"), std::string::npos) << s.result.err;
}

INSTANTIATE_TEST_SUITE_P(Desktops, PlayerRoads, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithWindowManager" : "WithoutWindowManager");
                         });

}  // namespace
