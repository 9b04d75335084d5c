// The launcher's debug script: one command per frame, waits, screenshots,
// the command limit, and the commands that wait for the model.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <string>

#include "launcher/shell/debug_script.h"
#include "tests/support/picture.h"
#include "tests/support/scoped_switch.h"

namespace {

struct SoftwarePlatform {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_RGBA32);
  LauncherPlatform platform{};
  SoftwarePlatform() {
    platform.renderer = SDL_CreateSoftwareRenderer(surface);
    platform.drawable_width = 64;
    platform.drawable_height = 48;
  }
  ~SoftwarePlatform() {
    SDL_DestroyRenderer(platform.renderer);
    SDL_FreeSurface(surface);
  }
};

TEST(DebugScript, OneCommandPerFrame) {
  const std::string shot = testsupport::test_output_dir() + "/script_shot.png";
  std::filesystem::remove(shot);
  testsupport::ScopedSwitch env("KVX_SCRIPT", ("view:settings;wait:2; shot:" + shot + ";quit").c_str());
  script_load();
  ASSERT_TRUE(script_active());
  SoftwarePlatform p;
  LauncherModel model{};
  EXPECT_FALSE(script_step_frame(&p.platform, &model));
  EXPECT_EQ(model.view, kViewSettings);
  EXPECT_FALSE(script_step_frame(&p.platform, &model));  // sets the wait
  EXPECT_FALSE(script_step_frame(&p.platform, &model));
  EXPECT_FALSE(script_step_frame(&p.platform, &model));
  EXPECT_FALSE(std::filesystem::exists(shot));
  EXPECT_FALSE(script_step_frame(&p.platform, &model));
  testsupport::Rgb888Picture picture;
  ASSERT_TRUE(testsupport::load_png(shot, picture));
  EXPECT_EQ(picture.width, 64);
  EXPECT_TRUE(script_step_frame(&p.platform, &model));
  EXPECT_EQ(model.exit_action, kExitClose);
  std::filesystem::remove(shot);
}

TEST(DebugScript, ModelCommandsWaitForTheModel) {
  testsupport::ScopedSwitch env("KVX_SCRIPT", "player:3;view:settings ;wait-ready");
  script_load();
  SoftwarePlatform p;
  LauncherModel model{};
  EXPECT_FALSE(script_step_window(&p.platform));  // "player:" holds without a model
  EXPECT_FALSE(script_step_frame(&p.platform, &model));
  EXPECT_EQ(model.current_player, 3);
  EXPECT_FALSE(script_step_frame(&p.platform, &model));  // "settings " names no view
  EXPECT_EQ(model.view, kViewDashboard);
  model.job_busy = true;
  EXPECT_FALSE(script_step_frame(&p.platform, &model));
  EXPECT_FALSE(script_step_frame(&p.platform, &model));  // still held
  model.job_busy = false;
  EXPECT_FALSE(script_step_frame(&p.platform, &model));
  EXPECT_TRUE(script_step_frame(&p.platform, &model));  // ended without "quit"
}

TEST(DebugScript, SeparatorsAndTheCommandLimit) {
  {
    testsupport::ScopedSwitch env("KVX_SCRIPT", ";;; ;");
    script_load();
    EXPECT_FALSE(script_active());
  }
  std::string many;
  for (int i = 0; i < 64; ++i) many += "wait:0;";
  many += "view:settings";
  testsupport::ScopedSwitch env("KVX_SCRIPT", many.c_str());
  script_load();
  LauncherModel model{};
  for (int i = 0; i < 64; ++i) EXPECT_FALSE(script_step(nullptr, &model));
  EXPECT_TRUE(script_step(nullptr, &model));
  EXPECT_EQ(model.view, kViewDashboard);  // the 65th never runs
}

}  // namespace
