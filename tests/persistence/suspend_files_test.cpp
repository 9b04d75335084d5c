// Slot, suspend state and marker names, and the marker's two lines.
#include <gtest/gtest.h>

#include <fstream>

#include "persistence/suspend_files.h"
#include "run/frame_pacer.h"
#include "tests/support/picture.h"

namespace {

// An empty state_dir puts the names beside the cartridge with its last extension cut, so
// tarrowby.v1.gba keeps its .v1. Once state_dir is set, the cartridge's name drops out altogether.
TEST(SuspendFiles, NamesBesideTheCartridgeOrInTheStateDirectory) {
  StatePaths c;
  c.rom_path = "/games/tarrowby.v1.gba";
  EXPECT_EQ(savestate_slot_path(c, 3), "/games/tarrowby.v1.state3");
  EXPECT_EQ(savestate_slot_path(c, -2), "/games/tarrowby.v1.state-2");
  EXPECT_EQ(suspend_state_path(c), "/games/tarrowby.v1.suspend.state");
  EXPECT_EQ(suspend_pending_path(c), "/games/tarrowby.v1.suspend.pending");
  // Neither dot here begins an extension: one belongs to the folder and the other leads the file
  // name, so nothing is cut.
  c.rom_path = "/games.d/.hidden";
  EXPECT_EQ(suspend_state_path(c), "/games.d/.hidden.suspend.state");
  c.state_dir = "/states";
  EXPECT_EQ(savestate_slot_path(c, 1), "/states/state1");
  EXPECT_EQ(suspend_pending_path(c), "/states/suspend.pending");
}

TEST(SuspendFiles, MarkerMatchesTheBatterySaveItWasWrittenWith) {
  const std::string dir = testsupport::test_output_dir();
  const std::string save = dir + "/suspend_game.sav";
  const std::string marker = dir + "/suspend_game.suspend.pending";
  std::ofstream(save, std::ios::binary) << "battery";
  ASSERT_TRUE(write_suspend_marker(marker, save, 1234));
  std::ifstream in(marker);
  uint64_t frame = 0;
  std::string digest;
  in >> frame >> digest;
  EXPECT_EQ(frame, 1234u);
  EXPECT_EQ(digest.size(), 40u);
  EXPECT_TRUE(velmorant::suspend_marker_matches(marker, save));
  // Both texts are seven bytes long, so a comparison by size alone would still match here.
  std::ofstream(save, std::ios::binary) << "changed";
  EXPECT_FALSE(velmorant::suspend_marker_matches(marker, save));

  StatePaths c;
  c.rom_path = dir + "/suspend_game.gba";
  // The marker's path is derived again from rom_path, so the cartridge name must share the stem
  // suspend_game with the marker written above.
  remove_suspend_pending(c);
  EXPECT_FALSE(std::ifstream(marker).good());
  remove_suspend_pending(c);  // already gone: ignored
}

}  // namespace
