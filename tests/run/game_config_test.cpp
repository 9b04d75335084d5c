#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run/game_config.h"
#include "run/run_options.h"
#include "tests/support/picture.h"

namespace velmorant {
namespace {

namespace fs = std::filesystem;

class GameConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("game_config_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    testsupport::remove_tree(dir_);
    fs::create_directories(dir_ / "config");
  }
  void TearDown() override { testsupport::remove_tree(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  fs::path dir_;
};

TEST_F(GameConfigTest, CommentsQuotesAndPlaceholders) {
  std::string path = write("game.toml",
                           "[rom]\n"
                           "path = \"C:\\\\roms\\\\x.gba\" # comment\n"
                           "sha1 = \"TBD\"\n"
                           "[game]\n"
                           "short_name = \"A#B\"\n"
                           "[ bios ]\r\n"
                           "hle = false\n"
                           "skip_intro = 1\n"
                           "path = TBD\n"
                           "[video]\n"
                           "view_width = 200\n"
                           "screen = a=b\n");
  LaunchConfig config;
  config.rom_sha1 = "something";
  std::string error;
  ASSERT_TRUE(read_game_toml(path, config, nullptr, &error)) << error;
  EXPECT_EQ(config.rom_path, (dir_ / "C:\\\\roms\\\\x.gba").lexically_normal().string());
  EXPECT_EQ(config.rom_sha1, "");
  EXPECT_EQ(config.title, "A#B");
  EXPECT_FALSE(config.bios_hle);
  EXPECT_EQ(config.bios_skip_intro, 1);
  EXPECT_EQ(config.bios_path, "");
  EXPECT_EQ(config.view_width, 240);
  EXPECT_EQ(config.screen, "a=b");
}

TEST_F(GameConfigTest, ErrorsNameTheFile) {
  struct Case {
    std::string body;
    bool ok;
    std::string error_start;
  } cases[] = {
      {"[save]\ntype = FLASH1M\nsize = 0x20000\n", true, ""},
      {"[save]\ntype = flash\n", false, "invalid [save].type value \"flash\" in "},
      {"[save]\nsize = 128k\n", false, "invalid [save].size value in "},
      {"[video]\ninternal_resolution = 0\n", false, "video.internal_resolution must be from 1 through 128"},
      {"[bios]\nhle = 1\n", true, ""},
      // A value of the wrong type, or a line that is neither header nor key, is
      // an error at its line; what is echoed is cut and escaped.
      {"[bios]\n\nhle = yes\n", false,
       "invalid [bios].hle value \"yes\" in " + (dir_ / "case.toml").string() + ":3 (expected true or false)"},
      {"[video]\nview_width = wide\n", false, "invalid [video].view_width value \"wide\" in "},
      {"[rom]\ncrc32 = 0xnothex\n", false, "invalid [rom].crc32 value \"0xnothex\" in "},
      {"[rom]\ncrc32 = 0x1234ABCD\n", true, ""},
      {"[video\nscreen = x\n", false,
       "parse error in " + (dir_ / "case.toml").string() +
           ":1: expected a [section] header or key = value, got \"[video\""},
      {std::string("\x7f"
                   "ELF\x02\x01\0\0garbage",
                   15),
       false,
       "parse error in " + (dir_ / "case.toml").string() +
           ":1: expected a [section] header or key = value, got \"\\x7fELF\\x02\\x01\\x00\\x00garbage\""},
      {"[game]\n" + std::string(5000, 'z') + "\n", false,
       "parse error in " + (dir_ / "case.toml").string() + ":2: expected a [section] header or key = value, got \"" +
           std::string(80, 'z') + "... (5000 bytes)\""},
  };
  for (const auto& c : cases) {
    std::string path = write("case.toml", c.body);
    LaunchConfig config;
    std::string error;
    EXPECT_EQ(read_game_toml(path, config, nullptr, &error), c.ok) << c.body;
    EXPECT_EQ(error.substr(0, c.error_start.size()), c.error_start) << c.body;
    if (c.body.find("FLASH1M") != std::string::npos) {
      EXPECT_TRUE(config.has_save_type);
      EXPECT_EQ(config.save_type, 3u);
      EXPECT_EQ(config.save_size, 131072u);
    }
    if (c.body.find("hle = 1") != std::string::npos) {
      EXPECT_TRUE(config.bios_hle);
    }
  }
  LaunchConfig config;
  std::string error;
  EXPECT_FALSE(read_game_toml((dir_ / "missing.toml").string(), config, nullptr, &error));
  EXPECT_EQ(error, "could not open config " + (dir_ / "missing.toml").string() + ": No such file or directory");
  EXPECT_FALSE(read_game_toml("/dev/zero", config, nullptr, &error));
  EXPECT_EQ(error, "could not open config /dev/zero: it is a device, not a regular file");
}

TEST_F(GameConfigTest, ByteOrderMarkIsSkipped) {
  std::string path = write("bom.toml", "\xEF\xBB\xBF[rom]\nsha1 = ABC\n[bios]\nhle = true\n");
  LaunchConfig config;
  std::string error;
  ASSERT_TRUE(read_game_toml(path, config, nullptr, &error)) << error;
  EXPECT_EQ(config.rom_sha1, "abc");
  EXPECT_TRUE(config.bios_hle);
}

TEST(ConfigPaths, RelativeValuesJoinTheFolderLexically) {
  EXPECT_EQ(resolve_config_path_value("/g", "saves/x.sav"), "/g/saves/x.sav");
  EXPECT_EQ(resolve_config_path_value("/g", "../x.gba"), "/x.gba");
  EXPECT_EQ(resolve_config_path_value("/g", "/abs/./y.gba"), "/abs/y.gba");
}

TEST_F(GameConfigTest, RegionFilesAreReadInOrderAfterTheMainFile) {
  write("config/USA.toml", "[rom]\ncrc32 = 1\n[video]\nscreen = usa\n[game]\ndefault_region = EUR\n");
  write("config/my_game_USA.toml", "[video]\nscreen = my_game\n[bios]\nhle = true\n");
  write("config/mygame_USA.toml", "[video]\nscreen = mygame\n");
  write("config/EUR.toml", "[video]\nscreen = eur\n");
  LaunchConfig config;
  config.config_path = write("game.toml", "[game]\nshort_name = my_game\ndefault_region = USA\n");
  std::string error;
  ASSERT_TRUE(load_game_config(config, &error)) << error;
  EXPECT_EQ(config.rom_crc32, 1u);
  EXPECT_TRUE(config.bios_hle);
  EXPECT_EQ(config.screen, "mygame");
}

TEST_F(GameConfigTest, MissingConfigurationReadsNothingButAFolderFails) {
  LaunchConfig config;
  config.config_path = (dir_ / "absent.toml").string();
  EXPECT_TRUE(load_game_config(config, nullptr));
  config.config_path = (dir_ / "config").string();
  std::string error;
  EXPECT_FALSE(load_game_config(config, &error));
  EXPECT_EQ(error.rfind("could not open config ", 0), 0u);
}

TEST_F(GameConfigTest, LauncherPreResolutionAppliesEveryStep) {
  std::string path = write("game.toml", "[save]\npath = saves/a.sav\n");
  RunOptions options;
  options.default_save_path = "saves/default.sav";
  std::string save;
  const char* with_file[] = {"prog", path.c_str()};
  ASSERT_TRUE(resolve_launch_config(2, with_file, options, &save, nullptr));
  EXPECT_EQ(save, (dir_ / "saves/a.sav").string());
  const char* with_option[] = {"prog", path.c_str(), "--save", "cli.sav"};
  ASSERT_TRUE(resolve_launch_config(4, with_option, options, &save, nullptr));
  EXPECT_EQ(save, "cli.sav");
  const char* none[] = {"prog", "--config", (dir_ / "nothing.toml").c_str()};
  std::string none_path = (dir_ / "nothing.toml").string();
  none[2] = none_path.c_str();
  ASSERT_TRUE(resolve_launch_config(3, none, options, &save, nullptr));
  EXPECT_EQ(save, "saves/default.sav");
  EXPECT_FALSE(resolve_launch_config(3, none, options, nullptr, nullptr));
  const char* bad[] = {"prog", "--volume", "x"};
  std::string error;
  EXPECT_FALSE(resolve_launch_config(3, bad, options, &save, &error));
  EXPECT_EQ(error, "invalid --volume value (expected 0..100)");
}

// The launcher holds PLAY unless the run will know the cartridge: it reads
// the identity through the same steps as the run.
TEST_F(GameConfigTest, LauncherPreResolutionReadsTheCartridgeIdentityAsTheRunDoes) {
  const std::string build = "1111111111111111111111111111111111111111";
  const std::string toml = write("game.toml", "[rom]\nsha1 = \"2222222222222222222222222222222222222222\"\n");
  const std::string absent = (dir_ / "absent.toml").string();
  const struct {
    const char* build_sha1;
    std::vector<std::string> arguments;
    std::string identity;
  } cases[] = {
      {"", {"--config", absent}, ""},
      {build.c_str(), {"--config", absent}, build},
      {build.c_str(), {"--config", toml}, "2222222222222222222222222222222222222222"},
      {"",
       {"--config", toml, "--rom-sha1", "33333333333333333333333333333333333333AB"},
       "33333333333333333333333333333333333333ab"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.rom_sha1 = c.build_sha1;
    std::vector<const char*> argv = {"prog"};
    for (const std::string& a : c.arguments) argv.push_back(a.c_str());
    std::string save, identity = "unset";
    ASSERT_TRUE(resolve_launch_config(int(argv.size()), argv.data(), options, &save, nullptr, &identity));
    EXPECT_EQ(identity, c.identity) << c.build_sha1 << " " << c.arguments[1];
  }
}

}  // namespace
}  // namespace velmorant
