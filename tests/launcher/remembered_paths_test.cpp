#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/content/remembered_paths.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

class RememberedPathsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("remembered_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    testsupport::remove_tree(dir_);
    fs::create_directories(dir_ / "exe");
    fs::create_directories(dir_ / "build");
  }
  void TearDown() override { testsupport::remove_tree(dir_); }
  std::string put(const std::string& name, const std::string& text) {
    std::ofstream((dir_ / name).string(), std::ios::binary) << text;
    return (dir_ / name).string();
  }
  std::string get(const std::string& name) {
    std::ifstream in((dir_ / name).string(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(RememberedPathsTest, SaveWritesAndClearsOnlyTheLauncherFolders) {
  const std::string game = put("game.gba", "rom");
  const std::vector<std::string> folders = {(dir_ / "exe").string(), (dir_ / "build").string()};
  const fs::path stray = fs::current_path() / "bios.cfg";
  const bool had_stray = fs::exists(stray);

  int told = 0;
  SelectionHost host;
  host.selection_saved = [&](const std::string& g, const std::string& b) {
    ++told;
    return g == game && b == "/b.bin" ? 7 : 0;
  };
  EXPECT_EQ(save_content_selection(folders, {game, "/b.bin", "", {}}, host), 7);
  EXPECT_EQ(get("exe/rom.cfg"), game + "\n");
  EXPECT_EQ(get("build/bios.cfg"), "/b.bin\n");
  EXPECT_EQ(get("build/disc.cfg"), game + "\n");

  save_content_selection(folders, {game, "", "", {}}, host);
  EXPECT_FALSE(fs::exists(dir_ / "exe/bios.cfg"));
  EXPECT_FALSE(fs::exists(dir_ / "build/bios.cfg"));
  EXPECT_EQ(fs::exists(stray), had_stray);

  host.saves_selection = true;
  fs::remove(dir_ / "exe/rom.cfg");
  save_content_selection(folders, {game, "", "", {}}, host);
  EXPECT_FALSE(fs::exists(dir_ / "exe/rom.cfg"));
  EXPECT_EQ(told, 3);
}

TEST_F(RememberedPathsTest, LoadSkipsStaleEntries) {
  const std::string game = put("game.gba", "rom");
  put("exe/rom.cfg", (dir_ / "gone.gba").string() + "\r\n");
  put("build/rom.cfg", game + "\r\nsecond line\n");
  EXPECT_EQ(load_remembered_path("rom.cfg", {(dir_ / "exe").string(), (dir_ / "build").string()}), game);
  EXPECT_EQ(load_remembered_path("rom.cfg", {(dir_ / "exe").string()}), "");
}

TEST_F(RememberedPathsTest, ImportKeepsNumberedBackups) {
  const std::string target = (dir_ / "game.sav").string();
  std::string error;
  ASSERT_TRUE(import_file_with_backup(put("one.sav", "1"), target, error)) << error;
  EXPECT_EQ(get("game.sav"), "1");
  EXPECT_FALSE(fs::exists(target + ".bak"));

  ASSERT_TRUE(import_file_with_backup(put("two.sav", "2"), target, error)) << error;
  ASSERT_TRUE(import_file_with_backup(put("three.sav", "3"), target, error)) << error;
  ASSERT_TRUE(import_file_with_backup(put("four.sav", "4"), target, error)) << error;
  EXPECT_EQ(get("game.sav"), "4");
  EXPECT_EQ(get("game.sav.bak"), "3");
  EXPECT_EQ(get("game.sav.bak.1"), "2");
  EXPECT_EQ(get("game.sav.bak.2"), "1");

  // A stale temporary file stops the import and leaves the target alone.
  put("game.sav.import.tmp", "stale");
  EXPECT_FALSE(import_file_with_backup((dir_ / "one.sav").string(), target, error));
  EXPECT_NE(error.find("game.sav.import.tmp"), std::string::npos);
  EXPECT_EQ(get("game.sav"), "4");
  EXPECT_FALSE(import_file_with_backup((dir_ / "missing.sav").string(), target, error));
  EXPECT_NE(error.find("missing.sav"), std::string::npos);
}

TEST(FileNames, StemsAndNames) {
  EXPECT_TRUE(same_file_name("/a/ROM.CFG", "c:\\x\\rom.cfg"));
  EXPECT_FALSE(same_file_name("", ""));
  EXPECT_EQ(file_stem_lower("/x/Game.Rev1.GBA"), "game.rev1");
  EXPECT_EQ(file_stem_lower("/x/.hidden"), ".hidden");
  EXPECT_EQ(file_stem_lower("NoDot"), "nodot");
}

}  // namespace
