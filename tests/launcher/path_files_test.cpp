/*
 * Checks the small text files that remember a chosen path, and the paths read from a game config.
 * Names are resolved against the folder of the file that holds them, so each test writes its files
 * under one temporary folder and compares full paths. The update test runs as a sequence on a
 * single rom.cfg, where each step relies on what the previous one left.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include "formats/path_files.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

class PathFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Links in the temporary folder's path are resolved first, because the tests compare paths as
    // text.
    dir_ = fs::weakly_canonical(fs::path(testing::TempDir())) /
           ("path_files_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    testsupport::remove_tree(dir_);
    fs::create_directories(dir_ / "roms");
  }
  void TearDown() override { testsupport::remove_tree(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

TEST_F(PathFilesTest, RememberedFileResolvesItsFirstLine) {
  write("game.gba", "x");
  // The carriage return must go as well as the newline, or the name would match no file.
  std::string cfg = write("rom.cfg", "game.gba\r\nsecond line\n");
  EXPECT_EQ(read_first_line(cfg), "game.gba");
  EXPECT_EQ(resolve_remembered_path(read_first_line(cfg), cfg), (dir_ / "game.gba").string());
  EXPECT_EQ(resolve_remembered_path("missing.gba", cfg), "");
  EXPECT_EQ(resolve_remembered_path("", cfg), "");
  EXPECT_EQ(read_first_line((dir_ / "none.cfg").string()), "");
}

TEST_F(PathFilesTest, UpdateWritesRelativeInsideAndAbsoluteOutside) {
  std::string cfg = (dir_ / "rom.cfg").string();
  write("roms/a.gba", "a");
  update_path_cfg(cfg, (dir_ / "roms/a.gba").string());
  EXPECT_EQ(read_first_line(cfg), "roms/a.gba");
  // The same image again leaves the file as it is (a rewrite replaces it
  // with a new file); a new digest line is written.
  struct stat before {
  }, after{};
  ASSERT_EQ(::stat(cfg.c_str(), &before), 0);
  update_path_cfg(cfg, (dir_ / "roms/a.gba").string());
  ASSERT_EQ(::stat(cfg.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  update_path_cfg(cfg, (dir_ / "roms/a.gba").string(), "00ff");
  std::ifstream in(cfg);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "roms/a.gba\nsha1=00ff\n");

  // A sibling of the test's folder, which TearDown does not reach, so the test removes it itself.
  fs::path outside = dir_.parent_path() / "path_files_outside.gba";
  std::ofstream(outside) << "o";
  update_path_cfg(cfg, outside.string());
  EXPECT_EQ(read_first_line(cfg), outside.string());
  fs::remove(outside);

  // Another spelling of the same image: the line stays as written instead of becoming roms/a.gba,
  // so the match is not made on the text alone.
  write("rom.cfg", "./roms/../roms/a.gba\n");
  update_path_cfg(cfg, (dir_ / "roms/a.gba").string());
  EXPECT_EQ(read_first_line(cfg), "./roms/../roms/a.gba");
  // An empty path does not erase the remembered one.
  update_path_cfg(cfg, "");
  EXPECT_EQ(read_first_line(cfg), "./roms/../roms/a.gba");
}

TEST_F(PathFilesTest, GameConfigPathNeedsQuotes) {
  // The three sections share a key, so a lookup must stay in its own: rom gives nothing rather
  // than the bios path. A # inside quotes belongs to the value, text after the closing quote is
  // dropped, and the value runs to the last quote, giving x"y"z.
  std::string cfg = write("game.toml",
                          "; comment\n"
                          "[rom]\n"
                          "path = roms/unquoted.gba\n"
                          "[bios]\n"
                          "  path = \"a#b.bin\" trailing\n"
                          "[other]\n"
                          "path = \"x\"y\"z\"\n");
  EXPECT_EQ(read_game_config_path(cfg, "rom", "path"), "");
  EXPECT_EQ(read_game_config_path(cfg, "bios", "path"), (dir_ / "a#b.bin").string());
  EXPECT_EQ(read_game_config_path(cfg, "other", "path"), (dir_ / "x\"y\"z").string());
  // The folder step is folded away, and b.gba need not exist.
  EXPECT_EQ(resolve_beside_game_config(cfg, "roms/../b.gba"), (dir_ / "b.gba").string());
  EXPECT_EQ(resolve_beside_game_config(cfg, ""), "");
}

}  // namespace
