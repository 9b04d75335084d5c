#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "launcher/content/launcher_hashes.h"
#include "launcher/glue/host_callbacks.h"
#include "launcher/glue/model_content_hooks.h"
#include "launcher/shell/content_hooks.h"
#include "launcher/shell/model.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

TEST(ModelContentHooks, IdentifyFillsTheModel) {
  const fs::path file = fs::path(testing::TempDir()) / "model_hooks_game.gba";
  const std::string bytes = "cartridge image bytes";
  std::ofstream(file, std::ios::binary) << bytes;
  uint8_t digest[20];
  launcher_sha1(bytes.data(), bytes.size(), digest);
  char sha1[41];
  launcher_sha1_hex(digest, sha1);
  const char* expected[] = {sha1};

  auto model = std::make_unique<LauncherModel>();
  model->expected_sha1 = expected;
  model->expected_sha1_count = 1;
  model->read_rom_fn = launcher_read_rom;
  model->free_rom_fn = launcher_free_rom;
  model->rom_fn_context = sha1;
  const LauncherContentHooks hooks = content_unit_hooks();
  hooks.identify_content_file(model.get(), file.c_str());
  EXPECT_TRUE(model->game_selected);
  EXPECT_EQ(model->game_verdict, 1);
  EXPECT_STREQ(model->game_sha1_hex, sha1);
  EXPECT_STREQ(model->game_display_name, "model_hooks_game.gba");

  hooks.identify_content_file(model.get(), "/nowhere/x.gba");
  EXPECT_EQ(model->game_verdict, 6);
  EXPECT_STREQ(model->verdict_message, "The selected file could not be opened.");

  hooks.identify_content_file(model.get(), "/nowhere/x.sbi");
  EXPECT_STREQ(model->game_path, "/nowhere/x.gba");
  EXPECT_STREQ(model->job_message, "Select a supported disc first, then select its matching SBI file.");
  EXPECT_TRUE(hooks.same_file_name("/a/ROM.CFG", "rom.cfg"));
  fs::remove(file);
}

// The handheld's BIOS check refuses a file that is not the retail BIOS (16
// KiB of zeros): the choice before it stays, and the player is told why.
// An empty pick clears the choice.
TEST(ModelContentHooks, BiosPickThatTheCheckRefusesKeepsTheChoiceBefore) {
  const fs::path dir = fs::path(testing::TempDir()) / "model_hooks_bios";
  fs::create_directories(dir);
  const fs::path zeros = dir / "zeros.bin";
  std::ofstream(zeros, std::ios::binary) << std::string(16384, '\0');
  auto model = std::make_unique<LauncherModel>();
  model->offers_system_panel = true;
  model->bios_check_fn = [](const char* path, BiosCheckResult* result) {
    return launcher_verify_bios(path, result, "300c20df6731a33952ded8c436f7f186d25d3492");
  };
  std::snprintf(model->settings.bios_path, sizeof model->settings.bios_path, "/kept/gba_bios.bin");
  install_content_unit_hooks();
  launcher_content_hooks().select_bios_file(model.get(), zeros.c_str());
  EXPECT_STREQ(model->settings.bios_path, "/kept/gba_bios.bin");
  EXPECT_TRUE(model->bios_rejected);
  EXPECT_NE(std::string(model->bios_message).find("BIOS SHA-1 mismatch"), std::string::npos) << model->bios_message;

  launcher_content_hooks().select_bios_file(model.get(), "");
  EXPECT_STREQ(model->settings.bios_path, "");
  testsupport::remove_tree(dir);
}

// rom.cfg names its file relative to itself; one that no longer exists is
// passed over.
TEST(ModelContentHooks, RememberedPathIsReadBesideItsFileAndSkippedWhenGone) {
  const fs::path dir = fs::path(testing::TempDir()) / "model_hooks_remembered";
  fs::create_directories(dir);
  std::ofstream(dir / "game.gba") << "x";
  std::ofstream(dir / "rom.cfg") << "game.gba\n";
  std::ofstream(dir / "gone.cfg") << "missing.gba\n";
  const LauncherContentHooks hooks = content_unit_hooks();
  char out[512] = {};
  ASSERT_TRUE(hooks.load_remembered_path((dir / "rom.cfg").c_str(), out, sizeof out));
  EXPECT_EQ(fs::path(out), fs::weakly_canonical(dir / "game.gba"));
  EXPECT_FALSE(hooks.load_remembered_path((dir / "gone.cfg").c_str(), out, sizeof out));
  testsupport::remove_tree(dir);
}

}  // namespace
