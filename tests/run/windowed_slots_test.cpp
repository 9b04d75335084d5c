// Savestate slots in windowed play: an assist script saves a slot and loads
// it back through the action pump, in a window on a virtual display; a game
// loaded from its slots goes on as the run that never left it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "tests/run/child_process.h"
#include "tests/run/own_display.h"
#include "tests/support/machine_state.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

TEST(WindowedSlots, AssistScriptSavesAndLoadsASlot) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "windowed_slots";
  testsupport::remove_tree(dir);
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

// The timing cartridge saved and loaded at the pump's frames (its work runs
// across frame ends, under timer interrupts, sound DMA and the prefetch
// buffer): the run ends on the frame, clock, picture and machine of a
// straight run to the frame it reached.
// Without a window manager on the test's display, and with openbox on a
// display of its own.
class SlotsOnDesktop : public runtest::DesktopCase {
 protected:
  SlotsOnDesktop() : DesktopCase(VELMORANT_WITH_DISPLAY, "WINDOWED_SLOTS_OWN_DISPLAY") {}
};

TEST_P(SlotsOnDesktop, AGameLoadedFromItsSlotsGoesOnAsTheStraightRun) {
  if (outer()) return;
  const fs::path dir = fs::path(testsupport::test_output_dir()) / own_name("windowed_slots_timing");
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  const std::string rom = testsupport::test_programs_dir() + "/run_state_timing.gba";
  const std::map<std::string, std::string> env{
      {"SDL_AUDIODRIVER", "dummy"}, {"TOVREK_RTC_EPOCH", "1700000000"}, {"VELMORANT_DIAGNOSTICS", "0"}};
  auto window = [&](const std::string& frames, const std::string& name, std::map<std::string, std::string> more) {
    more.insert(env.begin(), env.end());
    std::vector<std::string> args{runtest::game_program(),
                                  "--rom",
                                  rom,
                                  "--rom-sha1",
                                  runtest::file_sha1(rom),
                                  "--bios-hle",
                                  "--window",
                                  "--frames",
                                  frames,
                                  "--state-dir",
                                  dir.string(),
                                  "--dump-state",
                                  name + ".state",
                                  "--dump-png",
                                  name + ".png"};
    // On the display of its own (with the window manager) the game opens
    // its window there (the child helper keeps displays from children, so
    // env passes it on); otherwise it gets a display through the wrapper.
    if (GetParam()) {
      const char* display = std::getenv("DISPLAY");
      args.insert(args.begin(), std::string("DISPLAY=") + (display ? display : ""));
      return runtest::run_program("/usr/bin/env", args, dir.string(), more);
    }
    return runtest::run_program(VELMORANT_WITH_DISPLAY, args, dir.string(), more);
  };
  const runtest::ChildResult slots =
      window("60", "slots", {{"VELMORANT_ASSIST_SCRIPT", "7:save3;11:save4;30:load3;35:load4"}});
  ASSERT_EQ(slots.exit_code, 0) << slots.err;
  ASSERT_EQ(runtest::count_of(slots.out, "savestate_loaded slot="), 2u) << slots.out;
  std::smatch end;
  ASSERT_TRUE(std::regex_search(slots.out, end, std::regex("end_frame=([0-9]+)"))) << slots.out;
  const runtest::ChildResult straight = window(end[1].str(), "straight", {});
  ASSERT_EQ(straight.exit_code, 0) << straight.err;

  auto ending = [](const std::string& out) {
    std::smatch m;
    return std::regex_search(out, m, std::regex("final_pc=(0x[0-9a-f]+) .* cycles=([0-9]+)"))
               ? m[1].str() + " clock " + m[2].str()
               : std::string("no ending");
  };
  EXPECT_EQ(ending(slots.out), ending(straight.out));
  testsupport::Rgb888Picture a, b;
  ASSERT_TRUE(testsupport::load_png((dir / "straight.png").string(), a));
  ASSERT_TRUE(testsupport::load_png((dir / "slots.png").string(), b));
  EXPECT_TRUE(a.pixels == b.pixels);
  std::vector<uint8_t> sa, sb;
  ASSERT_TRUE(testsupport::read_binary((dir / "straight.state").string(), sa));
  ASSERT_TRUE(testsupport::read_binary((dir / "slots.state").string(), sb));
  EXPECT_TRUE(testsupport::comparable_machine_state(sa) == testsupport::comparable_machine_state(sb));
}

INSTANTIATE_TEST_SUITE_P(Desktop, SlotsOnDesktop, testing::Values(false, true), runtest::manager_name);

}  // namespace
