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

#include "launcher/content/setup_wizard.h"

namespace {

// Forty units a line, two lines.
bool fits_eighty_bytes(const std::string& text, float) { return text.size() <= 80; }

TEST(SetupWizard, ProgressStatusIsCutOnCharacters) {
  std::string status;
  for (int i = 0; i < 250; ++i) status += "\xC3\xA9";  // 500 bytes of two-byte characters
  const std::string shown = fit_status_lines(status, fits_eighty_bytes, 0);
  ASSERT_LE(shown.size(), 80u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
  EXPECT_EQ((shown.size() - 3) % 2, 0u);  // whole characters only
  EXPECT_EQ(fit_status_lines("short", fits_eighty_bytes, 0), "short");
  EXPECT_EQ(setup_console_family("GAME BOY ADVANCE"), 2);
  EXPECT_EQ(setup_console_family("PlayStation"), 1);
  EXPECT_EQ(setup_console_family("NINTENDO 64"), 0);
}

}  // namespace
