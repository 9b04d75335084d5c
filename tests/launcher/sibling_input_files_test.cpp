// The sibling consoles' input files: read, edited and written back with the
// lines of other programs kept.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/settings/gbc_prefs.h"
#include "launcher/settings/genesis_input.h"
#include "launcher/settings/n64_input.h"
#include "launcher/settings/nes_keybinds.h"
#include "launcher/settings/psx_keybinds.h"
#include "launcher_model_support.h"

namespace {

class SiblingFilesTest : public launcher_test::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    psx_keybinds_unload();
    n64_input_unload();
    nes_keybinds_unload();
    genesis_input_unload();
    gbc_prefs_unload();
  }
};

// PS1 keyboard file.

TEST_F(SiblingFilesTest, PsxMissingFileIsCreatedWithTheDefaults) {
  psx_keybinds_load("keybinds.ini");
  const std::string text = read("keybinds.ini");
  EXPECT_EQ(text.find("# Corvane Keyboard Keybinds (keyboard -> DualShock).\n"), 0u);
  EXPECT_NE(text.find("# Use SDL key names, or \"None\" to leave an input unbound.\n\n[player1]\nup        = Up\n"),
            std::string::npos);
  EXPECT_NE(text.find("[player5]\n"), std::string::npos);
  EXPECT_EQ(psx_keybind_get_slot("keybinds.ini", 0, 6, 0), SDL_SCANCODE_X);
}

TEST_F(SiblingFilesTest, PsxReadsTwoKeysAndGivesEmptyPlayersTheDefaults) {
  const std::string file = "# mine\n[player1]\ncross = Space, Mouse2\n[player0]\ncross = Q\n[player6]\ncircle = Q\n";
  write("keybinds.ini", file);
  psx_keybinds_load("keybinds.ini");
  EXPECT_EQ(psx_keybind_get_slot("keybinds.ini", 0, 6, 0), SDL_SCANCODE_SPACE);
  EXPECT_EQ(psx_keybind_get_slot("keybinds.ini", 0, 6, 1), 514);
  EXPECT_EQ(psx_keybind_get_slot("keybinds.ini", 0, 0, 0), SDL_SCANCODE_UP);  // no bound primary: defaults
  EXPECT_EQ(psx_keybind_get_slot("keybinds.ini", 1, 5, 0), SDL_SCANCODE_S);
  EXPECT_EQ(psx_keybind_get_slot("keybinds.ini", 5, 5, 0), 0);
  EXPECT_EQ(read("keybinds.ini"), file);  // not rewritten

  // The same key as the alternate leaves the primary unbound.
  psx_keybind_set_slot("keybinds.ini", 0, 6, 1, SDL_SCANCODE_SPACE);
  EXPECT_EQ(psx_keybind_get_slot("keybinds.ini", 0, 6, 0), 0);
  EXPECT_NE(read("keybinds.ini").find("cross     = None, Space\n"), std::string::npos);
  EXPECT_EQ(psx_parse_key_name("mouse3"), 515);
  EXPECT_EQ(psx_parse_key_name("mouse6"), 0);
  EXPECT_EQ(psx_parse_key_name("RMB"), 515);
  EXPECT_EQ(psx_parse_key_name("ralt"), SDL_SCANCODE_RALT);
}

TEST_F(SiblingFilesTest, PsxFileWithoutRecognisedLinesIsKept) {
  const std::string file = "# someone else's\n[player1]\nup = W\n";
  write("keybinds.ini", file);
  psx_keybinds_load("keybinds.ini");
  EXPECT_EQ(psx_keybind_get_slot("keybinds.ini", 0, 0, 0), SDL_SCANCODE_UP);
  EXPECT_EQ(read("keybinds.ini"), file);
}

// N64 input.cfg.

TEST_F(SiblingFilesTest, N64LinesSlotsAndLabels) {
  write("input.cfg",
        "# c\nkb.Z.1=key:30\nkb.Z.0=key:44\npad.C_UP.0=axis-:3\nkb.A.0=none\nkb.B.0= key:4\nkb.b.0=key:4\n"
        "kb.L.2=key:4\npad.R.0=joybtn:7\n");
  n64_input_load("input.cfg");
  int32_t kind = 0, code = 0;
  n64_input_get("input.cfg", 0, 2, 0, &kind, &code);
  EXPECT_EQ(kind, kN64Key);
  EXPECT_EQ(code, SDL_SCANCODE_SPACE);
  n64_input_get("input.cfg", 0, 2, 1, &kind, &code);
  EXPECT_EQ(kind, kN64None);
  n64_input_get("input.cfg", 1, 10, 0, &kind, &code);
  EXPECT_EQ(kind, kN64AxisMinus);
  EXPECT_EQ(code, 3);
  char label[32];
  n64_binding_label(kind, code, label, sizeof label);
  EXPECT_STREQ(label, "R-Stick Up");
  n64_input_get("input.cfg", 0, 0, 0, &kind, &code);
  EXPECT_EQ(kind, kN64None);
  n64_input_get("input.cfg", 0, 1, 0, &kind, &code);
  EXPECT_EQ(code, SDL_SCANCODE_Z);  // the malformed lines were skipped
  n64_input_get("input.cfg", 0, 8, 0, &kind, &code);
  EXPECT_EQ(code, SDL_SCANCODE_Q);
  n64_input_get("input.cfg", 2, 0, 0, &kind, &code);
  EXPECT_EQ(kind, kN64None);
  EXPECT_EQ(code, -1);

  n64_input_set("input.cfg", 1, 9, 0, kN64AxisMinus, 5);
  const std::string text = read("input.cfg");
  EXPECT_EQ(text.find("# Brackenfold input bindings"), 0u);
  EXPECT_NE(text.find("#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\nkb.B.0=key:29\n"),
            std::string::npos);
  EXPECT_EQ(text.find("kb.A."), std::string::npos);
  EXPECT_NE(text.find("pad.R.0=axis-:5\n"), std::string::npos);
  n64_binding_label(kN64JoyButton, 7, label, sizeof label);
  EXPECT_STREQ(label, "Btn 7");
  n64_binding_label(0, 0, label, sizeof label);
  EXPECT_STREQ(label, "\xe2\x80\x94");
}

// NES keybinds.ini.

TEST_F(SiblingFilesTest, NesNewFileReadsBackAndEditsOneKeyAtATime) {
  nes_keybinds_load("keybinds.ini");
  const std::string text = read("keybinds.ini");
  EXPECT_NE(text.find("[player1]\na = Z\nb = X\nselect = \\\nstart = Return\n"), std::string::npos);
  EXPECT_NE(text.find("mouse = true\n"), std::string::npos);
  EXPECT_NE(text.find("[gamepad2]\na = a,b\n"), std::string::npos);
  nes_keybinds_unload();
  EXPECT_EQ(nes_keybind_get("keybinds.ini", 1, 6), SDL_SCANCODE_BACKSLASH);
  EXPECT_EQ(nes_camera_key_get("keybinds.ini", 6), SDL_SCANCODE_KP_PLUS);
  nes_keybinds_reset_player("keybinds.ini", 2);
  EXPECT_NE(read("keybinds.ini").find("[player3]\nup = None\n"), std::string::npos);
}

TEST_F(SiblingFilesTest, NesOlderFileGainsCameraKeysAndZapperWords) {
  write("keybinds.ini", "[Player1]\nup = W\n[zapper]\nmouse = YES\ncrosshair = on\n");
  nes_keybinds_load("keybinds.ini");
  int mouse = 0, crosshair = 1;
  nes_zapper_get("keybinds.ini", &mouse, &crosshair);
  EXPECT_EQ(mouse, 1);
  EXPECT_EQ(crosshair, 0);
  EXPECT_EQ(nes_keybind_get("keybinds.ini", 0, 0), SDL_SCANCODE_UP);  // [Player1] is not read
  EXPECT_NE(read("keybinds.ini").find("crosshair = on\n\n[camera]\nlook_up = Keypad 8\n"), std::string::npos);
  nes_keybind_set("keybinds.ini", 0, 0, SDL_SCANCODE_I);  // but it is the section edited
  EXPECT_EQ(read("keybinds.ini").find("[Player1]\nup = I\n"), 0u);
}

// Genesis settings.ini.

TEST_F(SiblingFilesTest, GenesisSectionsAreRewrittenInPlace) {
  write("settings.ini",
        "[video]\nscale = 2\n[input.p2]\nkey.Up = 4\npad.Up = axis:2:-\npad.Down = axis:3\npad.Left = key:5\n"
        "other = 1\n\n[input.p1\nkey.Up = 9\n[audio]\nx = 1\n");
  genesis_input_load("settings.ini");
  int32_t kind = 0, index = 0, direction = 0;
  genesis_pad_get("settings.ini", 1, 0, &kind, &index, &direction);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(direction, -1);
  char text[32];
  sdl_pad_binding_label(kind, index, direction, text);
  EXPECT_STREQ(text, "rightx-");
  EXPECT_EQ(genesis_pad_get("settings.ini", 1, 1, nullptr, nullptr, nullptr), 1);
  genesis_pad_get("settings.ini", 1, 2, &kind, nullptr, nullptr);
  EXPECT_EQ(kind, 0);
  // The header without its bracket was skipped, so player 2 read key.Up = 9.
  EXPECT_EQ(genesis_key_get("settings.ini", 1, 0), 9);

  genesis_key_set("settings.ini", 1, 1, SDL_SCANCODE_B);
  const std::string out = read("settings.ini");
  EXPECT_EQ(out.find("[video]\nscale = 2\n[input.p2]\nkey.Up = 9\npad.Up = axis:2:-\npad.Down = axis:3:+\n"
                     "pad.Left = none\nother = 1\nkey.Down = 5\n"),
            0u)
      << out;
  EXPECT_NE(out.find("pad.Mode = button:4\n\n[input.p1\n"), std::string::npos);
  EXPECT_NE(out.find("[audio]\nx = 1\n"), std::string::npos);
}

TEST_F(SiblingFilesTest, GenesisFirstChangeCreatesOnlyThePlayersSection) {
  genesis_key_set("settings.ini", 0, 0, SDL_SCANCODE_W);
  EXPECT_FALSE(read("settings.ini").empty());
  EXPECT_EQ(read("settings.ini").find("[input.p1]\nkey.Up = 26\nkey.Down = 81\n"), 0u);
}

// Game Boy runtime_prefs.ini.

TEST_F(SiblingFilesTest, GbcDuplicatesSettleTowardsTheUsersBinding) {
  write("runtime_prefs.ini",
        "volume=3\nkeyboard.a.0=key:82\nkeyboard.start.0=key:26\nkeyboard.select.0=key:26\nkeyboard.b.0=Z\n"
        "keyboard.right.1=key:99999999999999999999\n[video]\nscale=2\n");
  gbc_prefs_load("runtime_prefs.ini");
  EXPECT_EQ(gbc_key_get("runtime_prefs.ini", 4, 0), SDL_SCANCODE_UP);
  EXPECT_EQ(gbc_key_get("runtime_prefs.ini", 0, 0), 0);
  EXPECT_EQ(gbc_key_get("runtime_prefs.ini", 6, 0), SDL_SCANCODE_W);
  EXPECT_EQ(gbc_key_get("runtime_prefs.ini", 7, 0), 0);
  EXPECT_EQ(gbc_key_get("runtime_prefs.ini", 0, 1), 0);
  EXPECT_EQ(gbc_key_get("runtime_prefs.ini", 5, 0), SDL_SCANCODE_X);  // "Z" keeps the previous code
  EXPECT_EQ(gbc_key_get("runtime_prefs.ini", 3, 1), 0);               // an oversized number unbinds

  gbc_key_set("runtime_prefs.ini", 4, 1, 513);  // a mouse button is no key
  EXPECT_EQ(read("runtime_prefs.ini").find("keyboard.a.0=key:82\nkeyboard.start.0=key:26"), 9u);
  gbc_key_set("runtime_prefs.ini", 1, 1, SDL_SCANCODE_UP);
  EXPECT_EQ(gbc_key_get("runtime_prefs.ini", 4, 0), 0);
  const std::string out = read("runtime_prefs.ini");
  EXPECT_EQ(out.find("volume=3\nkeyboard.a.0=none\n"), 0u);
  EXPECT_NE(out.find("[video]\nscale=2\nkeyboard.up.0=none\n"), std::string::npos);
  EXPECT_NE(out.find("keyboard.down.1=key:82\n"), std::string::npos);
}

}  // namespace
