#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/content/file_pickers.h"
#include "launcher/content/native_dialogs.h"
#include "tests/support/picture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_switch.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::ScopedSwitch;

// A stand-in "zenity" on PATH: prints FAKE_PICK and exits with FAKE_STATUS;
// its arguments go to FAKE_ARGS.
class FakeZenity : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("pickers_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    testsupport::remove_tree(dir_);
    fs::create_directories(dir_ / "bin");
    const fs::path script = dir_ / "bin" / "zenity";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> \"$FAKE_ARGS\"; done\n"
                             "case \"$1\" in --warning) exit 0;; esac\n"
                             "printf '%s\\n' \"$FAKE_PICK\"\nexit ${FAKE_STATUS:-0}\n";
    fs::permissions(script, fs::perms::owner_all);
    path_.emplace("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin");
    display_.emplace("DISPLAY", ":99");
    args_.emplace("FAKE_ARGS", (dir_ / "args.txt").string());
  }
  void TearDown() override { testsupport::remove_tree(dir_); }
  fs::path dir_;
  std::optional<ScopedEnv> path_, display_, args_;
};

TEST(PickerFilter, Extensions) {
  const std::vector<std::string> patches = {"*.ips", "*.ips32", "*.bps"};
  EXPECT_TRUE(file_matches_patterns("/p/FIX.IPS32", patches));
  EXPECT_FALSE(file_matches_patterns("/p/fix.ips.zip", patches));
  EXPECT_TRUE(file_matches_patterns("C:\\p\\noext", {"*.gba", "*.*"}));
  EXPECT_FALSE(file_matches_patterns("/p/noext", {"*.gba"}));
  EXPECT_FALSE(file_matches_patterns("/p/a.tar.gz", {"*.tar.gz"}));
}

TEST_F(FakeZenity, OpenKeepsLongPathsAndRefusesOtherTypes) {
  const std::string long_path = "/" + std::string(700, 'd') + "/game.GBA";
  ScopedEnv pick("FAKE_PICK", long_path);
  EXPECT_TRUE(native_picker_available());
  std::string chosen;
  EXPECT_EQ(pick_open_file(nullptr, {"*.gba"}, "GBA ROM", chosen), 1);
  EXPECT_EQ(chosen, long_path);

  ScopedEnv other("FAKE_PICK", "/x/readme.txt");
  EXPECT_EQ(pick_open_file("Pick", {"*.gba"}, "GBA ROM", chosen), 0);
  EXPECT_TRUE(chosen.empty());
  ScopedEnv cancel("FAKE_STATUS", "1");
  EXPECT_EQ(pick_folder(nullptr, "/start", chosen), 0);

  // Through the request protocol the callback receives the choice or null.
  ScopedEnv chosen_ok("FAKE_STATUS", "0");
  ScopedEnv folder("FAKE_PICK", "/some/folder");
  std::string got = "unset";
  FilePickerRequest r;
  r.kind = kPickFolder;
  r.on_done = [&](const char* p) { got = p ? p : "null"; };
  run_file_picker(std::move(r), "");
  EXPECT_EQ(got, "/some/folder");
  EXPECT_FALSE(builtin_browser().open);
}

TEST_F(FakeZenity, SelfTestReportsWhatWasFound) {
  ScopedEnv pick("FAKE_PICK", "/g/a.gba");
  {
    ScopedSwitch off("TOVREK_UI_PICKER_SELFTEST", "false");
    EXPECT_EQ(run_picker_selftest(), 0);
  }
  ScopedSwitch on("TOVREK_UI_PICKER_SELFTEST", "0x");
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_picker_selftest(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/g/a.gba]\n"
            "[picker-selftest] builtin_fallback=no\n");

  ScopedEnv no_display("DISPLAY", std::nullopt);
  ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_picker_selftest(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
            "[picker-selftest] builtin_fallback=yes\n");
}

TEST(BuiltinBrowser, FallbackAndStartFolders) {
  const fs::path dir = fs::path(testing::TempDir()) / "pickers_browser";
  fs::create_directories(dir / "home");
  const std::string file = (dir / "game.gba").string();
  std::ofstream(file) << "x";
  NativePicker broken{[] { return true; }, [](const FilePickerRequest&, std::string&) { return -1; }};

  int first_calls = 0;
  FilePickerRequest a;
  a.default_path = file;
  a.on_done = [&](const char*) { ++first_calls; };
  run_file_picker(std::move(a), "", broken);
  EXPECT_TRUE(native_picker_failed());
  EXPECT_TRUE(builtin_browser().open);
  EXPECT_EQ(builtin_browser().folder, dir.string());
  EXPECT_EQ(builtin_browser().name, file);

  // A second request replaces the first without calling it; its callback may
  // open a new picker from inside the finish.
  std::string got;
  FilePickerRequest b;
  b.kind = kPickFolder;
  b.default_path = file;
  b.on_done = [&](const char* p) {
    got = p ? p : "null";
    FilePickerRequest c;
    c.title = "Again";
    open_builtin_file_browser(std::move(c), "");
  };
  open_builtin_file_browser(std::move(b), "");
  EXPECT_EQ(builtin_browser().name, "");
  EXPECT_EQ(builtin_browser().title, "Select folder");
  finish_builtin_file_browser("/chosen");
  EXPECT_EQ(got, "/chosen");
  EXPECT_EQ(first_calls, 0);
  EXPECT_TRUE(builtin_browser().open);
  EXPECT_EQ(builtin_browser().title, "Again");
  finish_builtin_file_browser(nullptr);
  EXPECT_FALSE(builtin_browser().open);

  ScopedSwitch appimage("TOVREK_APPIMAGE_PATH", std::nullopt);
  ScopedEnv home("HOME", (dir / "home").string());
  open_builtin_file_browser(FilePickerRequest{}, "");
  EXPECT_EQ(builtin_browser().folder, (dir / "home").string());
  finish_builtin_file_browser(nullptr);
  testsupport::remove_tree(dir);
}

TEST(PickerRequests, BuiltRequestsAndQueue) {
  FilePickerRequest bios = build_bios_request(nullptr, {"", "*.bin"}, nullptr, "/b.bin", true);
  EXPECT_EQ(bios.title, "Select BIOS file");
  EXPECT_EQ(bios.filters, std::vector<std::string>{"*.bin"});
  EXPECT_EQ(bios.filter_description, "BIOS image");
  EXPECT_EQ(build_bios_request("", {}, nullptr, "", false).filter_description, "BIOS image (.bin .rom)");
  EXPECT_EQ(build_game_file_request(nullptr, {"*.gba"}, nullptr, false, "/gone.gba").default_path, "");

  EXPECT_TRUE(queue_file_selection(1, "/cards", [](const char*) {}));
  EXPECT_FALSE(queue_file_selection(2, "/x", nullptr));  // refused, the first stays
  EXPECT_EQ(take_file_selection().kind, 1);
  EXPECT_TRUE(queue_file_selection(2, "/x", nullptr));
  take_file_selection();

  EXPECT_TRUE(ascii_iequals("ROM.Cfg", "rom.cfg"));
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(ascii_icontains("", ""));
  EXPECT_TRUE(ascii_icontains("abc", ""));
  EXPECT_TRUE(ascii_icontains("Tarrowby Deluxe", "DELUXE"));
}

}  // namespace
