// The launcher window for real, on a virtual display, driven by its debug
// script: the first-run look against reviewed pictures (at the widths on
// both sides of the dashboard's layout switch), and the whole road from
// picking a cartridge in the built-in browser to PLAY starting the game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/run/child_process.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;
using runtest::ChildResult;

// A folder holding a link to the game program (its files land beside it),
// a copy of a test cartridge and an empty folder for PATH, so that no
// desktop file dialog is found and the built-in browser serves.
struct LauncherDir {
  fs::path dir;
  explicit LauncherDir(const std::string& name) {
    dir = fs::path(testsupport::test_output_dir()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    fs::create_symlink(VELMORANT_GAME_PROGRAM, dir / "game");
    fs::copy_file(testsupport::test_roms_dir() + "/gba-tests/arm.gba", dir / "arm.gba");
  }
  ~LauncherDir() { fs::remove_all(dir); }

  // Under the sanitizers the display libraries SDL loads and unloads again
  // leave allocations that cannot be traced to the launcher; leaks are
  // checked by the in-process launcher tests instead.
  static std::string asan_options() {
    const char* now = std::getenv("ASAN_OPTIONS");
    return std::string(now && now[0] ? now : "") + (now && now[0] ? ":" : "") + "detect_leaks=0";
  }

  ChildResult run(const std::string& script) const {
    // env sets PATH for the game only; the display helper still needs its own.
  // The software renderer draws the same pixels on every machine.
    return runtest::run_program_until(
        VELMORANT_WITH_DISPLAY, {"env", "PATH=" + (dir / "bin").string(), (dir / "game").string()}, dir.string(),
        {{"HOME", dir.string()}, {"KVX_SCRIPT", script}, {"SDL_RENDER_DRIVER", "software"}, {"ASAN_OPTIONS", asan_options()}}, [] { return false; }, 120);
  }
};

// Compares a screenshot with its reviewed picture; a missing or changed
// picture leaves the new one in the output folder for review.
void expect_picture(const fs::path& shot, const std::string& name) {
  testsupport::Rgb888Picture got, want;
  ASSERT_TRUE(testsupport::load_png(shot.string(), got)) << shot;
  const std::string reviewed = std::string(LAUNCHER_PICTURES_DIR) + "/" + name;
  const std::string candidate = testsupport::test_output_dir() + "/" + name;
  if (!testsupport::load_png(reviewed, want)) {
    fs::copy_file(shot, candidate, fs::copy_options::overwrite_existing);
    FAIL() << "no reviewed picture " << reviewed << "; review " << candidate;
  }
  const long differing = testsupport::count_15bit_differences(got, want);
  // Font rasterising may differ by a pixel here and there between machines.
  const long allowed = long(want.width) * want.height / 200;
  if (differing < 0 || differing > allowed) fs::copy_file(shot, candidate, fs::copy_options::overwrite_existing);
  EXPECT_GE(differing, 0) << name << ": size " << got.width << "x" << got.height;
  EXPECT_LE(differing, allowed) << name << ": " << differing << " pixels differ; review " << candidate;
}

TEST(LauncherWindow, FirstRunLooksAsReviewed) {
  LauncherDir d("launcher_window_look");
  const fs::path narrow = d.dir / "dashboard_819.png", wide = d.dir / "dashboard_820.png";
  const fs::path tooltip = d.dir / "play_tooltip.png";
  // The last click rests the pointer on the disabled PLAY, which then shows why.
  const ChildResult r = d.run("size:819x600;wait:3;shot:" + narrow.string() + ";size:820x600;wait:3;shot:" +
                              wide.string() + ";click:690,539;wait:3;shot:" + tooltip.string() + ";quit");
  ASSERT_FALSE(r.killed) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;  // the script's quit closes the launcher
  EXPECT_NE(r.err.find("[dbg] shot -> " + narrow.string() + " (819x600)"), std::string::npos) << r.err;
  expect_picture(narrow, "dashboard_819.png");
  expect_picture(wide, "dashboard_820.png");
  expect_picture(tooltip, "play_tooltip.png");
  // Closing keeps the profile and the window's logical size.
  EXPECT_NE(testsupport::read_text((d.dir / "config.ini").string()).find("[Launcher]"), std::string::npos);
  EXPECT_NE(testsupport::read_text((d.dir / "launcher-window.ini").string()).find("logical_width=820\n"),
            std::string::npos);
}

// A default build names no cartridge: with no SHA-1 in game.toml or on the
// command line the run would refuse any cartridge, so PLAY stays off after
// the pick and its tooltip says what to set. (The road through PLAY into the
// game is the host tests' play road.)
TEST(LauncherWindow, BuiltInBrowserPickWithoutIdentityHoldsPlayAndSaysWhatToSet) {
  LauncherDir d("launcher_window_play");
  const fs::path tooltip = d.dir / "play_needs_identity.png";
  // The window is 992 x 736 on the helper's 1024 x 768 display. "Browse For
  // ROM (built-in)", then a bare name typed into the browser's name box
  // (it names a file in the shown folder), "Use selected file", PLAY; the
  // pointer rests on PLAY.
  const ChildResult r = d.run("wait:2;click:224,378;wait:2;text:arm.gba;wait:1;click:250,636;wait:2;"
                              "click:862,674;wait:3;shot:" + tooltip.string() + ";quit");
  ASSERT_FALSE(r.killed) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;  // the script's quit closed the launcher; no run started
  EXPECT_EQ(r.err.find("[velmorant:runtime]"), std::string::npos) << r.err;
  expect_picture(tooltip, "play_needs_identity.png");
  EXPECT_FALSE(fs::exists(d.dir / "bios.cfg"));
  const std::string config = testsupport::read_text((d.dir / "config.ini").string());
  EXPECT_NE(config.find("[Launcher]"), std::string::npos);
  EXPECT_NE(config.find("skip_launcher = 0"), std::string::npos);
}

// A desktop picker that fails (exits with an error, not the player's
// cancel) hands over to the built-in browser, and the panel says why.
TEST(LauncherWindow, AFailingDesktopPickerFallsBackToTheBuiltInBrowser) {
  LauncherDir d("launcher_window_picker_fails");
  const fs::path zenity = d.dir / "bin" / "zenity";
  std::ofstream(zenity) << "#!/bin/sh\nexit 255\n";
  fs::permissions(zenity, fs::perms::owner_all);
  const fs::path shot = d.dir / "picker_failed.png";
  // "Browse For ROM" runs the failing tool; the built-in browser opens in
  // its place and takes the typed name; "Use selected file".
  const ChildResult r = d.run("wait:2;click:216,468;wait:3;text:arm.gba;wait:1;click:250,636;wait:2;shot:" +
                              shot.string() + ";quit");
  ASSERT_FALSE(r.killed) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  expect_picture(shot, "picker_failed.png");
}

}  // namespace
