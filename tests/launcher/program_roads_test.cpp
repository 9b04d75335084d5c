// The game program's start-up roads: direct start, skipped launcher, the
// launcher (without a display, and closed after a few frames) and an invalid
// configuration.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/content/launcher_hashes.h"
#include "platform/files.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

struct GameRun {
  int exit_code = -1;
  std::string err;
};

// Starts the program through a symlink in `dir` (so its files land there),
// with an argument vector, no display and standard error to a file.
GameRun run_game(const fs::path& dir, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env = {}) {
  const fs::path link = dir / "game";
  if (!fs::exists(link)) fs::create_symlink(VELMORANT_GAME_PROGRAM, link);
  const std::string err_file = (dir / "stderr.txt").string();
  std::vector<std::string> argv = {link.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("VELMORANT_NO_LAUNCHER");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    alarm(60);
    std::vector<char*> c;
    for (std::string& a : argv) c.push_back(a.data());
    c.push_back(nullptr);
    execv(c[0], c.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  GameRun r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file);
  std::stringstream s;
  s << in.rdbuf();
  r.err = s.str();
  return r;
}

TEST(ProgramRoads, EachSwitchTakesItsRoad) {
  const fs::path dir = fs::path(testing::TempDir()) / "program_roads";
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  const std::string rom = std::string(VELMORANT_TEST_ROMS_DIR) + "/gba-tests/arm.gba";

  // An explicit run never looks at the launcher's files.
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(platform::read_file(rom, bytes, error)) << error;
  uint8_t digest[20];
  launcher_sha1(bytes.data(), bytes.size(), digest);
  char sha1[41];
  launcher_sha1_hex(digest, sha1);
  GameRun direct = run_game(dir, {"--no-launcher", "--rom", rom, "--rom-sha1", sha1, "--bios-hle", "--frames", "1"});
  EXPECT_EQ(direct.exit_code, 0) << direct.err;
  EXPECT_EQ(direct.err.find("launcher"), std::string::npos) << direct.err;

  // A skipped launcher reads the profile and goes straight to the run. (The
  // remembered cartridge has no digest here, so the run refuses; with no
  // window to show that in, it ends.)
  GameRun skipped = run_game(dir, {"--no-launcher", "--bios-hle"}, {{"SDL_VIDEODRIVER", "no-such-driver"}});
  EXPECT_NE(skipped.err.find("[velmorant:launcher-profile] load path="), std::string::npos) << skipped.err;
  EXPECT_EQ(skipped.err.find("no launcher window"), std::string::npos) << skipped.err;

  // Without switches the launcher is asked for. When no window can be
  // opened the game starts with its arguments as given, saving nothing.
  GameRun launcher = run_game(dir, {"--bios-hle"}, {{"SDL_VIDEODRIVER", "no-such-driver"}});
  EXPECT_NE(launcher.err.find("[launcher] SDL_Init failed"), std::string::npos) << launcher.err;
  EXPECT_FALSE(fs::exists(dir / "config.ini"));

  // A launcher window closed by the player ends the program and keeps the
  // profile and the window's size.
  // (The display libraries SDL loads leave allocations the sanitizers cannot
  // trace to the program; leaks are checked by the in-process tests.)
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string no_leak_check = std::string(asan && asan[0] ? std::string(asan) + ":" : "") + "detect_leaks=0";
  GameRun closed = run_game(dir, {"--bios-hle"}, {{"KVX_SMOKE_FRAMES", "2"}, {"ASAN_OPTIONS", no_leak_check}});
  EXPECT_EQ(closed.exit_code, 0) << closed.err;
  EXPECT_TRUE(fs::exists(dir / "config.ini")) << closed.err;
  EXPECT_TRUE(fs::exists(dir / "launcher-window.ini")) << closed.err;

  GameRun invalid = run_game(dir, {"--launcher", "--no-such-switch"});
  EXPECT_EQ(invalid.exit_code, 1);
  EXPECT_NE(invalid.err.find("[velmorant:launcher] invalid save configuration: "), std::string::npos) << invalid.err;
  testsupport::remove_tree(dir);
}

// The launcher's window size file beside the program is read through the
// bounded reader: a zero device, a pipe without a writer or a sparse file of
// 4 GB is refused at once (the launcher opens at its default size) instead
// of read for ever, waited on, or read for seconds.
TEST(ProgramRoads, LauncherWindowFileThatIsNoFileIsNotWaitedOn) {
  const fs::path dir = fs::path(testing::TempDir()) / "program_roads_window_file";
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string no_leak_check = std::string(asan && asan[0] ? std::string(asan) + ":" : "") + "detect_leaks=0";
  const fs::path ini = dir / "launcher-window.ini";
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
    const char* why;
  } cases[] = {
      {"zero device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "it is a device, not a regular file"},
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is a pipe, not a regular file"},
      {"sparse 4 GB",
       [](const fs::path& p) {
         std::ofstream(p.string()) << "logical_width=900\n";
         fs::resize_file(p, uint64_t(4) << 30);
       },
       "larger than the largest valid size"},
  };
  for (const Case& c : cases) {
    testsupport::remove_tree(dir);
    fs::create_directories(dir);
    c.make(ini);
    const auto started = std::chrono::steady_clock::now();
    GameRun closed = run_game(dir, {"--bios-hle"}, {{"KVX_SMOKE_FRAMES", "2"}, {"ASAN_OPTIONS", no_leak_check}});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(closed.exit_code, 0) << c.name << ": " << closed.err;
    EXPECT_LT(seconds, 5.0) << c.name;
    EXPECT_NE(closed.err.find("[launcher] window size not read: cannot read " + ini.string() + ": " + c.why),
              std::string::npos)
        << c.name << ": " << closed.err;
  }
  testsupport::remove_tree(dir);
}

}  // namespace
