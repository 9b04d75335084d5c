// Arming, storing and ending binding captures, the "Map All Bindings"
// sequence, the pad-code encoding and the fixed hotkey and button names.
#pragma once

#include <cstdint>

struct LauncherModel;

constexpr int kLauncherHotkeys = 20;
constexpr int kLauncherAssistKeys = 12;
// Pad codes of the chord shortcut start here; the buttons' bits are added.
constexpr int32_t kChordPadBase = 1000;

int lm_capture_key(LauncherModel* model, int button);
int lm_capture_key_slot(LauncherModel* model, int button, int slot);
int lm_capture_pad(LauncherModel* model, int button);
void lm_capture_shortcut(LauncherModel* model, int shortcut, int from_pad);
void lm_store_captured_key(LauncherModel* model, int32_t code);
void lm_store_captured_pad(LauncherModel* model, int32_t code);
void lm_end_capture(LauncherModel* model);
void lm_map_all_bindings(LauncherModel* model);
void lm_map_all_next(LauncherModel* model);
void lm_capture_hotkey(LauncherModel* model, int index);
void lm_end_hotkey_capture(LauncherModel* model);
void lm_capture_assist_key(LauncherModel* model, int index);
void lm_clear_capture_wait(LauncherModel* model);
int32_t lm_encode_pad_button(const LauncherModel* model, int shortcut, int button);
void lm_reset_player_bindings(LauncherModel* model, int player);
void lm_reset_shortcuts(LauncherModel* model);

const char* hotkey_name(int index);
const char* button_name(int index);
