#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/extras/battery_save.h"
#include "launcher/extras/card_slots.h"
#include "launcher/shell/model.h"
#include "launcher_model_support.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::gba_descriptor;
using launcher_test::make_model;

class BatterySaveTest : public launcher_test::ScratchFolderTest {
 protected:
  std::string path(const std::string& name) { return (dir_ / name).string(); }
};

TEST_F(BatterySaveTest, ImportKeepsEveryEarlierSaveAsANumberedBackup) {
  const std::string save = write("game.sav", "first");
  write("a.srm", "second");
  write("b.srm", "third");
  std::string message;
  ASSERT_TRUE(import_battery_save(save, path("a.srm"), message)) << message;
  ASSERT_TRUE(import_battery_save(save, path("b.srm"), message)) << message;
  EXPECT_EQ(read("game.sav"), "third");
  EXPECT_EQ(read("game.sav.bak"), "second");
  EXPECT_EQ(read("game.sav.bak.1"), "first");
  EXPECT_NE(message.find("game.sav.bak"), std::string::npos);

  // Onto itself: nothing happens.
  EXPECT_FALSE(import_battery_save(save, save, message));
  EXPECT_EQ(read("game.sav"), "third");
  EXPECT_FALSE(fs::exists(dir_ / "game.sav.bak.2"));
}

// A fresh install: the saves folder does not exist yet and there is no
// earlier save, so none is claimed as kept.
TEST_F(BatterySaveTest, ImportOnAFreshInstallMakesTheFolderAndClaimsNoBackup) {
  write("found.sav", "found");
  const std::string save = path("saves/game.sav");
  std::string message;
  ASSERT_TRUE(import_battery_save(save, path("found.sav"), message)) << message;
  EXPECT_EQ(read("saves/game.sav"), "found");
  EXPECT_EQ(message, "Save imported.");
  EXPECT_FALSE(fs::exists(dir_ / "saves" / "game.sav.bak"));
}

TEST_F(BatterySaveTest, StaleTemporaryIsKeptAsideAndTheImportProceeds) {
  const std::string save = write("game.sav", "old");
  write("game.sav.import.tmp", "half");
  write("new.srm", "new");
  std::string message;
  ASSERT_TRUE(import_battery_save(save, path("new.srm"), message)) << message;
  EXPECT_EQ(read("game.sav"), "new");
  EXPECT_EQ(read("game.sav.import.tmp.1"), "half");
  EXPECT_FALSE(fs::exists(dir_ / "game.sav.import.tmp"));
  EXPECT_NE(message.find("game.sav.import.tmp.1"), std::string::npos);

  // A missing source is reported, and the save stays.
  EXPECT_FALSE(import_battery_save(save, path("missing.srm"), message));
  EXPECT_NE(message.find("missing.srm"), std::string::npos);
  EXPECT_EQ(read("game.sav"), "new");
}

TEST_F(BatterySaveTest, ClearKeepsTheSaveRecoverableEveryTime) {
  std::string save = write("game.sav", "one");
  std::string message;
  ASSERT_TRUE(clear_battery_save(save, message)) << message;
  EXPECT_FALSE(fs::exists(save));
  EXPECT_EQ(read("game.sav.bak"), "one");
  write("game.sav", "two");
  ASSERT_TRUE(clear_battery_save(save, message)) << message;
  EXPECT_EQ(read("game.sav.bak"), "two");
  EXPECT_EQ(read("game.sav.bak.1"), "one");
  EXPECT_FALSE(clear_battery_save(save, message));  // nothing to clear
  EXPECT_NE(message.find("game.sav"), std::string::npos);
}

TEST_F(BatterySaveTest, ButtonsAndTheCachedSize) {
  SaveRowButtons b = save_row_buttons("", false, false);
  EXPECT_FALSE(b.import_enabled);
  EXPECT_FALSE(b.clear_enabled);
  b = save_row_buttons("/s/game.sav", false, false);
  EXPECT_TRUE(b.import_enabled);
  EXPECT_FALSE(b.clear_enabled);
  b = save_row_buttons("/s/game.sav", true, true);
  EXPECT_FALSE(b.import_enabled);
  EXPECT_FALSE(b.clear_enabled);
  EXPECT_NE(b.disabled_reason, nullptr);

  LauncherHostDescriptor d = gba_descriptor();
  const std::string save = path("game.sav");
  d.save_path = save.c_str();
  auto m = make_model(&d);
  SaveFileView view;
  EXPECT_TRUE(view.update(m.get(), 10.0));
  EXPECT_FALSE(view.exists());
  write("game.sav", "12345");
  EXPECT_FALSE(view.update(m.get(), 10.5));  // same path, within a second: not read again
  EXPECT_FALSE(view.exists());
  EXPECT_TRUE(view.update(m.get(), 11.0));
  EXPECT_EQ(view.size(), 5);
  write("game.sav", "1234567");
  view.invalidate();
  EXPECT_TRUE(view.update(m.get(), 11.1));
  EXPECT_EQ(view.size(), 7);
}

TEST(CardSlots, MemoryCardCellValues) {
  EXPECT_EQ(memcard_card_name("/cards/", 0), "Memory Card 1");
  EXPECT_EQ(memcard_card_name("", 1), "Memory Card 2");
  EXPECT_EQ(memcard_card_name("C:\\cards\\slot.mcd", 0), "slot.mcd");
  EXPECT_EQ(memcard_card_name(std::string(60, 'x').c_str(), 0).size(), 39u);
  EXPECT_EQ(memcard_used_blocks((1 << 0) | (1 << 2) | (1 << 5) | (1 << 15)), 3);
  EXPECT_FLOAT_EQ(memcard_block_size(200), 9.6f);
  EXPECT_FLOAT_EQ(memcard_block_size(400), 18);
  EXPECT_FLOAT_EQ(memcard_picture_box(false, 0, 0).height, 108);
  EXPECT_FLOAT_EQ(memcard_picture_box(true, 100, 500).height, 92);
  EXPECT_FLOAT_EQ(memcard_picture_box(true, 1000, 1000).height, 200);

  GridLayout g = saves_grid(3, 700, 10);
  EXPECT_EQ(g.columns, 2);
  EXPECT_FLOAT_EQ(g.cell_width, 300);
  g = saves_grid(1, 250, 10);
  EXPECT_FLOAT_EQ(g.cell_width, 250);
  g = tpak_grid(4, 700, 10);
  EXPECT_EQ(g.columns, 2);
  EXPECT_FLOAT_EQ(g.cell_width, 345);
  EXPECT_EQ(pak_header(0, "Transfer Pak"), "PLAYER 1 - TRANSFER PAK");
}

class CardModelTest : public launcher_test::ScratchFolderTest {};

TEST_F(CardModelTest, FirstCardReadinessAndTransferPakLines) {
  const LauncherHostDescriptor g = gba_descriptor();
  EXPECT_EQ(psx_memcard_ready(make_model(&g).get()), -1);
  LauncherHostDescriptor p{};
  p.platform_label = "PLAYSTATION";
  auto psx = make_model(&p);
  psx->settings.memcard_enabled[0] = 0;
  EXPECT_EQ(psx_memcard_ready(psx.get()), 0);
  psx->settings.memcard_enabled[0] = 1;
  psx->settings.memcard_path[0][0] = '\0';
  EXPECT_EQ(psx_memcard_ready(psx.get()), 1);
  std::snprintf(psx->settings.memcard_path[0], 512, "/c/a.mcd");
  psx->memcard_checked[0] = true;
  psx->memcard_valid[0] = false;
  EXPECT_EQ(psx_memcard_ready(psx.get()), 0);

  LauncherHostDescriptor n{};
  n.platform_label = "NINTENDO 64";
  auto n64 = make_model(&n);
  TpakLines t = tpak_lines(n64.get(), 0);
  EXPECT_EQ(t.first, "Empty");
  EXPECT_EQ(t.second, "No cartridge");
  EXPECT_EQ(t.save, "Default (runtime chooses)");
  std::snprintf(n64->settings.tpak_cart_path[0], 512, "/carts/red.gb");
  t = tpak_lines(n64.get(), 0);
  EXPECT_EQ(t.first, "red.gb");
  EXPECT_EQ(t.second, "No save data");
  EXPECT_EQ(t.icon, 0);
  n64->tpak_info_valid[0] = true;
  std::snprintf(n64->tpak_info[0].title, 64, "POCKET");
  n64->tpak_info[0].flags = 2;
  t = tpak_lines(n64.get(), 0);
  EXPECT_EQ(t.icon, 2);
  EXPECT_EQ(t.first, "POCKET");
}

}  // namespace
