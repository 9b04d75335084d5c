#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "launcher/content/glue/host_callbacks.h"
#include "launcher/content/glue/model_content_hooks.h"
#include "launcher/content/launcher_hashes.h"
#include "launcher/shell/model.h"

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

}  // namespace
