// The window's configuration files: key names and chords, the section
// reader, and the rewrites of [Touch]/[Audio] and the launcher's display
// keys, written in one step and never over a file that cannot be read.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/host_config.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_text;
using velmorant::Hotkey;

std::string fresh_dir(const std::string& name) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "host_config" / name;
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  return dir.string();
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(KeyNames, SdlNamesThenAliasesElseUnbound) {
  EXPECT_EQ(velmorant::host_key_scancode("Space"), SDL_SCANCODE_SPACE);
  EXPECT_EQ(velmorant::host_key_scancode("esc"), SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(velmorant::host_key_scancode("RShift"), SDL_SCANCODE_RSHIFT);
  EXPECT_EQ(velmorant::host_key_scancode(""), 0);
  EXPECT_EQ(velmorant::host_key_scancode("NoSuchKey"), 0);
}

TEST(KeyChords, PrefixesGiveModifiersAndUnknownKeysUnbind) {
  EXPECT_EQ(velmorant::host_parse_key_chord("Ctrl+Shift+F11"), (Hotkey{SDLK_F11, uint16_t(KMOD_CTRL | KMOD_SHIFT)}));
  EXPECT_EQ(velmorant::host_parse_key_chord("Alt+Return"), (Hotkey{SDLK_RETURN, uint16_t(KMOD_ALT)}));
  EXPECT_EQ(velmorant::host_parse_key_chord("Tab"), (Hotkey{SDLK_TAB, 0}));
  EXPECT_EQ(velmorant::host_parse_key_chord("Alt+"), Hotkey{});
  EXPECT_EQ(velmorant::host_parse_key_chord("Hyper+X"), Hotkey{});
  EXPECT_EQ(velmorant::host_parse_key_chord(""), Hotkey{});
}

TEST(IniSections, KeysOfTheWantedSectionOnly) {
  const std::string dir = fresh_dir("read");
  write_text(dir + "/config.ini",
             "top = ignored\n[other]\nFullscreen = F1\n  [KeyMap]  \n; comment\n\tFullscreen = Ctrl+F # trailing\n"
             "Pause=\n[keymap]\nTurbo = Q\r\n");
  const velmorant::IniEntries entries = velmorant::read_ini_section(dir + "/config.ini", "KeyMap");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"Fullscreen", "Ctrl+F"}));
  EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"Pause", ""}));
  EXPECT_EQ(entries[2], (std::pair<std::string, std::string>{"Turbo", "Q"})) << "names compare without case";
  EXPECT_TRUE(velmorant::read_ini_section(dir + "/missing.ini", "KeyMap").empty());
}

TEST(TouchAudioRewrite, ReplacesOnlyItsSectionsAtTheEnd) {
  velmorant::TouchAudioPrefs prefs;
  prefs.pad_visible_saved = prefs.pad_visible = true;
  prefs.toggle_saved = true;
  prefs.toggle_x = 0.25;
  prefs.toggle_y = 1;
  prefs.audio_enhanced_saved = true;
  const std::string out = velmorant::rewrite_touch_audio_text(
      "[Launcher]\nscale = 3\n[Touch]\npad_visible = 0\n[Audio]\nenhanced = 0\n[KeyMap]\nPause = P\n\n\n", prefs);
  EXPECT_EQ(out,
            "[Launcher]\nscale = 3\n[KeyMap]\nPause = P\n\n[Touch]\npad_visible = 1\ntoggle_x = 0.25\ntoggle_y = 1\n"
            "\n[Audio]\nenhanced = 0\n");
  EXPECT_EQ(velmorant::rewrite_touch_audio_text("", velmorant::TouchAudioPrefs{}), "[Touch]\n");
}

TEST(LauncherDisplayRewrite, KeysMoveBelowTheHeaderOrIntoANewSection) {
  EXPECT_EQ(velmorant::rewrite_launcher_display_text(
                "[Launcher]\nvolume = 80\nscanlines = 0\nintegers_scale = 7\n[Touch]\nscanlines = 9\n", true, true, 35),
            "[Launcher]\ninteger_scale = 1\nscanlines = 1\nscanline_strength = 35\nvolume = 80\n"
            "integers_scale = 7\n[Touch]\nscanlines = 9\n");
  EXPECT_EQ(velmorant::rewrite_launcher_display_text("[Sound]\nx = 1\n", false, true, 60),
            "[Sound]\nx = 1\n\n[Launcher]\ninteger_scale = 0\nscanlines = 1\nscanline_strength = 60\n");
}

TEST(ConfigWrites, ReplaceTheFileInOneStep) {
  const std::string dir = fresh_dir("write");
  const std::string path = dir + "/config.ini";
  write_text(path, "[Launcher]\nvolume = 80\n");
  std::string error;
  ASSERT_TRUE(velmorant::launcher_profile_update(path, true, false, 20, error)) << error;
  EXPECT_EQ(read_text(path), "[Launcher]\ninteger_scale = 1\nscanlines = 0\nscanline_strength = 20\nvolume = 80\n");
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename(), "config.ini") << "no temporary file is left behind";

  // A missing file is written from nothing.
  velmorant::TouchAudioPrefs prefs;
  prefs.audio_enhanced_saved = prefs.audio_enhanced = true;
  EXPECT_FALSE(velmorant::host_write_touch_audio_prefs(dir + "/sub-missing", prefs, error));
  fs::create_directories(dir + "/fresh");
  ASSERT_TRUE(velmorant::host_write_touch_audio_prefs(dir + "/fresh", prefs, error)) << error;
  EXPECT_EQ(read_text(dir + "/fresh/config.ini"), "[Touch]\n\n[Audio]\nenhanced = 1\n");
}

TEST(ConfigWrites, LeaveAFileThatCannotBeReadAlone) {
  const std::string dir = fresh_dir("unreadable");
  // A folder in the file's place exists but does not read as a file.
  fs::create_directories(dir + "/config.ini");
  std::string error;
  EXPECT_FALSE(velmorant::launcher_profile_update(dir + "/config.ini", true, true, 35, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::is_directory(dir + "/config.ini"));

  // A file too large to be a configuration is not read back and replaced.
  const std::string big = dir + "/big.ini";
  write_text(big, std::string(5u << 20, '#'));
  EXPECT_FALSE(velmorant::launcher_profile_update(big, true, true, 35, error));
  EXPECT_EQ(fs::file_size(big), 5u << 20);
}

}  // namespace
