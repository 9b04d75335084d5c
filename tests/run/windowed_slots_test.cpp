// Savestate slots in windowed play: an assist script saves a slot and loads
// it back through the action pump, in a window on a virtual display.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/run/child_process.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

TEST(WindowedSlots, AssistScriptSavesAndLoadsASlot) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "windowed_slots";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string rom = testsupport::test_programs_dir() + "/run_game_like.gba";
  const runtest::ChildResult r = runtest::run_program(
      VELMORANT_WITH_DISPLAY,
      {runtest::game_program(), "--rom", rom, "--rom-sha1", runtest::file_sha1(rom), "--bios-hle", "--window",
       "--frames", "120", "--state-dir", dir.string()},
      dir.string(), {{"VELMORANT_ASSIST_SCRIPT", "30:save3;60:load3"}, {"SDL_AUDIODRIVER", "dummy"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string slot = (dir / "state3").string();
  EXPECT_NE(r.out.find("savestate_saved slot=3 path=\"" + slot + "\"\n"), std::string::npos) << r.out;
  const size_t loaded = r.out.find("savestate_loaded slot=3 path=\"" + slot + "\" pc=0x");
  ASSERT_NE(loaded, std::string::npos) << r.out;
  EXPECT_LT(r.out.find("savestate_saved"), loaded);
  EXPECT_TRUE(fs::exists(slot));
}

}  // namespace
