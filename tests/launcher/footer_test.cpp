// PLAY's readiness: the mod step's refusal and the disabled button's reasons.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/shell/main_window.h"

namespace {

int refuse_apply(void*, const char*) { return 0; }
int accept_apply(void*, const char*) { return 1; }
const char* no_reason(void*) { return ""; }

TEST(LauncherFooter, PlayReadyTakesTheModStep) {
  EXPECT_EQ(play_ready(nullptr), 1);
  LauncherModel m{};
  lm_init(&m, nullptr, nullptr, nullptr);
  TovrekLauncherCModProvider mods{};
  mods.apply = refuse_apply;
  mods.last_error = no_reason;
  m.mod_provider = &mods;
  EXPECT_EQ(play_ready(&m), 0);
  EXPECT_STREQ(m.mod_message, "The mod operation failed.");
  mods.apply = accept_apply;
  EXPECT_EQ(play_ready(&m), 1);
  EXPECT_STREQ(m.mod_message, "");
}

TEST(LauncherFooter, DisabledPlayExplainsWhy) {
  LauncherModel m{};
  lm_init(&m, nullptr, nullptr, nullptr);
  m.media_noun = nullptr;
  m.offers_system_panel = false;
  char text[256];
  EXPECT_STREQ(play_disabled_reason(&m, text, sizeof text), "Select a valid ROM first");
  m.offers_system_panel = true;
  m.bios_usable = false;
  EXPECT_STREQ(play_disabled_reason(&m, text, sizeof text),
               "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
  m.bios_usable = true;
  m.game_selected = true;
  std::strcpy(m.game_size_text, "4 KiB");
  m.job_busy = true;
  EXPECT_STREQ(play_disabled_reason(&m, text, sizeof text), "Wait for the current setup job to finish");
  m.job_busy = false;
  std::strcpy(m.verdict_message, "This file is not the expected cartridge.");
  EXPECT_EQ(play_disabled_reason(&m, text, sizeof text), nullptr);  // the verdict detail shows instead
}

}  // namespace
