// Loading the catalog from temporary mods trees.
#include "mods/catalog_loading.h"

#include <gtest/gtest.h>

#include "mods/mod_catalog.h"
#include "mods_fixture.h"
#include "run/mod_services.h"

namespace {

namespace fs = std::filesystem;
using namespace modtest;

TEST(CatalogLoading, MissingFolderIsCreatedAndLoadsEmpty) {
  TempDir dir;
  load_catalog(dir.path() / "mods");
  EXPECT_TRUE(fs::is_directory(dir.path() / "mods" / "packages"));
  EXPECT_TRUE(mod_catalog().loaded);
  EXPECT_TRUE(mod_catalog().packages.empty());
  EXPECT_TRUE(mod_catalog().validation.ok);
  EXPECT_TRUE(mod_catalog().validation.issues.empty());
}

TEST(CatalogLoading, TargetIdentityIsChecked) {
  TempDir dir;
  install_manifest(dir.path(), "pkg", "1.0");
  std::string upper = kSha1;
  for (char& ch : upper) ch = char(std::toupper(ch));
  for (const auto& [game, sha1] : {std::pair{kGame, upper}, std::pair{std::string(), kSha1}}) {
    std::string error;
    EXPECT_FALSE(mod_catalog_load(dir.path(), game, sha1, &error, {}));
    EXPECT_EQ(error, "invalid GBA mod target identity");
    EXPECT_FALSE(mod_catalog().loaded);
  }
}

TEST(CatalogLoading, FoldersMustMatchTheManifest) {
  for (const auto& [folder_id, folder_version] : {std::pair{"pkg", "1.0"}, std::pair{"Pkg", "1.0.0"}}) {
    TempDir dir;
    const fs::path manifest = dir.path() / "packages" / folder_id / folder_version / "manifest.toml";
    write_text(manifest, manifest_text("pkg", "1.0.0"));
    if (std::string(folder_id) == "pkg") {
      // Version folder 1.0 holding version 1.0.0.
      fs::rename(manifest.parent_path(), dir.path() / "packages" / "pkg" / "1.0");
    }
    std::string error;
    EXPECT_FALSE(mod_catalog_load(dir.path(), kGame, kSha1, &error, {}));
    EXPECT_EQ(error.rfind("package directory does not match manifest: ", 0), 0u) << error;
  }
}

TEST(CatalogLoading, StrayFilesAndFoldersWithoutManifestAreSkipped) {
  TempDir dir;
  install_manifest(dir.path(), "pkg", "1.0");
  write_text(dir.path() / "packages" / "pkg" / "notes.txt", "x");
  fs::create_directories(dir.path() / "packages" / "pkg" / "2.0");
  write_text(dir.path() / "packages" / "README", "x");
  load_catalog(dir.path());
  ASSERT_EQ(mod_catalog().packages.size(), 1u);
  EXPECT_EQ(mod_catalog().packages["pkg"].size(), 1u);
  EXPECT_EQ(mod_catalog().packages["pkg"]["1.0"].path, dir.path() / "packages" / "pkg" / "1.0");
}

TEST(CatalogLoading, OneBadManifestFailsTheLoad) {
  TempDir dir;
  install_manifest(dir.path(), "good", "1.0");
  write_text(dir.path() / "packages" / "bad" / "1.0" / "manifest.toml", "format_version = 2\n");
  std::string error;
  EXPECT_FALSE(mod_catalog_load(dir.path(), kGame, kSha1, &error, {}));
  EXPECT_EQ(error, "invalid or unsupported manifest field 'format_version' on line 1");
}

TEST(CatalogLoading, ReplayCaptureSeedsTheDiagnosticsChoiceOnce) {
  velmorant::install_mod_file_services();
  TempDir dir;
  const fs::path mods = dir.path() / "mods";
  install_manifest(mods, kGameplayDiagnosticsPackage, "1.0",
                   "[[feature]]\nid = \"record-gameplay\"\nname = \"Record\"\n");
  write_text(dir.path() / "config.ini", "[Diagnostics]\n; replay_capture = 1\nreplay_capture = 0\n");
  load_catalog(mods);
  const std::string state = read_text(mods / "state.toml");
  EXPECT_NE(state.find("id = \"record-gameplay\"\nenabled = false\n"), std::string::npos) << state;
  write_text(dir.path() / "config.ini", "[Diagnostics]\nreplay_capture = 1\n");
  load_catalog(mods);
  EXPECT_EQ(read_text(mods / "state.toml"), state);
}

}  // namespace
