// The game's hotkeys in the section [KeyMap] of "config.ini": loaded into
// the model's hotkey texts at launcher start and written back one chord at a
// time when a hotkey is captured. The game's host window reads the same
// section.
#pragma once

#include <cstdint>

struct LauncherModel;

constexpr int kHotkeyMapCount = 20;

// The [KeyMap] key of hotkey 0..19 ("Fullscreen" ... "QuickLoad"), null
// outside.
const char* hotkey_map_key(int index);
const char* hotkey_map_default(int index);

// Fills the model's hotkey texts from the defaults and then the file at
// `config_path` ("config.ini" when null or empty).
void hotkey_map_load(LauncherModel* model, const char* config_path);
// Writes the chord of a captured key (SDL keycode and modifier state; 0
// clears) for hotkey `index` and shows it in the model.
void save_hotkey(LauncherModel* model, int index, int32_t keycode, uint16_t modifiers);
// The chord text of a keycode with its modifiers ("Ctrl+Alt+Return"), or
// "None".
void hotkey_chord_text(int32_t keycode, uint16_t modifiers, char* out, int size);
