// Start-up of a run in process: which images it takes, what a failing image
// path reports, and the switches it sets before the machine is built.
#include "run/startup.h"
#include "tests/support/scoped_switch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/path_files.h"
#include "platform/hash.h"
#include "run/run_game.h"
#include "run/run_options.h"
#include "run/run_session.h"
#include "runtime/dispatch.h"
#include "tests/run/child_process.h"
#include "tests/support/picture.h"
#include "video/extended_view.h"

namespace velmorant {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code = 0;
  std::string err;
  bool bios_loaded = false;
  std::string bios_sha1;
  std::string rom_path;
};

class StartupTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testsupport::test_output_dir()) / "startup" /
           testing::UnitTest::GetInstance()->current_test_info()->name();
    testsupport::remove_tree(dir_);
    fs::create_directories(dir_);
    cartridge_ = testsupport::test_roms_dir() + "/gba-tests/arm.gba";
    sha1_ = runtest::file_sha1(cartridge_);
    base_ = dir_.string();
    options_.base_dir = base_.c_str();
  }
  void TearDown() override {
    platform::set_switch("VELMORANT_BIOS_HLE", std::nullopt);
    gba::g_extended_view_hooks = gba::ExtendedViewHooks{};
  }

  std::string write(const std::string& name, size_t size, char fill = 'x') {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    return path;
  }

  // run_startup with the program path, a game.toml of this test's folder and
  // `words`, stderr captured.
  Outcome start(std::vector<std::string> words) {
    std::vector<std::string> all{(dir_ / "game").string(), (dir_ / "game.toml").string(), "--frames", "1"};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<const char*> argv;
    for (const std::string& w : all) argv.push_back(w.c_str());
    RunSession session(options_);
    session.argc = int(argv.size());
    session.argv = argv.data();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    Outcome o;
    o.code = run_startup(session);
    testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    o.bios_loaded = session.bios.loaded;
    o.bios_sha1 = session.bios.sha1_text;
    o.rom_path = session.config.rom_path;
    return o;
  }
  std::vector<std::string> with_cartridge(std::vector<std::string> extra) const {
    std::vector<std::string> words{"--rom", cartridge_, "--rom-sha1", sha1_};
    words.insert(words.end(), extra.begin(), extra.end());
    return words;
  }

  fs::path dir_;
  std::string base_, cartridge_, sha1_;
  RunOptions options_;
};

// A path named on the command line that cannot be used ends the start with
// the path and the reason, even when an image is remembered from before.
TEST_F(StartupTest, FailingGivenPathNamesThePathAndTheReason) {
  std::ofstream(dir_ / "rom.cfg") << cartridge_ << "\n";
  fs::create_directories(dir_ / "folder.gba");
  const std::string empty = write("empty.gba", 0);
  const std::string junk_zip = write("junk.zip", 300);
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::string missing = (dir_ / "mistyped.gba").string();
  const std::string folder = (dir_ / "folder.gba").string();
  const std::string short_bios = write("short.bin", 1000);
  const std::vector<Case> cases = {
      {{"--bios-hle", "--rom", missing, "--rom-sha1", sha1_},
       "ROM resolution failed: game ROM: " + missing + ": No such file or directory\n"},
      {{"--bios-hle", "--rom", folder, "--rom-sha1", sha1_},
       "ROM resolution failed: game ROM: " + folder + ": is a folder, not a file\n"},
      {{"--bios-hle", "--rom", empty, "--rom-sha1", sha1_},
       "ROM resolution failed: game ROM: " + empty + ": the file is empty\n"},
      {{"--bios-hle", "--rom", junk_zip, "--rom-sha1", sha1_}, "ROM resolution failed: game ROM: " + junk_zip + ": "},
      {with_cartridge({"--bios", short_bios}),
       "BIOS resolution failed: GBA BIOS: " + short_bios + ": the file holds 1000 bytes, expected 16384\n"},
      {with_cartridge({"--bios-hle", "--bios", missing}), "BIOS resolution failed: GBA BIOS: " + missing + ": "},
  };
  options_.rom_archives = 1;
  for (const Case& c : cases) {
    const Outcome o = start(c.args);
    EXPECT_EQ(o.code, 1) << c.line;
    EXPECT_NE(o.err.find("[velmorant:runtime] " + c.line), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("dialog cancelled"), std::string::npos) << o.err;
  }
  EXPECT_EQ(read_first_line((dir_ / "rom.cfg").string()), cartridge_) << "a failed path is not remembered";
}

// The high-level BIOS needs no image: a BIOS remembered from an earlier run
// is used only where a BIOS image is needed or named.
TEST_F(StartupTest, RememberedBiosServesOnlyRunsThatNeedOne) {
  std::string bios = write("own_bios.bin", 16384, 'b');
  std::fstream(bios, std::ios::in | std::ios::out | std::ios::binary).write("\x12\x00\x00\xEA", 4);  // b 0x50
  Outcome o = start(with_cartridge({"--bios", bios}));
  ASSERT_EQ(o.code, -1) << o.err;
  EXPECT_TRUE(o.bios_loaded);
  EXPECT_NE(read_first_line((dir_ / "bios.cfg").string()), "");

  o = start(with_cartridge({"--bios-hle"}));
  ASSERT_EQ(o.code, -1) << o.err;
  EXPECT_FALSE(o.bios_loaded) << "the remembered BIOS slipped into a high-level BIOS run";

  o = start(with_cartridge({"--bios-hle", "--bios", bios}));
  ASSERT_EQ(o.code, -1) << o.err;
  EXPECT_TRUE(o.bios_loaded) << "a named BIOS is used with the high-level BIOS too";

  o = start(with_cartridge({}));
  ASSERT_EQ(o.code, -1) << o.err;
  EXPECT_TRUE(o.bios_loaded) << "without the high-level BIOS the remembered one is used";
  EXPECT_EQ(o.rom_path, cartridge_);
}

TEST_F(StartupTest, HighLevelBiosFromTheEnvironmentNeedsNoImage) {
  platform::set_switch("VELMORANT_BIOS_HLE", "1");
  const Outcome o = start(with_cartridge({}));
  EXPECT_EQ(o.code, -1) << o.err;
  EXPECT_FALSE(o.bios_loaded);
}

TEST_F(StartupTest, AffineFilterSwitchFollowsTheConfiguration) {
  struct Case {
    const char* toml;
    std::vector<std::string> args;
    int expected;
  };
  const Case cases[] = {
      {"", {}, 0},
      {"", {"--affine-filter", "1"}, 1},
      {"[video]\naffine_filter = true\n", {}, 1},
      {"[video]\naffine_filter = true\n", {"--affine-filter", "0"}, 0},
  };
  for (const Case& c : cases) {
    std::ofstream(dir_ / "game.toml") << c.toml;
    gba::g_extended_view_hooks.affine_hook_enabled = 7;
    std::vector<std::string> args = with_cartridge({"--bios-hle"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = start(args);
    ASSERT_EQ(o.code, -1) << o.err;
    EXPECT_EQ(gba::g_extended_view_hooks.affine_hook_enabled, c.expected) << c.toml;
  }
}

// A cartridge with the sound driver's literal pool gets the driver watch
// installed; the run takes it away again when it ends.
TEST_F(StartupTest, RunLeavesNoDriverWatchBehind) {
  std::ifstream in(cartridge_, std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  image.resize((image.size() + 3) & ~size_t(3));
  for (uint32_t word : {0x03007FF0u, 0x68736D53u, 0x03001001u, 0x04000006u, 848u})
    for (int i = 0; i < 4; ++i) image.push_back(char(word >> (8 * i)));
  const std::string path = (dir_ / "with_driver.gba").string();
  std::ofstream(path, std::ios::binary).write(image.data(), std::streamsize(image.size()));
  platform::set_switch("VELMORANT_COVERAGE_JSON", (dir_ / "coverage.json").c_str());
  platform::set_switch("VELMORANT_MISS_FRAG", (dir_ / "misses.frag").c_str());

  const std::vector<std::string> words{(dir_ / "game").string(),
                                       (dir_ / "game.toml").string(),
                                       "--rom",
                                       path,
                                       "--rom-sha1",
                                       runtest::file_sha1(path),
                                       "--bios-hle",
                                       "--frames",
                                       "1"};
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = run_game(int(argv.size()), argv.data(), options_);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  platform::set_switch("VELMORANT_COVERAGE_JSON", std::nullopt);
  platform::set_switch("VELMORANT_MISS_FRAG", std::nullopt);
  ASSERT_EQ(code, 0) << err;
  EXPECT_EQ(g_runtime_dispatch_watch_hook, nullptr);
  EXPECT_EQ(g_runtime_dispatch_watch_count, 0u);
}

// The descriptor's preparation callback changes the image before the game
// starts: the run names the prepared image's digest; a failing callback
// ends the start with its reason.
uint32_t flip_last_byte(uint8_t* image, uint64_t size, const char**, std::string&) {
  image[size - 1] ^= 0xFF;
  return 1;
}
uint32_t refuse_image(uint8_t*, uint64_t, const char** message, std::string&) {
  *message = "the image is not the expected revision";
  return 2;
}

TEST_F(StartupTest, RomPreparationRunsBeforeTheGameStarts) {
  std::vector<uint8_t> image;
  ASSERT_TRUE(testsupport::read_binary(cartridge_, image));
  image.back() ^= 0xFF;
  const std::string prepared = sha1_hex(sha1_digest(image.data(), image.size()));
  const struct {
    RomPreparationCallback callback;
    int code;
    std::string line;
  } cases[] = {
      {flip_last_byte, 0, "[velmorant:mods] prepared ROM data sha1=" + prepared + "\n"},
      {refuse_image, 1, "[velmorant:mods] ROM data preparation failed: the image is not the expected revision\n"},
  };
  for (const auto& c : cases) {
    options_.rom_preparation.prepare = c.callback;
    const std::vector<std::string> words{
        (dir_ / "game").string(), "--rom", cartridge_, "--rom-sha1", sha1_, "--bios-hle", "--frames", "1"};
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = run_game(int(argv.size()), argv.data(), options_);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code) << err;
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
  }
  options_.rom_preparation = {};
}

}  // namespace
}  // namespace velmorant
