// Launcher logic without a window: PLAY's mod step and the disabled PLAY's
// reasons, the setup progress line, disc slots, the player's name and pad, the
// shortcut capture and the netplay launch record's answer.
#include <gtest/gtest.h>

#include <cstdio>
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

#include <filesystem>
#include <fstream>

#include "launcher/content/model_discs.h"
#include "tests/support/picture.h"

namespace {

TEST(ModelDiscs, SlotsOfTheModel) {
  LauncherModel m{};
  lm_init(&m, nullptr, nullptr, nullptr);
  EXPECT_EQ(lm_disc_slot_count(&m), 0);
  EXPECT_EQ(lm_current_disc_slot(&m), -1);
  const std::string dir = testsupport::test_output_dir() + "/model_discs";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/Game (Disc 1).cue") << "x";
  std::ofstream(dir + "/Game (Disc 2).cue") << "x";
  const std::string first = dir + "/Game (Disc 1).cue";
  const LauncherVariant variants[2] = {{1, "", first.c_str()}, {2, "Second", ""}};
  m.variants = variants;
  m.variant_count = 2;
  m.variant_index = 0;
  EXPECT_EQ(lm_disc_slot_count(&m), 2);
  EXPECT_STREQ(lm_disc_slot_label(&m, 0), "Disc 1");
  EXPECT_STREQ(lm_disc_slot_label(&m, 1), "Second");
  EXPECT_EQ(lm_disc_slot_number(&m, 1), 2);
  EXPECT_EQ(lm_present_disc_count(&m), 1);
  EXPECT_EQ(lm_locate_missing_discs(&m), 1);  // "Disc 1" -> "Disc 2" beside it
  EXPECT_EQ(std::string(m.variant_paths[1]), dir + "/Game (Disc 2).cue");
  lm_select_disc_slot(&m, 1);
  EXPECT_EQ(lm_current_disc_slot(&m), 1);
  testsupport::remove_tree(dir);
}

}  // namespace

#include "launcher/shell/player_identity.h"

namespace {

const char* signed_in_name(void*) { return "Ada"; }

TEST(PlayerIdentity, NameAndConfiguredPad) {
  LauncherModel m{};
  lm_init(&m, nullptr, nullptr, nullptr);
  std::strcpy(m.settings.player_name, "Local");
  EXPECT_STREQ(lm_local_player_name(&m), "Local");
  LauncherNetplayProvider provider{};
  provider.display_name = signed_in_name;
  m.netplay_provider = &provider;
  m.netplay_enabled = true;
  EXPECT_STREQ(lm_local_player_name(&m), "Ada");

  GamepadInfo pads[2] = {};
  pads[0].instance_id = 4;
  std::strcpy(pads[0].guid, "aaa");
  pads[1].instance_id = 7;
  std::strcpy(pads[1].guid, "bbb");
  m.current_player = 0;
  m.settings.player_input_source[0] = 1;  // keyboard
  EXPECT_EQ(lm_config_player_pad_id(&m, pads, 2), 0);
  m.settings.player_input_source[0] = 2;
  m.settings.player_pad_instance[0] = 8;  // pad 7
  EXPECT_EQ(lm_config_player_pad_id(&m, pads, 2), 8);
  m.settings.player_pad_instance[0] = 99;  // gone; found again by its GUID
  std::strcpy(m.settings.player_pad_guid[0], "aaa");
  EXPECT_EQ(lm_config_player_pad_id(&m, pads, 2), 5);
  m.player_pad_index[0] = 2;
  EXPECT_EQ(lm_config_player_pad_id(&m, pads, 2), 3);
}

}  // namespace

#include "launcher/shell/frame_loop.h"

namespace {

TEST(ShortcutCapture, RawInputBecomesCaptureText) {
  ShortcutCapture& c = shortcut_capture();
  c = {};
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
  EXPECT_FALSE(shortcut_capture_event(wheel));  // no capture: passed on
  c.id = 9;
  EXPECT_TRUE(shortcut_capture_event(wheel));  // swallowed without the wheel flag
  EXPECT_STREQ(c.text, "");
  c.wheel = true;
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  EXPECT_TRUE(shortcut_capture_event(wheel));
  EXPECT_STREQ(c.text, "wheel:down");
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_F;
  EXPECT_TRUE(shortcut_capture_event(key));
  EXPECT_STREQ(c.text, "key:9");
  key.key.repeat = 1;
  EXPECT_FALSE(shortcut_capture_event(key));
  key.key.repeat = 0;
  key.key.keysym.sym = SDLK_ESCAPE;
  EXPECT_TRUE(shortcut_capture_event(key));
  EXPECT_EQ(c.id, 0u);
}

}  // namespace

#include "launcher/shell/launcher_window.h"
#include "tests/support/scoped_switch.h"

namespace {

int refuse_record(void*, const char*, char* reason, int capacity) {
  std::snprintf(reason, size_t(capacity), "bad \"peer\" \\ line\nend");
  return 1;
}
int accept_record(void*, const char* record, char*, int) { return std::strcmp(record, "match") == 0 ? 0 : 1; }
int settle(void*, uint8_t* block) {
  block[0] = 1;    // valid
  block[4] = 2;    // slot 2
  block[140] = 7;  // session 7
  return 1;
}

TEST(NetplayHandoff, AnswersThroughTheStatusFile) {
  const std::string record = testsupport::test_output_dir() + "/launch_record.json";
  std::ofstream(record) << "match";
  LauncherNetplayProvider provider{};
  provider.accept_launch_record = accept_record;
  provider.settle_match = settle;
  LauncherHostDescriptor d{};
  d.netplay_provider = &provider;
  LauncherLaunchSettings settings{};
  char out[64] = "unchanged";
  {
    testsupport::ScopedSwitch env("TOVREK_NETPLAY_LAUNCH", record);
    EXPECT_EQ(run_window(nullptr, &settings, &d, nullptr, "/games/x.gba", out, sizeof out), 0);
    EXPECT_EQ(std::getenv("TOVREK_NETPLAY_LAUNCH") ? std::string(std::getenv("TOVREK_NETPLAY_LAUNCH")) : "", "");
  }
  EXPECT_STREQ(out, "/games/x.gba");
  EXPECT_EQ(settings.netplay_session[140], 7);
  EXPECT_EQ(testsupport::read_text(record + ".status"), "{\"ok\":true}\n");

  provider.accept_launch_record = refuse_record;
  {
    testsupport::ScopedSwitch env("TOVREK_NETPLAY_LAUNCH", record);
    EXPECT_EQ(run_window(nullptr, &settings, &d, nullptr, nullptr, out, sizeof out), 1);
  }
  EXPECT_EQ(testsupport::read_text(record + ".status"), "{\"ok\":false,\"why\":\"bad \\\"peer\\\" \\\\ line end\"}\n");

  std::ofstream(record, std::ios::trunc).flush();  // empty
  {
    testsupport::ScopedSwitch env("TOVREK_NETPLAY_LAUNCH", record);
    EXPECT_EQ(run_window(nullptr, &settings, &d, nullptr, nullptr, out, sizeof out), 1);
  }
  EXPECT_NE(testsupport::read_text(record + ".status").find("is empty or too large"), std::string::npos);
  std::filesystem::remove(record);
  std::filesystem::remove(record + ".status");
}

}  // namespace
