// The player's road, driven with real X input on a virtual display: the
// launcher starts, the window scale and screen model are set on the Display
// page, a key is rebound on the controller page, the cartridge is picked in
// the built-in browser, PLAY; the game window then opens at
// the chosen scale with the cartridge's picture, and the rebound key moves
// the cartridge's block. Run for each build a player may have: the default
// build that reads the cartridge's SHA-1 from game.toml, and a build with
// the SHA-1 built in, and the default build given it on the command line.
// No BIOS image is chosen: the game starts on the built-in BIOS.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/run/child_process.h"
#include "tests/support/picture.h"
#include "tests/support/x11_launcher.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Rgb888Picture;

using testsupport::brightest;
using testsupport::find_window;
using testsupport::Input;
using testsupport::pause_ms;
using testsupport::ScreenWindow;
using testsupport::wait_for_window;

// Where the cartridge's identity comes from: the build, game.toml in the
// folder the launcher starts in, or the command line.
enum class Identity { kBuiltIn, kGameToml, kCommandLine };

struct Road {
  const char* name;
  const char* program;
  Identity identity;
  // The program's folder is read-only to the player (as the superuser the
  // road runs as another user, whom the folder does not let write).
  bool read_only_program_folder = false;
};

constexpr uid_t kNobody = 65534;

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

class PlayRoad : public testing::TestWithParam<Road> {};

TEST_P(PlayRoad, PickRebindAndPlayShowTheCartridgeMovedByTheReboundKey) {
  const Road& road = GetParam();
  const fs::path dir = fs::path(testsupport::test_output_dir()) / (std::string("play_road_") + road.name);
  if (fs::exists(dir)) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
  testsupport::remove_tree(dir);
  // An empty PATH folder: no desktop file dialog is found, the built-in
  // browser serves. The launcher starts in another folder than the game's.
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "elsewhere");
  fs::create_symlink(road.program, dir / "game");
  const std::string cart = testsupport::test_programs_dir() + "/runctl_keys.gba";
  fs::copy_file(cart, dir / "keys.gba");
  const std::string sha1 = runtest::file_sha1(cart);
  if (road.identity == Identity::kGameToml)
    std::ofstream(dir / "elsewhere" / "game.toml") << "[rom]\nsha1 = \"" << sha1 << "\"\n";
  std::vector<std::string> arguments = {
      std::string("DISPLAY=") + (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""),
      "PATH=" + (dir / "bin").string(), (dir / "game").string()};
  if (road.identity == Identity::kCommandLine) arguments.insert(arguments.end(), {"--rom-sha1", sha1});
  std::string program = "/usr/bin/env";
  // The settings then live in the player's data folder, starting from the
  // ones installed beside the program.
  const fs::path data_home = dir.string() + "_data";
  fs::path settings = dir;
  std::vector<std::string> installed;
  if (road.read_only_program_folder) {
    settings = data_home / "game";
    testsupport::remove_tree(data_home);
    fs::create_directories(data_home);
    fs::create_directories(dir / "mods");
    std::ofstream(dir / "config.ini") << "[Sound]\nAudioFreq = 44100\n";
    for (const auto& e : fs::directory_iterator(dir)) installed.push_back(e.path().filename().string());
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(data_home.c_str(), kNobody, kNobody), 0);
      arguments.insert(arguments.begin(), {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                                           "--clear-groups", "--", "/usr/bin/env"});
      program = "/usr/bin/setpriv";
    }
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
  }

  // Windows come and go while they are looked for (the launcher closes,
  // the game opens).
  Display* display = testsupport::open_watching_display();
  ASSERT_NE(display, nullptr) << "no X display";
  std::map<std::string, std::string> env = {
      {"HOME", dir.string()}, {"XDG_DATA_HOME", data_home.string()}, {"SDL_RENDER_DRIVER", "software"}};
  if (road.read_only_program_folder) env["SDL_AUDIODRIVER"] = "dummy";
  std::thread actions([&] {
    Input in{display};
    in.shots = dir.string();
    ScreenWindow launcher;
    if (!wait_for_window(display, 992, 736, launcher, 30)) return;
    in.left = launcher.left;
    in.top = launcher.top;
    in.wait_until_play_lit();
    in.click(796, 47);                               // Settings, left of Mods: the Display page
    in.click(400, 224);                              // Window scale: its list opens
    in.click(360, 300);                              // 2x
    for (int i = 0; i < 3; ++i) in.click(400, 392);  // Screen model: raw, unlit, frontlit, backlit
    in.click(912, 46);                               // Back
    in.click(580, 377);                              // Configure: the controller page
    in.click(172, 437);                              // the Right slot waits for a key
    in.tap(XK_d);
    in.click(912, 46);   // Back
    in.click(224, 378);  // Browse For ROM (built-in)
    in.click(211, 365);  // keys.gba, below the folders bin, elsewhere and mods
    in.click(250, 636);  // Use selected file
    in.click(862, 674);  // PLAY
  });
  runtest::ChildResult r;
  std::atomic<bool> seen{false};
  std::thread game([&] {
    // The child helper keeps displays from children; this one needs it,
    // so env passes it on.
    r = runtest::run_program_until(
        program, arguments, (dir / "elsewhere").string(), env, [&] { return seen.load(); }, 90);
  });
  actions.join();

  // The game window at scale 2: 480 x 320, the block in the middle.
  ScreenWindow window;
  const bool shown = wait_for_window(display, 480, 320, window, 30);
  bool moved = false;
  int block = 0, right_before = 0, right_after = 0;
  if (shown) {
    // The cartridge draws its block within its first frames; a loaded
    // machine may take a while to show them.
    for (int i = 0; i < 50 && block <= 120; ++i) {
      pause_ms(200);
      if (find_window(display, 480, 320, window)) block = brightest(window.picture, 236, 156, 244, 164);
    }
    right_before = brightest(window.picture, 250, 150, 300, 170);
    Input in{display, window.left, window.top};
    XTestFakeMotionEvent(display, -1, window.left + 20, window.top + 20, 0);
    // The key is held until the block has moved right (a loaded machine
    // runs the frames that move it late), for up to ten seconds.
    in.key(XK_d, true);
    for (int i = 0; i < 100 && !moved; ++i) {
      pause_ms(100);
      if (find_window(display, 480, 320, window)) right_after = brightest(window.picture, 250, 150, 300, 170);
      moved = right_after > right_before + 60;
    }
    in.key(XK_d, false);
  }
  XCloseDisplay(display);
  seen = true;
  game.join();

  if (road.read_only_program_folder) fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
  ASSERT_TRUE(shown) << "no game window of 480x320\n" << r.err;
  EXPECT_GT(block, 120) << "the cartridge's block is not in the picture";
  EXPECT_LT(right_before, 60) << "the block's right is not clear before the key";
  EXPECT_TRUE(moved) << right_before << " -> " << right_after << ": the rebound key did not move the block\n" << r.err;
  EXPECT_NE(testsupport::read_text((settings / "keybinds.ini").string()).find("D"), std::string::npos);
  const std::string config = testsupport::read_text((settings / "config.ini").string());
  EXPECT_NE(config.find("\nscreen = backlit\n"), std::string::npos) << config;
  EXPECT_FALSE(fs::exists(dir / "elsewhere" / "keybinds.ini"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere" / "rom.cfg"));
  if (road.read_only_program_folder) {
    // Nothing was written beside the program; the installed settings were
    // the start of the player's own.
    std::vector<std::string> now;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("step-", 0) != 0) now.push_back(e.path().filename().string());
    std::sort(now.begin(), now.end());
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(now, installed);
    EXPECT_EQ(testsupport::read_text((dir / "config.ini").string()), "[Sound]\nAudioFreq = 44100\n");
    EXPECT_NE(config.find("AudioFreq = 44100"), std::string::npos) << config;
    EXPECT_NE(r.err.find("host_window: audio requested=44100Hz"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(settings / "rom.cfg"));
    EXPECT_TRUE(fs::exists(settings / "launcher-window.ini"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Builds, PlayRoad,
    testing::Values(Road{"identity_built_in", VELMORANT_NAMED_GAME_PROGRAM, Identity::kBuiltIn},
                    Road{"identity_in_game_toml", VELMORANT_GAME_PROGRAM, Identity::kGameToml},
                    Road{"identity_on_command_line", VELMORANT_GAME_PROGRAM, Identity::kCommandLine},
                    Road{"read_only_program_folder", VELMORANT_GAME_PROGRAM, Identity::kCommandLine, true}),
    [](const testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

// Auto Map on the controller page stops when the player says so: by the
// Cancel click and by Escape. Afterwards a key press binds nothing.
TEST(AutoMap, TheCancelClickAndEscapeStopIt) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "play_road_auto_map";
  testsupport::remove_tree(dir);
  fs::create_directories(dir / "bin");
  fs::create_symlink(VELMORANT_GAME_PROGRAM, dir / "game");
  Display* display = testsupport::open_watching_display();
  ASSERT_NE(display, nullptr);
  const char* shown_on = std::getenv("DISPLAY");
  std::atomic<bool> done{false};
  runtest::ChildResult r;
  std::thread launcher_run([&] {
    r = runtest::run_program_until(
        "/usr/bin/env",
        {std::string("DISPLAY=") + (shown_on ? shown_on : ""), "PATH=" + (dir / "bin").string(),
         (dir / "game").string()},
        dir.string(), {{"HOME", dir.string()}, {"SDL_RENDER_DRIVER", "software"}}, [&] { return done.load(); }, 90);
  });
  ScreenWindow launcher;
  const bool shown = wait_for_window(display, 992, 736, launcher, 30);
  Input in{display, launcher.left, launcher.top};
  in.shots = dir.string();
  bool cancelled_by_click = false, cancelled_by_escape = false;
  if (shown) {
    in.wait_until_play_lit();
    in.click(580, 377);  // Configure
    XTestFakeMotionEvent(display, -1, launcher.left + 107, launcher.top + 569, 0);
    XFlush(display);
    pause_ms(600);
    const Rgb888Picture resting = in.launcher_now();  // Auto Map All hovered
    in.click(107, 569);                               // Auto Map All: the first slot listens
    in.click(107, 569);                               // Cancel Auto Map, in its place
    in.tap(XK_q);                                     // binds nothing now
    cancelled_by_click = testsupport::count_15bit_differences(in.launcher_now(), resting) == 0;
    in.click(107, 569);  // Auto Map All again
    in.tap(XK_Escape);
    in.tap(XK_q);
    cancelled_by_escape = testsupport::count_15bit_differences(in.launcher_now(), resting) == 0;
  }
  XCloseDisplay(display);
  done = true;
  launcher_run.join();
  ASSERT_TRUE(shown) << r.err;
  EXPECT_TRUE(cancelled_by_click) << "see " << dir;
  EXPECT_TRUE(cancelled_by_escape) << "see " << dir;
  // Up, the first button Auto Map asks for, keeps its key.
  EXPECT_NE(testsupport::read_text((dir / "keybinds.ini").string()).find("\nup      = Up\n"), std::string::npos);
}

// CPU time (user + system) of a process so far, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

// A launcher left alone draws nothing: it waits for events instead of
// redrawing the same picture every 16 ms.
TEST(IdleLauncher, WaitsWithoutDrawing) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "play_road_idle";
  testsupport::remove_tree(dir);
  fs::create_directories(dir / "bin");
  fs::create_symlink(VELMORANT_GAME_PROGRAM, dir / "game");
  const std::string program = (dir / "game").string(), path = "PATH=" + (dir / "bin").string(),
                    home = "HOME=" + dir.string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl("/usr/bin/env", "env", path.c_str(), home.c_str(), "SDL_RENDER_DRIVER=software", program.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  Display* display = testsupport::open_watching_display();
  ASSERT_NE(display, nullptr);
  ScreenWindow launcher;
  const bool shown = wait_for_window(display, 992, 736, launcher, 30);
  XCloseDisplay(display);
  pause_ms(2500);  // past the settling second after the last event
  // env replaced itself with the program: the pid is the launcher's.
  const long before = cpu_ticks(pid);
  pause_ms(3000);
  const long after = cpu_ticks(pid);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_TRUE(shown) << "no launcher window";
  ASSERT_GE(before, 0);
  // 3 s of drawing at 60 frames a second under software GL takes well over
  // a second of processor time; waiting takes next to none.
  EXPECT_LT(after - before, sysconf(_SC_CLK_TCK) * 3 / 10) << "ticks used in 3 s idle";
}

}  // namespace
