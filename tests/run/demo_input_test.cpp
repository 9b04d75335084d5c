// The demo driver's key masks by frame for each mode and boss tactic, and
// its writes: active low, once per new frame, headless runs only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "machine/bus.h"
#include "run/demo_input.h"
#include "tests/support/scoped_switch.h"

namespace {

using namespace velmorant;
using namespace velmorant::demo_key;

struct Case {
  DemoMode mode;
  const char* strategy;
  uint64_t frame;
  uint16_t pressed;
};

TEST(DemoInput, KeyMasks) {
  const char* golem = "golem_attempt";
  const Case cases[] = {
      // walk: 180 frames per direction, A on two frames of every 60
      {DemoMode::kWalk, golem, 0, kRight | kA},
      {DemoMode::kWalk, golem, 1, kRight | kA},
      {DemoMode::kWalk, golem, 2, kRight},
      {DemoMode::kWalk, golem, 61, kRight | kA},
      {DemoMode::kWalk, golem, 179, kRight},
      {DemoMode::kWalk, golem, 180, kDown | kA},
      {DemoMode::kWalk, golem, 360, kLeft | kA},
      {DemoMode::kWalk, golem, 540, kUp | kA},
      {DemoMode::kWalk, golem, 725, kRight},
      // the menu pattern: 6 frames held, 6 released
      {DemoMode::kCampaign, golem, 0, kStart},
      {DemoMode::kCampaign, golem, 5, kStart},
      {DemoMode::kCampaign, golem, 6, 0},
      {DemoMode::kCampaign, golem, 12, kA},
      {DemoMode::kCampaignClear, golem, 8999, 0},
      {DemoMode::kNone, golem, 12 * 11, kB},
      {DemoMode::kNone, golem, 18000, kStart},  // no mode: the menu for the whole run
      // campaign phases from frame 9000
      {DemoMode::kCampaign, golem, 9000, kRight | kA},
      {DemoMode::kCampaign, golem, 9000 + 180, kDown | kA},
      {DemoMode::kCampaignSafe, golem, 9000, kRight | kB},
      {DemoMode::kCampaignSafe, golem, 9000 + 20, kRight | kB | kA},
      {DemoMode::kCampaignTraverse, golem, 9000 + 75, kRight},
      {DemoMode::kCampaignTraverse, golem, 9000 + 74, kRight | kL},
      {DemoMode::kCampaignCombat, golem, 9000 + 30, kRight | kL | kA},
      {DemoMode::kCampaignCombat, golem, 9000 + 50, kRight | kB},
      {DemoMode::kCampaignClear, golem, 14499, kRight},
      // boss tactics from frame 14500
      {DemoMode::kCampaignClear, "stand_fire", 14500, kB},
      {DemoMode::kCampaignClear, "stand_fire", 14503, 0},
      {DemoMode::kCampaignClear, "jump_fire", 14500 + 20, kB | kA},
      {DemoMode::kCampaignClear, "retreat_jump_fire", 14500 + 179, kLeft},
      {DemoMode::kCampaignClear, "retreat_jump_fire", 14500 + 180, kB},
      {DemoMode::kCampaignClear, "jump_slash", 14500 + 31, kA | kB},
      {DemoMode::kCampaignClear, "charge_jump", 14500 + 30, kB | kA},
      {DemoMode::kCampaignClear, "charge_jump", 14500 + 72, 0},
      {DemoMode::kCampaignClear, "saber_charge_jump", 14500 + 10, kR},
      {DemoMode::kCampaignClear, "something_else", 14500 + 20, kRight | kB | kA},
      // the default schedule
      {DemoMode::kCampaignClear, golem, 14500 + 31, kA | kR},
      {DemoMode::kCampaignClear, golem, 20000, kRight},
      {DemoMode::kCampaignClear, golem, 20054, kA},
      {DemoMode::kCampaignClear, golem, 20058, 0},
      {DemoMode::kCampaignClear, golem, 20700 + 30, kA | kR},
      {DemoMode::kCampaignClear, golem, 24200, kA},
      {DemoMode::kCampaignClear, golem, 24320, kRight},  // no B while r <= 49
      {DemoMode::kCampaignClear, golem, 24320 + 60, kRight | kB},
      {DemoMode::kCampaignClear, golem, 24320 + 120 + 20, kA},
  };
  for (const Case& c : cases)
    EXPECT_EQ(demo_pressed_keys(c.mode, c.strategy, c.frame), c.pressed)
        << int(c.mode) << " " << c.strategy << " frame " << c.frame;
}

TEST(DemoInput, ModeNamesMatchExactly) {
  EXPECT_EQ(demo_mode_from_name("walk"), DemoMode::kWalk);
  EXPECT_EQ(demo_mode_from_name("campaign-clear"), DemoMode::kCampaignClear);
  EXPECT_EQ(demo_mode_from_name("Walk"), DemoMode::kNone);
  EXPECT_EQ(demo_mode_from_name(""), DemoMode::kNone);
}

TEST(DemoInput, WritesActiveLowOncePerNewFrameInHeadlessRuns) {
  auto bus = std::make_unique<gba::GbaBus>();
  platform::set_switch("VELMORANT_DEMO_INPUT", "walk");
  DemoInput demo;
  setup_demo_input(demo, false);
  EXPECT_FALSE(demo.active);  // a window ignores it
  setup_demo_input(demo, true);
  ASSERT_TRUE(demo.active);
  EXPECT_EQ(demo.strategy, "golem_attempt");
  EXPECT_TRUE(apply_demo_keys(demo, 0, bus->io));
  EXPECT_EQ(bus->io.reg16(gba::io_reg::kKeyinput), uint16_t(~(kRight | kA) & 0x3FF));
  bus->io.set_keys(0x3FF);
  EXPECT_FALSE(apply_demo_keys(demo, 0, bus->io));  // the same frame leaves the keys alone
  EXPECT_EQ(bus->io.reg16(gba::io_reg::kKeyinput), 0x3FF);
  platform::set_switch("VELMORANT_DEMO_INPUT", "no-such-mode");
  setup_demo_input(demo, true);
  EXPECT_TRUE(demo.active);
  EXPECT_EQ(demo.mode, DemoMode::kNone);
  platform::set_switch("VELMORANT_DEMO_INPUT", std::nullopt);
}

}  // namespace
