#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/content/launcher_hashes.h"
#include "launcher/glue/host_callbacks.h"
#include "launcher/glue/launcher_entry.h"
#include "launcher/glue/startup_glue.h"
#include "tests/support/picture.h"
#include "tests/support/scoped_switch.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(LauncherFilter, RemovesSwitchesBeforeTheSeparator) {
  struct Case {
    Args in;
    int result;
    Args out;
  } cases[] = {
      {{"p", "--launcher", "x", "--", "--no-launcher"}, 1, {"p", "x", "--", "--no-launcher"}},
      {{"p", "--no-launcher", "--launcher"}, 1, {"p"}},
      {{"p", "--launcher", "--skip-launcher", "y"}, 2, {"p", "y"}},
      {{"p", "--rom=a.gba"}, 0, {"p", "--rom=a.gba"}},
  };
  for (Case& c : cases) {
    std::vector<char*> argv;
    for (std::string& a : c.in) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = int(c.in.size());
    EXPECT_EQ(launcher_filter_args(&argc, argv.data()), c.result);
    EXPECT_EQ(Args(argv.begin(), argv.begin() + argc), c.out);
    EXPECT_EQ(argv[argc], nullptr);
  }
  EXPECT_EQ(launcher_should_skip(2, 0), 1);
  EXPECT_EQ(launcher_should_skip(0, 1), 1);
  EXPECT_EQ(launcher_should_skip(1, 1), 0);
  EXPECT_EQ(launcher_should_skip(0, 0), 0);
}

TEST(LauncherEntry, VersionAndRelaunchNote) {
  launcher_set_version_text(std::string(200, 'v').c_str());
  EXPECT_EQ(std::strlen(launcher_version_text()), 127u);
  launcher_set_version_text(nullptr);
  EXPECT_STREQ(launcher_version_text(), "");
  char buffer[6] = "xxxxx";
  EXPECT_EQ(launcher_relaunch_note(buffer, sizeof buffer), 0);
  launcher_set_relaunch_note("/opt/new-build");
  EXPECT_EQ(launcher_relaunch_note(buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "/opt/");
  launcher_set_relaunch_note(nullptr);
}

// One scripted launcher window: what it saw and what it answers.
struct FakeWindow {
  static inline int calls = 0;
  static inline int answer = kWindowPlay;
  static inline LauncherSession seen;
  static inline std::string pick;
  static int run(LauncherSession& s) {
    ++calls;
    seen = s;
    s.launch_path = pick;
    s.bios_path = pick.empty() ? "" : fs::path(pick).replace_filename("bios.bin").string();
    s.profile.volume = 40;
    s.profile.scale = 0;  // not a scale: the loaded one stays
    return answer;
  }
};

// The entry point's mod catalog: what it was asked for, and its table.
struct FakeMods {
  static inline TovrekLauncherCModProvider table{};
  static inline Args asked;
  static const TovrekLauncherCModProvider* load(const fs::path& mods_root, const std::string& game_id,
                                                const std::string& rom_sha1, const fs::path& state_dir,
                                                const fs::path& config_dir, std::string&) {
    asked = {mods_root.string(), game_id, rom_sha1, state_dir.string(), config_dir.string()};
    return &table;
  }
};

class StartupGlueTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("glue_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    testsupport::remove_tree(dir_);
    fs::create_directories(dir_);
    FakeWindow::calls = 0;
    FakeWindow::answer = kWindowPlay;
    FakeWindow::pick = (dir_ / "game.gba").string();
    std::ofstream(FakeWindow::pick) << "rom";
    std::ofstream(dir_ / "bios.bin") << "bios";
    game_.window = FakeWindow::run;
    game_.title = "Tarrowby";
    game_.default_assist_tools = 1;
    game_.default_fast_forward_multiplier = 4;
    game_.view.extended_view_opt_in = true;
    game_.view.max_extended_width = 480;
  }
  void TearDown() override { testsupport::remove_tree(dir_); }
  std::string program() const { return (dir_ / "game").string(); }
  std::string config() const {
    std::ifstream in(dir_ / "config.ini");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool contains(const Args& a, const Args& run) {
    return std::search(a.begin(), a.end(), run.begin(), run.end()) != a.end();
  }
  fs::path dir_;
  GlueGame game_;
  testsupport::ScopedSwitch no_env_{"VELMORANT_NO_LAUNCHER", std::nullopt};
};

TEST_F(StartupGlueTest, DirectStartTouchesNothing) {
  Args a = {program(), "--no-launcher", "--rom", "x.gba", "--", "--launcher"};
  EXPECT_EQ(launcher_main(a, game_), kLauncherStartGame);
  EXPECT_EQ(a, (Args{program(), "--rom", "x.gba", "--launcher"}));
  EXPECT_EQ(FakeWindow::calls, 0);
  EXPECT_FALSE(fs::exists(dir_ / "config.ini"));
}

TEST_F(StartupGlueTest, SkippedLauncherAppendsTheProfile) {
  for (const char* env : {"1", "yes"}) {
    testsupport::ScopedSwitch skip("VELMORANT_NO_LAUNCHER", env);
    Args a = {program()};
    EXPECT_EQ(launcher_main(a, game_), kLauncherStartChosenGame);
    EXPECT_EQ(a[1], "--bios-hle");
    EXPECT_EQ(a[2], "--scale");
  }
  Args a = {program(), "--no-launcher"};
  EXPECT_EQ(launcher_main(a, game_), kLauncherStartChosenGame);
  EXPECT_EQ(a[1], "--bios-hle");
  EXPECT_EQ(FakeWindow::calls, 0);
  EXPECT_FALSE(fs::exists(dir_ / "config.ini"));
  // The remembered BIOS, as PLAY would hand it over; a BIOS switch of the
  // command line stays the only one.
  std::ofstream(dir_ / "bios.cfg") << "bios.bin\n";
  Args remembered = {program(), "--no-launcher"};
  launcher_main(remembered, game_);
  EXPECT_TRUE(contains(remembered, {program(), "--bios", fs::weakly_canonical(dir_ / "bios.bin").string()}));
  for (const Args& given :
       {Args{"--bios-hle"}, Args{"--no-bios-hle"}, Args{"--bios", "mine.bin"}, Args{"--bios=mine.bin"}}) {
    Args b = {program(), "--no-launcher"};
    b.insert(b.end(), given.begin(), given.end());
    launcher_main(b, game_);
    EXPECT_TRUE(contains(b, given));
    EXPECT_EQ(std::count_if(b.begin(), b.end(),
                            [](const std::string& x) { return x.rfind("--bios", 0) == 0 || x == "--no-bios-hle"; }),
              1);
  }
  fs::remove(dir_ / "bios.cfg");

  // "0…" and an empty value do not skip; "--launcher" overrides a skip.
  for (const char* env : {"0", "0no", ""}) {
    testsupport::ScopedSwitch keep("VELMORANT_NO_LAUNCHER", env);
    Args b = {program()};
    FakeWindow::answer = kWindowUnavailable;
    launcher_main(b, game_);
  }
  EXPECT_EQ(FakeWindow::calls, 3);
  testsupport::ScopedSwitch skip("VELMORANT_NO_LAUNCHER", "1");
  Args c = {program(), "--launcher"};
  launcher_main(c, game_);
  EXPECT_EQ(FakeWindow::calls, 4);
  EXPECT_EQ(FakeWindow::seen.profile.assist_tools, 1);
  EXPECT_EQ(FakeWindow::seen.profile.assist_fast_forward_multiplier, 4);
}

TEST_F(StartupGlueTest, PlayAppendsTheChoiceAndRemembersIt) {
  Args a = {program(), "--launcher", "--rom", "old.gba"};
  ASSERT_EQ(launcher_main(a, game_), kLauncherStartChosenGame);
  EXPECT_EQ(FakeWindow::seen.window_title, "Tarrowby \xE2\x80\x94 Launcher");
  EXPECT_TRUE(contains(a, {"--rom", "old.gba", "--rom", FakeWindow::pick, "--bios"}));
  EXPECT_TRUE(contains(a, {"--volume", "40"}));
  EXPECT_TRUE(contains(a, {"--scale", "3"}));
  EXPECT_NE(config().find("volume = 40\n"), std::string::npos);

  // The next start remembers both files.
  Args b = {program()};
  FakeWindow::answer = kWindowClosed;
  EXPECT_EQ(launcher_main(b, game_), kLauncherClosed);
  EXPECT_EQ(FakeWindow::seen.remembered_rom, fs::weakly_canonical(FakeWindow::pick).string());
  EXPECT_EQ(FakeWindow::seen.bios_path, fs::weakly_canonical(dir_ / "bios.bin").string());
  EXPECT_EQ(FakeWindow::seen.profile.volume, 40);
}

// No BIOS chosen: the run is told to serve the calls itself, and a cleared
// choice forgets the remembered BIOS. Without a cartridge identity the
// window is told what to set; with one it gets it.
TEST_F(StartupGlueTest, PlayWithoutBiosStartsTheBuiltInBiosAndIdentityComesFromThePreview) {
  std::ofstream(dir_ / "bios.cfg") << "bios.bin\n";
  FakeWindow::pick.clear();  // the fake window leaves the BIOS empty
  Args a = {program()};
  ASSERT_EQ(launcher_main(a, game_), kLauncherStartChosenGame);
  EXPECT_TRUE(contains(a, {"--bios-hle"}));
  EXPECT_FALSE(contains(a, {"--bios"}));
  EXPECT_FALSE(fs::exists(dir_ / "bios.cfg"));
  EXPECT_EQ(FakeWindow::seen.expected_rom_sha1, "");
  EXPECT_NE(FakeWindow::seen.identity_hint.find("[rom] sha1"), std::string::npos) << FakeWindow::seen.identity_hint;
  EXPECT_NE(FakeWindow::seen.identity_hint.find("--rom-sha1"), std::string::npos);
  EXPECT_EQ(FakeWindow::seen.game_folder, dir_.string());
  EXPECT_EQ(FakeWindow::seen.remembered_rom_file, (dir_ / "rom.cfg").string());

  game_.resolve_launch_config = [](const Args&, LaunchPreview& preview, std::string&, void*) {
    preview.rom_sha1 = "0123456789abcdef0123456789abcdef01234567";
    return true;
  };
  Args b = {program()};
  ASSERT_EQ(launcher_main(b, game_), kLauncherStartChosenGame);
  EXPECT_EQ(FakeWindow::seen.expected_rom_sha1, "0123456789abcdef0123456789abcdef01234567");
  EXPECT_EQ(FakeWindow::seen.identity_hint, "");

  // A run that did not start: the window opens with its reason, also when
  // the launcher is skipped.
  {
    game_.start_refusal = "save file too large";
    testsupport::ScopedSwitch skip("VELMORANT_NO_LAUNCHER", "1");
    Args refused = {program()};
    const int before = FakeWindow::calls;
    ASSERT_EQ(launcher_main(refused, game_), kLauncherStartChosenGame);
    EXPECT_EQ(FakeWindow::calls, before + 1);
    EXPECT_EQ(FakeWindow::seen.start_refusal, "save file too large");
    game_.start_refusal = nullptr;
  }

  // Cleared and the window closed: still forgotten.
  std::ofstream(dir_ / "bios.cfg") << "bios.bin\n";
  FakeWindow::answer = kWindowClosed;
  Args c = {program()};
  EXPECT_EQ(launcher_main(c, game_), kLauncherClosed);
  EXPECT_FALSE(fs::exists(dir_ / "bios.cfg"));
}

TEST_F(StartupGlueTest, UnavailableWindowStartsAsGivenAndInvalidConfigStops) {
  FakeWindow::answer = kWindowUnavailable;
  Args a = {program(), "extra"};
  EXPECT_EQ(launcher_main(a, game_), kLauncherStartGame);
  EXPECT_EQ(a, (Args{program(), "extra"}));
  EXPECT_FALSE(fs::exists(dir_ / "config.ini"));

  game_.resolve_launch_config = [](const Args&, LaunchPreview&, std::string& error, void*) {
    error = "save folder is a file";
    return false;
  };
  Args b = {program()};
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_main(b, game_), kLauncherInvalidConfig);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[velmorant:launcher] invalid save configuration: save folder is a file"),
            std::string::npos);
  EXPECT_EQ(FakeWindow::calls, 1);
}

// The glue links no mod code: the entry point's loader gets the program's
// mods folder, the state folder and the game folder, and its table reaches
// the window. A program without a loader offers no mods and says so.
TEST_F(StartupGlueTest, TheEntryPointsModCatalogReachesTheWindow) {
  game_.game_id = "tarrowby";
  game_.expected_rom_sha1 = "0123456789abcdef0123456789abcdef01234567";
  FakeWindow::answer = kWindowClosed;
  Args a = {program()};
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_main(a, game_), kLauncherClosed);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[velmorant:launcher] mods unavailable: this program has no mod support"),
            std::string::npos);
  EXPECT_EQ(FakeWindow::seen.mod_provider, nullptr);

  game_.load_mods = FakeMods::load;
  Args b = {program()};
  EXPECT_EQ(launcher_main(b, game_), kLauncherClosed);
  EXPECT_EQ(FakeMods::asked, (Args{(dir_ / "mods").string(), "tarrowby", game_.expected_rom_sha1,
                                   (dir_ / "mods").string(), dir_.string()}));
  EXPECT_EQ(FakeWindow::seen.mod_provider, &FakeMods::table);
}

TEST(HostCallbacks, ReadRom) {
  const fs::path file = fs::path(testing::TempDir()) / "host_callbacks_rom.gba";
  std::ofstream(file, std::ios::binary) << "plain image";
  uint8_t* data = nullptr;
  uint64_t size = 7;
  char message[10] = {};
  ASSERT_EQ(launcher_read_rom(nullptr, file.c_str(), &data, &size, message, sizeof message), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "plain image");
  launcher_free_rom(nullptr, data);

  EXPECT_EQ(launcher_read_rom(nullptr, "/nonexistent/x.gba", &data, &size, message, sizeof message), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_STREQ(message, "The selec");
  fs::remove(file);
}

TEST(HostCallbacks, VerifyBios) {
  // A synthetic image stands in for the retail BIOS through the expected digest.
  std::vector<uint8_t> bios(16384);
  for (size_t i = 0; i < bios.size(); ++i) bios[i] = uint8_t(i ^ (i >> 8));
  uint8_t digest[20];
  launcher_sha1(bios.data(), bios.size(), digest);
  char expected[41];
  launcher_sha1_hex(digest, expected);
  const fs::path dir = fs::path(testing::TempDir()) / "host_callbacks_bios";
  fs::create_directories(dir);
  auto write = [&](const char* name, size_t size, uint8_t flip) {
    std::vector<uint8_t> b(bios.begin(), bios.begin() + long(size));
    if (!b.empty()) b[0] ^= flip;
    std::ofstream((dir / name).string(), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(size));
    return (dir / name).string();
  };

  BiosCheckResult r;
  EXPECT_EQ(launcher_verify_bios(nullptr, nullptr, expected), 0);
  EXPECT_EQ(launcher_verify_bios("", &r, expected), 1);
  EXPECT_STREQ(r.message, "No BIOS file: the game starts on the built-in BIOS.");
  EXPECT_EQ(launcher_verify_bios(write("good.bin", 16384, 0).c_str(), &r, expected), 1);
  EXPECT_EQ(r.usable, 1);
  EXPECT_STREQ(r.message, "Retail Game Boy Advance BIOS verified (16 KB).");
  for (const std::string& bad : {write("other.bin", 16384, 1), write("short.bin", 16383, 0)}) {
    std::memset(&r, 0x55, sizeof r);
    EXPECT_EQ(launcher_verify_bios(bad.c_str(), &r, expected), 1);
    EXPECT_EQ(r.usable, 0);
    EXPECT_EQ(r.warning | r.needs_prepare | r.satisfied, 0);
    EXPECT_GT(std::strlen(r.message), 0u) << bad;
  }
  testsupport::remove_tree(dir);
}

}  // namespace
