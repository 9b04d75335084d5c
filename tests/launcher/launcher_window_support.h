// The game program's launcher window on a virtual display of its own, driven
// by its debug script, and the comparison of its screenshots with reviewed
// pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/run/child_process.h"
#include "tests/support/picture.h"

namespace launcher_test {

namespace fs = std::filesystem;

// A folder holding a link to the game program (its files land beside it),
// a copy of a test cartridge and an empty folder for PATH, so that no
// desktop file dialog is found and the built-in browser serves.
struct LauncherDir {
  fs::path dir;
  explicit LauncherDir(const std::string& name) {
    dir = fs::path(testsupport::test_output_dir()) / name;
    testsupport::remove_tree(dir);
    fs::create_directories(dir / "bin");
    fs::create_symlink(VELMORANT_GAME_PROGRAM, dir / "game");
    fs::copy_file(testsupport::test_roms_dir() + "/gba-tests/arm.gba", dir / "arm.gba");
  }
  ~LauncherDir() { testsupport::remove_tree(dir); }

  // Under the sanitizers the display libraries SDL loads and unloads again
  // leave allocations that cannot be traced to the launcher; leaks are
  // checked by the in-process launcher tests instead.
  static std::string asan_options() {
    const char* now = std::getenv("ASAN_OPTIONS");
    return std::string(now && now[0] ? now : "") + (now && now[0] ? ":" : "") + "detect_leaks=0";
  }

  // `screen` is the virtual display's size; `environment` is added to the
  // launcher's own; once `done` holds the whole run is ended (a game that
  // PLAY started runs until it is closed).
  runtest::ChildResult run(
      const std::string& script, const std::string& screen = "1024x768",
      std::map<std::string, std::string> environment = {},
      const std::function<bool()>& done = [] { return false; }) const {
    environment["HOME"] = dir.string();
    environment["KVX_SCRIPT"] = script;
    environment["ASAN_OPTIONS"] = asan_options();
    environment["WITH_DISPLAY_SCREEN"] = screen;
    // env sets PATH for the game only; the display helper still needs its own.
    return runtest::run_program_until(VELMORANT_WITH_DISPLAY,
                                      {"env", "PATH=" + (dir / "bin").string(), (dir / "game").string()}, dir.string(),
                                      environment, done, 120);
  }
};

// Compares a screenshot with its reviewed picture; a missing or changed
// picture leaves the new one in the output folder for review.
inline void expect_picture(const fs::path& shot, const std::string& name) {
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

}  // namespace launcher_test
