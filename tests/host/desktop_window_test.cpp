// The game window on a desktop, with a window manager (openbox) and without:
// a window destroyed from outside while the game writes its battery save,
// and the in-game menu worked by keys while the pointer rests on it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "tests/support/game_process.h"
#include "tests/support/picture.h"
#include "tests/support/window_manager.h"
#include "tests/support/x11_game_keys.h"
#include "tests/support/x11_screen.h"

namespace {

namespace fs = std::filesystem;
using testsupport::GameProcess;
using testsupport::Rgb888Picture;
using testsupport::ShownWindow;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string work_dir(const std::string& name) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "desktop" / name;
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  fs::create_symlink(VELMORANT_GAME_PROGRAM, dir / "game");
  return dir.string();
}

// The game window at the default scale: 720 x 480.
constexpr int kWidth = 720, kHeight = 480;

// Looked for every 100 ms for up to a minute (a loaded machine starts late).
bool wait_for_game_window(Display* d, ShownWindow& out) {
  for (int i = 0; i < 600; ++i) {
    if (testsupport::find_shown_window(d, kWidth, kHeight, out)) return true;
    pause_ms(100);
  }
  return false;
}

// The window once its picture matches `wanted`, looked at every 50 ms for
// up to 20 s; 0 when it never does.
template <typename Wanted>
Window wait_for_picture(Display* d, Wanted wanted) {
  Rgb888Picture shot;
  for (int i = 0; i < 400; ++i) {
    Window shown = 0;
    if (testsupport::grab_window(d, kWidth, kHeight, shot, nullptr, nullptr, &shown) && wanted(shot)) return shown;
    pause_ms(50);
  }
  return 0;
}

// The top-level windows mapped since the last call, as the root window's
// structure events tell them (without a window manager, a program's own
// windows are the root's children).
int mapped_top_level_windows(Display* d) {
  XSync(d, False);
  int mapped = 0;
  while (XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(d)) ++mapped;
  }
  return mapped;
}

class OnTheDesktop : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      manager_.emplace();
      ASSERT_TRUE(manager_->managing()) << "openbox did not start on the test display";
    }
    display_ = testsupport::open_watching_display();
    ASSERT_NE(display_, nullptr) << "no X display";
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }
  std::string name(const std::string& what) const { return what + (GetParam() ? "_managed" : "_bare"); }

  std::optional<testsupport::WindowManager> manager_;
  Display* display_ = nullptr;
};

std::string desktop_name(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "WithWindowManager" : "WithoutWindowManager";
}

// What `xdotool windowclose` does to the game's window, ten times, at
// different moments of the game's saving: each run writes the save it had
// (the marker and the frame count the cartridge keeps writing) and ends
// by itself with 0. The game shows one window only, the one it plays in
// (a window shown and then made anew for another renderer is one a tool
// may find and act on in vain).
TEST_P(OnTheDesktop, AWindowDestroyedWhileTheGameSavesEndsTheRunWithItsSave) {
  const std::string rom = testsupport::test_programs_dir() + "/host_sram_writes.gba";
  const std::string sha1 = testsupport::sha1_of(rom);
  const bool bare = !GetParam();
  if (bare) XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  for (int run = 0; run < 10; ++run) {
    if (bare) mapped_top_level_windows(display_);
    const std::string dir = work_dir(name("destroyed_saving_") + std::to_string(run));
    GameProcess game(dir, {"--rom", rom, "--rom-sha1", sha1, "--bios-hle", "--save", dir + "/game.sav"},
                     {{"SDL_AUDIODRIVER", "dummy"}, {"VELMORANT_DIAGNOSTICS", "0"}});
    ASSERT_TRUE(game.started());
    ShownWindow window;
    ASSERT_TRUE(wait_for_game_window(display_, window)) << "run " << run << ": no game window\n"
                                                        << game.err() << game.stacks();
    // The backdrop turns green once the game runs, and writes its save.
    const Window playing = wait_for_picture(display_, [](const Rgb888Picture& p) {
      const uint8_t* centre = &p.pixels[(size_t(kHeight / 2) * kWidth + kWidth / 2) * 3];
      return centre[1] > 200 && centre[2] < 60;
    });
    ASSERT_NE(playing, 0u) << "run " << run << ": the game did not run";
    EXPECT_EQ(playing, window.id) << "run " << run << ": the window first shown is not the one the game plays in";
    if (bare) EXPECT_EQ(mapped_top_level_windows(display_), 1) << "run " << run << ": windows shown";
    pause_ms(run * 97 % 500);
    XDestroyWindow(display_, playing);
    XSync(display_, False);
    const int code = game.wait(std::chrono::seconds(20));
    ASSERT_EQ(code, 0) << "run " << run << (code < 0 ? " did not end by itself" : "") << "\n"
                       << game.err() << (code < 0 ? game.stacks() : "");
    std::vector<uint8_t> save;
    ASSERT_TRUE(testsupport::read_binary(dir + "/game.sav", save)) << "run " << run << ": no battery save\n"
                                                                   << game.err();
    ASSERT_EQ(save.size(), 32768u) << "run " << run;
    EXPECT_EQ(std::memcmp(save.data(), "SAVE", 4), 0) << "run " << run;
    const uint32_t frames = save[4] | save[5] << 8 | save[6] << 16 | uint32_t(save[7]) << 24;
    EXPECT_GT(frames, 0u) << "run " << run << ": the frame count the game wrote is not in its save";
  }
}

// The pointer rests in the middle of the window, over the menu's rows, as
// a fresh display leaves it or after a click there; the menu still follows
// the keys alone: "Quit game" is reached and pressed by keys and ends the
// run.
TEST_P(OnTheDesktop, TheMenuFollowsTheKeysWhileThePointerRestsOnIt) {
  const std::string rom = testsupport::test_roms_dir() + "/gba-tests/hello.gba";
  for (const bool click : {false, true}) {
    const std::string dir = work_dir(name(click ? "menu_keys_clicked" : "menu_keys_resting"));
    GameProcess game(dir, {"--rom", rom, "--rom-sha1", testsupport::sha1_of(rom), "--bios-hle"},
                     {{"SDL_AUDIODRIVER", "dummy"}, {"VELMORANT_DIAGNOSTICS", "0"}});
    ASSERT_TRUE(game.started());
    ShownWindow window;
    ASSERT_TRUE(wait_for_game_window(display_, window)) << "no game window\n" << game.err();
    XTestFakeMotionEvent(display_, -1, window.left + kWidth / 2, window.top + kHeight / 2, 0);
    XFlush(display_);
    pause_ms(300);
    if (click) {
      XTestFakeButtonEvent(display_, 1, True, 0);
      XTestFakeButtonEvent(display_, 1, False, 0);
      XFlush(display_);
      pause_ms(300);
    }
    Rgb888Picture shot;
    ASSERT_TRUE(testsupport::grab_window(display_, kWidth, kHeight, shot));
    testsupport::tap_key(display_, XK_Escape);  // opens the menu
    const Rgb888Picture game_picture = shot;
    shot = testsupport::changed_picture(display_, kWidth, kHeight, game_picture, kWidth * kHeight / 2);
    ASSERT_GT(testsupport::count_15bit_differences(game_picture, shot), kWidth * kHeight / 2)
        << "the menu did not show (click " << click << ")";
    // "System" is the last section and "Quit game" its last row: each one
    // step up from the first, wrapping around. Each key shows before the next.
    for (KeySym key : {XK_Up, XK_Return, XK_Up, XK_Return /* arms */}) {
      const Rgb888Picture before = shot;
      testsupport::tap_key(display_, key);
      shot = testsupport::changed_picture(display_, kWidth, kHeight, before, 0);
    }
    testsupport::tap_key(display_, XK_Return);  // quits
    const int code = game.wait(std::chrono::seconds(10));
    if (code != 0) testsupport::save_png(dir + "/menu.png", shot);
    EXPECT_EQ(code, 0) << (click ? "after a click: " : "pointer resting: ")
                       << "the keys did not reach \"Quit game\"; the menu as left is in " << dir << "\n"
                       << game.err();
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnTheDesktop, ::testing::Values(false, true), desktop_name);

}  // namespace
