#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/content/disc_set.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

TEST(DiscSet, SlotsLabelsAndMissingDiscs) {
  const fs::path dir = fs::path(testing::TempDir()) / "disc_set";
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  auto put = [&](const char* name) {
    std::ofstream(dir / name) << "x";
    return (dir / name).string();
  };
  const std::string one = put("Quest (DISC 1).cue");
  put("Quest (DISC 2).cue");
  put("Quest (Disc 12).cue");
  put("Saga CD2.cue");
  const std::string saga1 = put("Saga CD1.cue");

  DiscSet none;
  EXPECT_EQ(current_disc_slot(none), -1);
  match_disc_slot(none, one, true);
  EXPECT_EQ(none.current_disc_number, 0);

  DiscSet set;
  set.rows = {{0, "", one}, {0, "", (dir / "missing2.cue").string()}};
  EXPECT_EQ(disc_slot_label(set, 1), "Disc 2");
  EXPECT_EQ(disc_slot_default_name(set, 0), "Quest (DISC 1).cue");
  EXPECT_EQ(present_disc_count(set), 1);
  int identified = 0;
  EXPECT_EQ(locate_missing_discs(set, [&](const std::string&) { ++identified; }), 1);
  EXPECT_EQ(disc_slot_path(set, 1), (dir / "Quest (DISC 2).cue").string());
  EXPECT_EQ(present_disc_count(set), 2);

  DiscSet saga;
  saga.rows = {{1, "", saga1}, {2, "Second", ""}};
  EXPECT_EQ(locate_missing_discs(saga, nullptr), 1);
  EXPECT_EQ(disc_slot_path(saga, 1), (dir / "Saga CD2.cue").string());
  EXPECT_EQ(disc_slot_label(saga, 1), "Second");

  // A picked file with a slot's stem makes that slot current.
  DiscSet three;
  three.rows = {{0, "", "/a/x.cue"}, {0, "", "/a/y.cue"}, {0, "", "/a/Final.cue"}};
  match_disc_slot(three, "/elsewhere/FINAL.CUE", true);
  EXPECT_EQ(three.index, 2);
  EXPECT_EQ(three.current_disc_number, 3);
  EXPECT_EQ(disc_slot_path(three, 2), "/a/Final.cue");
  match_disc_slot(three, "/other/new.cue", true);
  EXPECT_EQ(disc_slot_path(three, 2), "/other/new.cue");

  std::string message;
  DiscSet empty_slot;
  empty_slot.rows = {{0, "", ""}};
  set_disc_slot_file(empty_slot, 0, "/a/track.SBI", nullptr, nullptr, message);
  EXPECT_EQ(message, "Select a supported disc first, then select its matching SBI file.");
  testsupport::remove_tree(dir);
}

TEST(DiscSet, HostRecords) {
  DiscInfo info = read_disc_info("/a/game.cue", true, nullptr, "");
  EXPECT_EQ(std::strlen(info.serial), 10u);
  EXPECT_STREQ(info.region, "NTSC-U");
  EXPECT_EQ(info.verdict, 1);
  info = read_disc_info(
      "/a/game.cue", true,
      [](const std::string&, DiscInfo& d) {
        std::strcpy(d.serial, "SCES-12345");
        d.header_ok = 5;
        return true;
      },
      "PAL");
  EXPECT_STREQ(info.serial, "SCES-12345");
  EXPECT_EQ(info.header_ok, 1);
  EXPECT_EQ(read_disc_info("", false, nullptr, "PAL").verdict, 0);

  TpakCartridgeInfo cart;
  const char* seen_save = "unset";
  auto host = [&](const std::string&, const char* save, TpakCartridgeInfo& c) {
    seen_save = save;
    std::strcpy(c.title, "POCKET");
    return true;
  };
  EXPECT_TRUE(inspect_tpak_cartridge("/c/p.gb", "", host, cart));
  EXPECT_EQ(seen_save, nullptr);
  EXPECT_STREQ(cart.title, "POCKET");
  EXPECT_FALSE(inspect_tpak_cartridge("", "", host, cart));
  EXPECT_STREQ(cart.title, "");
}

}  // namespace
