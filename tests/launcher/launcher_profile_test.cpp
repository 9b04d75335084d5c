#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/glue/launcher_profile.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

class LauncherProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("profile_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    testsupport::remove_tree(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "config.ini").string();
  }
  void TearDown() override { testsupport::remove_tree(dir_); }
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string read() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  LauncherProfile load(const std::string& text) {
    write(text);
    LauncherProfile p;
    launcher_profile_load(path_, p);
    return p;
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(LauncherProfileTest, LoadClampsAndConverts) {
  struct Case {
    const char* text;
    int LauncherProfile::*field;
    int expected;
  } cases[] = {
      {"[Launcher]\nscale=0\n", &LauncherProfile::scale, 1},
      {"[Launcher]\nscale = 12\n", &LauncherProfile::scale, 8},
      {"[Launcher]\nvolume=-5\n", &LauncherProfile::volume, 0},
      {"[Launcher]\nfullscreen=3\n", &LauncherProfile::fullscreen, 0},
      {"[Launcher]\nfullscreen=-1\n", &LauncherProfile::fullscreen, 0},
      {"[Launcher]\nscreen=2\n", &LauncherProfile::screen, 0},
      {"[Launcher]\nscreen=backlit\n", &LauncherProfile::screen, 3},
      {"[Launcher]\nscreen=Backlit\n", &LauncherProfile::screen, 0},
      {"[Launcher]\nassist_tools=5\n", &LauncherProfile::assist_tools, 1},
      {"[Launcher]\nassist_tools=-7\n", &LauncherProfile::assist_tools, -1},
      {"[Launcher]\nrom_patch_enabled=1\nrom_patch_path=\n", &LauncherProfile::rom_patch_enabled, 0},
      {"[Launcher]\nrom_patch_enabled=1\nrom_patch_path=a.ips\n", &LauncherProfile::rom_patch_enabled, 1},
      {"[Sound]\nAudioFreq=7999\n", &LauncherProfile::AudioFreq, 48000},
      {"[Sound] ; output\r\nAudioFreq = 44100\r\n", &LauncherProfile::AudioFreq, 44100},
      {"[Launcher]\nAudioFreq=44100\n", &LauncherProfile::AudioFreq, 48000},
      {"[launcher]\nscale=5\n", &LauncherProfile::scale, 3},
      {"scale=5\n[Launcher]\n", &LauncherProfile::scale, 3},
      {"[Launcher]\nscale=4\n[Other]\n[Launcher]\nscale=6\n", &LauncherProfile::scale, 6},
      {"[Launcher]\n# scale=5\ninteger_scale=9\n", &LauncherProfile::integer_scale, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.text).*c.field, c.expected) << c.text;
  EXPECT_FLOAT_EQ(load("[Launcher]\ngyro_sensitivity=0.1\n").gyro_sensitivity, 0.25f);
  EXPECT_FLOAT_EQ(load("[Launcher]\ngyro_sensitivity=9\n").gyro_sensitivity, 4.0f);
}

TEST_F(LauncherProfileTest, MissingFileKeepsDefaultsAndSaveCreatesIt) {
  LauncherProfile p;
  p.scale = 0;  // not clamped: nothing was read
  launcher_profile_load(path_, p);
  EXPECT_EQ(p.scale, 0);

  LauncherProfile q;
  q.screen = 3;
  std::string error;
  ASSERT_TRUE(launcher_profile_save(path_, q, error)) << error;
  const std::string text = read();
  EXPECT_EQ(text.rfind("[Launcher]\nscale = 3\n", 0), 0u);
  EXPECT_NE(text.find("\nscreen = backlit\n"), std::string::npos);
  EXPECT_NE(text.find("\ngyro_sensitivity = 1\n"), std::string::npos);
  EXPECT_NE(text.find("\n[Sound]\nAudioFreq = 48000\n"), std::string::npos);
}

TEST_F(LauncherProfileTest, SaveKeepsOtherSections) {
  write(
      "top = 1\r\n[Launcher]\nscale=2\n; note\n\n[Hotkeys]\nquit = Esc\n\n[Launcher]\nvolume=3\n"
      "[Sound]\nAudioFreq = 22050\nbuffer = 512\n\n\n");
  LauncherProfile p;
  launcher_profile_load(path_, p);
  EXPECT_EQ(p.scale, 2);
  EXPECT_EQ(p.volume, 3);
  p.AudioFreq = 44100;
  std::string error;
  ASSERT_TRUE(launcher_profile_save(path_, p, error)) << error;
  const std::string text = read();
  EXPECT_EQ(text.rfind("top = 1\n[Hotkeys]\nquit = Esc\n\n[Sound]\nAudioFreq = 44100\nbuffer = 512\n\n[Launcher]\n", 0),
            0u)
      << text;
  EXPECT_EQ(text.find("note"), std::string::npos);
  EXPECT_EQ(text.find("[Launcher]"), text.rfind("[Launcher]"));

  LauncherProfile again;
  launcher_profile_load(path_, again);
  EXPECT_EQ(again.volume, 3);
  EXPECT_EQ(again.AudioFreq, 44100);
}

TEST_F(LauncherProfileTest, SaveRefusesWhatItCannotKeep) {
  LauncherProfile p;
  p.rom_patch_path = "a.ips\n[Launcher]\nscale=8";
  std::string error;
  EXPECT_FALSE(launcher_profile_save(path_, p, error));
  EXPECT_NE(error.find("line break"), std::string::npos);
  EXPECT_FALSE(fs::exists(path_));

  // A config.ini that exists but cannot be read is left alone.
  fs::create_directories(path_);
  error.clear();
  EXPECT_FALSE(launcher_profile_save(path_, LauncherProfile{}, error));
  EXPECT_NE(error.find(path_), std::string::npos);
  EXPECT_TRUE(fs::is_directory(path_));
}

TEST_F(LauncherProfileTest, SolarSection) {
  write("[A]\nx=1\n[Solar]\nzip = 12345\nsource = Manual\nfull_sun = -5\nextra = kept\n# lost\n[B]\ny=2\n\n");
  SolarSettings s;
  solar_settings_load(path_, s);
  EXPECT_EQ(s.zip, "12345");
  EXPECT_EQ(s.source, 0);
  EXPECT_EQ(s.full_sun, -5);
  s.source = 1;
  std::string error;
  ASSERT_TRUE(solar_settings_save(path_, s, error)) << error;
  EXPECT_EQ(read(),
            "[A]\nx=1\n[B]\ny=2\n\n[Solar]\nzip = 12345\ncountry = us\nsource = manual\nmanual_step = 0\n"
            "full_sun = -5\nextra = kept\n");

  fs::remove(path_);
  ASSERT_TRUE(solar_settings_save(path_, SolarSettings{}, error));
  EXPECT_EQ(read().rfind("[Solar]\n", 0), 0u);
}

TEST(ProfileArguments, Options) {
  const std::vector<std::string> defaults = {
      "--scale",         "3", "--volume",    "100", "--audio-rate",        "48000", "--linear-filter", "0",
      "--integer-scale", "0", "--scanlines", "0",   "--scanline-strength", "35",    "--screen",        "raw"};
  GameViewTraits game;  // this game: resizable view up to 480 pixels
  game.extended_view_opt_in = true;
  game.max_extended_width = 480;
  auto args = [](const LauncherProfile& p, const GameViewTraits& g) {
    std::vector<std::string> a;
    append_profile_arguments(a, p, g);
    return a;
  };
  LauncherProfile p;
  EXPECT_EQ(args(p, game), defaults);

  p.fullscreen = 2;
  p.linear_filter = 7;
  p.widescreen = 1;
  p.aspect_index = 4;
  std::vector<std::string> expected = defaults;
  expected[7] = "1";
  expected.push_back("--fullscreen=2");
  expected.push_back("--resize-view");
  EXPECT_EQ(args(p, game), expected);

  const uint16_t widths[] = {240, 288, 200};
  GameViewTraits listed;
  listed.aspect_widths = widths;
  listed.aspect_count = 3;
  listed.gyro = true;
  struct {
    int index;
    std::vector<std::string> tail;
  } cases[] = {{1, {"--view-width", "288", "--no-resize-view"}},
               {5, {"--view-width", "240", "--no-resize-view"}},
               {-1, {"--view-width", "240", "--no-resize-view"}},
               {2, {}}};
  for (const auto& c : cases) {
    LauncherProfile q;
    q.widescreen = 1;
    q.aspect_index = c.index;
    q.gyro_sensitivity = 1.5f;
    std::vector<std::string> want = defaults;
    want.insert(want.end(), {"--gyro-sensitivity", "1.500000"});
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(args(q, listed), want) << c.index;
  }

  GameViewTraits adaptive = game;
  adaptive.adaptive_view = true;
  adaptive.aspect_widths = widths;
  adaptive.aspect_count = 3;
  LauncherProfile r;
  r.adaptive_view = 1;
  r.fullscreen = 1;
  EXPECT_EQ(args(r, adaptive).back(), "--resize-view");
  EXPECT_EQ(args(r, adaptive).size(), defaults.size() + 2);
}

}  // namespace
