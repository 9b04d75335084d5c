// Launcher choices that must reach the game, driven with real X input on a
// virtual display: the player picks the cartridge in the built-in browser,
// makes a choice in the Mods view, PLAY; the game window then shows what the
// choice does to the cartridge's picture. Each case runs without a window
// manager on the test's display, and again with openbox on a 1280 x 1024
// display of its own.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "tests/mods/zip_builder.h"
#include "tests/run/child_process.h"
#include "tests/run/own_display.h"
#include "tests/support/picture.h"
#include "tests/support/x11_launcher.h"

namespace {

namespace fs = std::filesystem;
using testsupport::brightest;
using testsupport::Input;
using testsupport::pause_ms;
using testsupport::Rgb888Picture;
using testsupport::ScreenWindow;
using testsupport::wait_for_window;

// The cases with a window manager (true) and without: with one, on a
// display of their own, where openbox has room for the launcher and its frame.
class OnDesktop : public runtest::DesktopCase {
 protected:
  OnDesktop() : DesktopCase(VELMORANT_WITH_DISPLAY, "CHOICE_ROADS_OWN_DISPLAY") {}
  fs::path folder(const std::string& name) const { return fs::path(testsupport::test_output_dir()) / own_name(name); }
};
class PatchRoad : public OnDesktop {};
class ModRoad : public OnDesktop {};
using runtest::manager_name;

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An IPS patch that turns `from` into `to` (images of one size): one record
// per run of changed bytes.
void write_ips(const fs::path& path, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to) {
  std::string ips = "PATCH";
  for (size_t i = 0; i < to.size();) {
    if (from[i] == to[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < to.size() && from[end] != to[end] && end - i < 0xFFFF) ++end;
    ips += char(i >> 16);
    ips += char(i >> 8);
    ips += char(i);
    ips += char((end - i) >> 8);
    ips += char(end - i);
    ips.append(reinterpret_cast<const char*>(&to[i]), end - i);
    i = end;
  }
  ips += "EOF";
  std::ofstream(path, std::ios::binary) << ips;
}

// The launcher of `program` started in `dir` (HOME there, no desktop file
// dialog on PATH) with `actions` run against its window; then `look` at the
// game window of the given size until it sees what it waits for (a loaded
// machine draws the cartridge's first frames late), for up to 30 seconds.
// The run is ended after `look`.
struct LauncherRun {
  fs::path dir;
  const char* program;
  runtest::ChildResult result{};
  // When set, the program's folder is read-only to the player and this is
  // the player's XDG_DATA_HOME (as the superuser the run is another user's,
  // whom the folder does not let write).
  fs::path data_home{};

  template <typename Actions, typename Look>
  bool play(int game_width, int game_height, Actions actions, Look look) {
    // The size the launcher had when last closed, as on the test's first
    // display, where these cases' places were laid out.
    std::ofstream(dir / "launcher-window.ini") << "logical_width=" << testsupport::kLauncherWidth
                                               << "\nlogical_height=" << testsupport::kLauncherHeight << "\n";
    Display* display = testsupport::open_watching_display();  // windows come and go while they are looked for
    if (!display) return false;
    const char* shown_on = std::getenv("DISPLAY");
    std::string runner = "/usr/bin/env";
    std::vector<std::string> arguments = {std::string("DISPLAY=") + (shown_on ? shown_on : ""),
                                          "PATH=" + (dir / "bin").string(), (dir / "game").string()};
    std::map<std::string, std::string> env = {{"HOME", dir.string()}, {"SDL_RENDER_DRIVER", "software"}};
    if (!data_home.empty()) {
      constexpr uid_t kNobody = 65534;
      env["XDG_DATA_HOME"] = data_home.string();
      env["SDL_AUDIODRIVER"] = "dummy";
      if (::geteuid() == 0) {
        if (::chown(data_home.c_str(), kNobody, kNobody) != 0) return false;
        arguments.insert(arguments.begin(), {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                                             "--clear-groups", "--", runner});
        runner = "/usr/bin/setpriv";
      }
      fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
    }
    std::atomic<bool> done{false};
    std::thread game([&] {
      result = runtest::run_program_until(
          runner, arguments, dir.string(), env, [&] { return done.load(); }, 90);
    });
    ScreenWindow launcher;
    bool shown = false;
    if (wait_for_window(display, testsupport::kLauncherWidth, testsupport::kLauncherHeight, launcher, 30)) {
      Input in{display, launcher.left, launcher.top};
      in.shots = dir.string();
      in.wait_until_play_lit();
      actions(in);
      ScreenWindow window;
      shown = wait_for_window(display, game_width, game_height, window, 30);
      for (int i = 0; shown && i < 150; ++i) {
        if (testsupport::find_window(display, game_width, game_height, window) && look(window.picture)) break;
        pause_ms(200);
      }
      if (shown) testsupport::save_png((dir / "game.png").string(), window.picture);  // for a failure's review
    }
    XCloseDisplay(display);
    done = true;
    game.join();
    if (!data_home.empty()) fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
    return shown;
  }
};

// In the launcher: cheat.gba picked in the built-in browser, `package`
// installed from the Mods view and the switch of its feature Red backdrop
// turned on (with `after_switch` for what that opens).
template <typename AfterSwitch>
void install_and_turn_on(Input& in, AfterSwitch after_switch) {
  in.click(224, 378);  // Browse For ROM (built-in)
  in.click(211, 343);  // cheat.gba, below the folders bin and mods
  in.click(250, 636);  // Use selected file
  in.click(912, 47);   // Mods
  in.click(89, 208);   // Install .gbamod
  in.click(211, 340);  // the package, below the folders
  in.click(250, 636);  // Use selected file: installed
  in.click(64, 350);   // the switch of the feature Red backdrop
  after_switch();
  in.click(862, 674);  // PLAY
}

// The "redder" package's manifest for `cart`: its feature Red backdrop
// writes `colour` as the backdrop.
std::string redder_manifest(const std::string& cart, const char* version, const char* colour) {
  return std::string("format_version = 1\nid = \"redder\"\nversion = \"") + version +
         "\"\nname = \"Redder\"\n[[target]]\ngame_id = \"tarrowby-deluxe-us-rev1\"\nrom_sha1 = \"" +
         runtest::file_sha1(cart) +
         "\"\n[[feature]]\nid = \"red\"\nname = \"Red backdrop\"\n"
         "[[cheat]]\nfeature = \"red\"\nformat = \"codebreaker\"\ncodes = [\"82000000 " +
         colour + "\"]\n";
}

// A build that offers a ROM patch and names the patched image it runs. The
// player picks the cartridge, opens the Mods view, first chooses a patch of
// another release (PLAY refuses it and starts nothing), then the right one:
// PLAY makes the patched image in the cache folder and the game shows the
// patched cartridge, whose block starts at the left instead of the middle.
TEST_P(PatchRoad, ThePatchChosenInTheRowIsCheckedCachedAndRun) {
  if (outer()) return;
  const fs::path dir = folder("choice_road_patch");
  testsupport::remove_tree(dir);
  fs::create_directories(dir / "bin");
  fs::create_symlink(VELMORANT_PATCHING_GAME_PROGRAM, dir / "game");
  const std::string plain = testsupport::test_programs_dir() + "/runctl_keys.gba";
  const std::string left = testsupport::test_programs_dir() + "/runctl_keys_left.gba";
  fs::copy_file(plain, dir / "keys.gba");
  const std::vector<uint8_t> source = file_bytes(plain), patched = file_bytes(left);
  ASSERT_EQ(source.size(), patched.size());
  write_ips(dir / "keys.ips", source, patched);
  // Another release of the patch: the block starts elsewhere.
  std::vector<uint8_t> other = patched;
  for (size_t i = 0; i < other.size(); ++i)
    if (source[i] != patched[i]) other[i] = uint8_t(source[i] + 1);
  write_ips(dir / "another.ips", source, other);

  bool refused = false;
  int left_block = 0, middle = 0;
  LauncherRun run{dir, VELMORANT_PATCHING_GAME_PROGRAM};
  const bool shown = run.play(
      720, 480,
      [&](Input& in) {
        in.click(224, 378);  // Browse For ROM (built-in)
        in.click(211, 343);  // keys.gba, below the folders bin and mods
        in.click(250, 636);  // Use selected file
        in.click(912, 47);   // Mods
        in.click(794, 224);  // the ROM patch row's Browse...
        in.click(211, 343);  // another.ips, below the folders
        in.click(250, 636);  // Use selected file
        in.click(862, 674);  // PLAY: refused, the launcher stays
        refused = !in.launcher_now().pixels.empty() && fs::is_empty(dir / "mods" / "rom-patches");
        in.click(794, 224);  // Browse... again
        in.click(211, 365);  // keys.ips
        in.click(250, 636);  // Use selected file
        in.click(862, 674);  // PLAY
      },
      [&](const Rgb888Picture& game) {
        left_block = brightest(game, 60, 234, 72, 246);
        middle = brightest(game, 354, 234, 366, 246);
        return left_block > 120;
      });
  ASSERT_TRUE(shown) << "no game window of 720x480; see " << dir << "\n" << run.result.err;
  EXPECT_TRUE(refused) << "the patch of another release was not refused at PLAY";
  EXPECT_GT(left_block, 120) << "the patched cartridge's block is not at the left";
  EXPECT_LT(middle, 60) << "the unpatched cartridge's block is in the middle";
  // The cache holds the patched image under both inputs' digests.
  const fs::path cached = dir / "mods" / "rom-patches" /
                          (runtest::file_sha1(plain) + "-" + runtest::file_sha1((dir / "keys.ips").string()) + ".gba");
  ASSERT_TRUE(fs::exists(cached)) << cached;
  EXPECT_EQ(runtest::file_sha1(cached.string()), runtest::file_sha1(left));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "mods" / "rom-patches"), fs::directory_iterator{}), 1);
  // The game's own file is unchanged and stays the remembered cartridge.
  EXPECT_EQ(runtest::file_sha1((dir / "keys.gba").string()), runtest::file_sha1(plain));
  EXPECT_NE(testsupport::read_text((dir / "rom.cfg").string()).find("keys.gba"), std::string::npos);
  EXPECT_NE(testsupport::read_text((dir / "config.ini").string()).find("keys.ips"), std::string::npos);
}

// The build that names its cartridge, with a mod package the player installs
// and turns on in the Mods view: PLAY records the choice in the mods' state
// file, and the game runs the mod's cheat (the cartridge's backdrop, black
// without it, turns red).
TEST_P(ModRoad, TheFeatureTurnedOnInTheModsViewRunsInTheGame) {
  if (outer()) return;
  const fs::path dir = folder("choice_road_mod");
  testsupport::remove_tree(dir);
  fs::create_directories(dir / "bin");
  fs::create_symlink(VELMORANT_NAMED_CHEAT_GAME_PROGRAM, dir / "game");
  const std::string cart = testsupport::test_programs_dir() + "/mods_cheat.gba";
  fs::copy_file(cart, dir / "cheat.gba");
  const std::string manifest = redder_manifest(cart, "1.0", "001F");
  const std::vector<uint8_t> zip = modtest::build_zip({{"manifest.toml", modtest::bytes_of(manifest)}});
  std::ofstream(dir / "redder.gbamod", std::ios::binary)
      .write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));

  int red = 0, green = 0;
  LauncherRun run{dir, VELMORANT_NAMED_CHEAT_GAME_PROGRAM};
  const bool shown = run.play(
      720, 480, [&](Input& in) { install_and_turn_on(in, [] {}); },
      [&](const Rgb888Picture& game) {
        red = game.pixels[(240 * 720 + 360) * 3];
        green = game.pixels[(240 * 720 + 360) * 3 + 1];
        return red >= 0xF0;
      });
  ASSERT_TRUE(shown) << "no game window of 720x480; see " << dir << "\n" << run.result.err;
  EXPECT_GE(red, 0xF0) << "the mod's cheat did not turn the backdrop red";
  EXPECT_EQ(green, 0);
  const std::string state = testsupport::read_text((dir / "mods" / "state.toml").string());
  EXPECT_NE(state.find("redder"), std::string::npos) << state;
  EXPECT_NE(state.find("enabled = true"), std::string::npos) << state;
}

// A feature that needs a file of the player's (a required asset), with no
// desktop file dialog: turning it on opens the launcher's own browser for
// the file, the picked file is checked and kept, and PLAY runs the feature.
TEST_P(ModRoad, ARequiredAssetIsPickedInTheBuiltInBrowser) {
  if (outer()) return;
  const fs::path dir = folder("choice_road_mod_asset");
  testsupport::remove_tree(dir);
  fs::create_directories(dir / "bin");
  fs::create_symlink(VELMORANT_NAMED_CHEAT_GAME_PROGRAM, dir / "game");
  const std::string cart = testsupport::test_programs_dir() + "/mods_cheat.gba";
  fs::copy_file(cart, dir / "cheat.gba");
  const std::string asset(64, 'p');
  std::ofstream(dir / "palette.bin", std::ios::binary) << asset;
  std::ofstream(dir / "palette.txt") << "not the asset";
  const std::string manifest =
      "format_version = 1\nid = \"needy\"\nversion = \"1.0\"\nname = \"Needy\"\n"
      "[[target]]\ngame_id = \"tarrowby-deluxe-us-rev1\"\nrom_sha1 = \"" +
      runtest::file_sha1(cart) +
      "\"\n"
      "[[feature]]\nid = \"red\"\nname = \"Red backdrop\"\n"
      "[[asset]]\nfeature = \"red\"\nid = \"palette\"\nname = \"Palette\"\nsha1 = \"" +
      runtest::file_sha1((dir / "palette.bin").string()) +
      "\"\nsize = 64\nextensions = [\"bin\"]\n"
      "purpose = \"The backdrop's colour.\"\n"
      "[[cheat]]\nfeature = \"red\"\nformat = \"codebreaker\"\ncodes = [\"82000000 001F\"]\n";
  const std::vector<uint8_t> zip = modtest::build_zip({{"manifest.toml", modtest::bytes_of(manifest)}});
  std::ofstream(dir / "needy.gbamod", std::ios::binary)
      .write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));

  int red = 0;
  LauncherRun run{dir, VELMORANT_NAMED_CHEAT_GAME_PROGRAM};
  const bool shown = run.play(
      720, 480,
      [&](Input& in) {
        install_and_turn_on(in, [&] {  // the switch opens the browser for the palette
          in.click(211, 343);          // palette.bin, the one file of its type below the folders
          in.click(250, 636);          // Use selected file: checked and kept
        });
      },
      [&](const Rgb888Picture& game) {
        red = game.pixels[(240 * 720 + 360) * 3];
        return red >= 0xF0;
      });
  ASSERT_TRUE(shown) << "no game window of 720x480; see " << dir << "\n" << run.result.err;
  EXPECT_GE(red, 0xF0) << "the feature did not run";
  const std::string state = testsupport::read_text((dir / "mods" / "state.toml").string());
  EXPECT_NE(state.find((dir / "palette.bin").string()), std::string::npos) << state;
}

// A mod package the program was installed with ("redder" 0.9, whose
// feature turns the backdrop green) in a program folder that is read-only
// to the player, who installs "redder" 1.0 (red) in the Mods view: it goes
// to the player's data folder, takes the place of the installed one in the
// view, and the game runs the player's version.
TEST_P(ModRoad, APackageInstalledOnAReadOnlyInstallGoesToThePlayersFolderAndRuns) {
  if (outer()) return;
  const fs::path dir = folder("choice_road_mod_read_only");
  if (fs::exists(dir)) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
  testsupport::remove_tree(dir);
  const fs::path data_home = dir.string() + "_data";
  testsupport::remove_tree(data_home);
  fs::create_directories(data_home);
  fs::create_directories(dir / "bin");
  fs::create_symlink(VELMORANT_NAMED_CHEAT_GAME_PROGRAM, dir / "game");
  const std::string cart = testsupport::test_programs_dir() + "/mods_cheat.gba";
  fs::copy_file(cart, dir / "cheat.gba");
  auto manifest = [&](const char* version, const char* code) { return redder_manifest(cart, version, code); };
  const fs::path installed = dir / "mods" / "packages" / "redder" / "0.9";
  fs::create_directories(installed);
  std::ofstream(installed / "manifest.toml") << manifest("0.9", "03E0");
  const std::vector<uint8_t> zip = modtest::build_zip({{"manifest.toml", modtest::bytes_of(manifest("1.0", "001F"))}});
  std::ofstream(dir / "redder.gbamod", std::ios::binary)
      .write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));

  int red = 0, green = 0;
  LauncherRun run{dir, VELMORANT_NAMED_CHEAT_GAME_PROGRAM};
  run.data_home = data_home;
  const bool shown = run.play(
      720, 480, [&](Input& in) { install_and_turn_on(in, [] {}); },
      [&](const Rgb888Picture& game) {
        red = game.pixels[(240 * 720 + 360) * 3];
        green = game.pixels[(240 * 720 + 360) * 3 + 1];
        return red >= 0xF0 || green >= 0xF0;
      });
  ASSERT_TRUE(shown) << "no game window of 720x480; see " << dir << "\n" << run.result.err;
  EXPECT_GE(red, 0xF0) << "the player's version of the package did not run\n" << run.result.err;
  EXPECT_EQ(green, 0) << "the version installed with the program ran";
  const fs::path own = data_home / "game" / "mods";
  EXPECT_TRUE(fs::exists(own / "packages" / "redder" / "1.0" / "manifest.toml")) << run.result.err;
  EXPECT_FALSE(fs::exists(dir / "mods" / "packages" / "redder" / "1.0"));
  EXPECT_NE(testsupport::read_text((own / "state.toml").string()).find("enabled = true"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Desktop, PatchRoad, testing::Values(false, true), manager_name);
INSTANTIATE_TEST_SUITE_P(Desktop, ModRoad, testing::Values(false, true), manager_name);

}  // namespace
