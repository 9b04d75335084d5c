// "state.toml": the written text, reading it back, lenient reading of damaged
// lines, and a failed write that keeps the saved choices.
#include "mods/mod_choices.h"

#include <gtest/gtest.h>

#include "mods_fixture.h"

namespace {

using modtest::read_text;
using modtest::TempDir;
using modtest::write_text;

TEST(ModChoices, EmptyStateIsOneLine) {
  ModCatalog c;
  EXPECT_EQ(mod_state_file_text(c), "format_version = 1\n");
}

TEST(ModChoices, WrittenChoicesReadBackUnchanged) {
  TempDir dir;
  ModCatalog c;
  c.state_dir = dir.path() / "nested";
  ModPackageState& p = c.package_states["pkg"];
  p.version = "1.0";
  p.features["plain"];
  p.features["on"] = {true, true, {{"text", "line\nfeed\ttab \"quoted\" back\\slash"}}};
  p.assets["bios"] = "/tmp/bios.bin";
  p.assets["unset"] = "";
  std::string error;
  ASSERT_TRUE(mod_catalog_write_state(c, &error)) << error;
  EXPECT_EQ(read_text(c.state_dir / "state.toml"),
            "format_version = 1\n\n[[package]]\nid = \"pkg\"\nversion = \"1.0\"\n\n"
            "[[feature]]\npackage_id = \"pkg\"\nid = \"on\"\nenabled = true\n\n[feature.values]\n"
            "text = \"line\\nfeed\\ttab \\\"quoted\\\" back\\\\slash\"\n\n"
            "[[feature]]\npackage_id = \"pkg\"\nid = \"plain\"\n\n"
            "[[asset]]\npackage_id = \"pkg\"\nid = \"bios\"\npath = \"/tmp/bios.bin\"\n");
  ModCatalog back;
  back.state_dir = c.state_dir;
  ASSERT_TRUE(mod_catalog_read_state(back, &error)) << error;
  EXPECT_EQ(back.package_states["pkg"].features["on"].values, p.features["on"].values);
  EXPECT_TRUE(back.package_states["pkg"].features["on"].enabled_set);
  EXPECT_TRUE(back.package_states["pkg"].features.count("plain"));
  EXPECT_EQ(back.package_states["pkg"].assets["bios"], "/tmp/bios.bin");
}

TEST(ModChoices, ReadingIsLenient) {
  TempDir dir;
  write_text(dir.path() / "state.toml",
             "garbage line\n[[feature]]\nenabled = true\npackage_id = \"p\"\nenabled = false\nid = \"a\"\n"
             "enabled = 1\n[[feature]]\npackage_id = \"p\"\nid = \"b\"\nenabled = true # chosen\n"
             "[ [package] ]\nid = \"ignored\"\n");
  ModCatalog c;
  c.state_dir = dir.path();
  ASSERT_TRUE(mod_catalog_read_state(c, nullptr));
  EXPECT_FALSE(c.package_states["p"].features["a"].enabled_set);  // before its id, or not a boolean
  EXPECT_TRUE(c.package_states["p"].features["b"].enabled);
  EXPECT_EQ(c.package_states.count("ignored"), 0u);
}

TEST(ModChoices, MissingFileIsNoChoicesAndAFolderCannotBeRead) {
  TempDir dir;
  ModCatalog c;
  c.state_dir = dir.path();
  c.package_states["stale"];
  EXPECT_TRUE(mod_catalog_read_state(c, nullptr));
  EXPECT_TRUE(c.package_states.empty());
  std::filesystem::create_directory(dir.path() / "state.toml");
  std::string error;
  EXPECT_FALSE(mod_catalog_read_state(c, &error));
  EXPECT_EQ(error, "cannot read mod state: cannot read " + (dir.path() / "state.toml").string() +
                       ": it is a folder, not a regular file");
}

TEST(ModChoices, FailedWriteKeepsTheSavedFile) {
  TempDir dir;
  ModCatalog c;
  c.state_dir = dir.path();
  c.package_states["pkg"].version = "1.0";
  ASSERT_TRUE(mod_catalog_write_state(c, nullptr));
  const std::string saved = read_text(dir.path() / "state.toml");
  // A state folder that is a file: nothing can be created next to the target.
  ModCatalog broken = c;
  write_text(dir.path() / "file", "x");
  broken.state_dir = dir.path() / "file";
  std::string error;
  EXPECT_FALSE(mod_catalog_write_state(broken, &error));
  EXPECT_EQ(error.rfind("cannot write mod state", 0), 0u) << error;
  EXPECT_EQ(read_text(dir.path() / "state.toml"), saved);
}

TEST(ModChoices, SavedRecordGameplayChoice) {
  TempDir dir;
  EXPECT_EQ(mod_saved_record_gameplay(dir.path()), -1);
  write_text(dir.path() / "state.toml",
             "[[feature]]\npackage_id = \"velmorant.feature.gameplay-diagnostics\"\nid = \"record-gameplay\"\n"
             "enabled = false\n");
  EXPECT_EQ(mod_saved_record_gameplay(dir.path()), 0);
}

}  // namespace
