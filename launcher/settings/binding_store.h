// Loading and storing input bindings for the console of the launcher's
// platform profile: every change goes to that console's file at once, and
// the model's binding texts follow the files. The handheld ("gba") uses the
// keyboard file beside the host's keybinds path, the pad-binding store
// "input.ini" beside it for player 1 and the hotkeys of "config.ini".
#pragma once

#include <cstdint>

struct LauncherModel;

// Remembers the host's paths (null or empty: the files in the current
// folder), loads the console's files, refreshes every text and loads the
// hotkeys.
void load_input_bindings(LauncherModel* model, const char* config_path, const char* input_path);
const char* input_bindings_config_path();
const char* input_bindings_input_path();
// The input path, or `fallback` when none was given.
const char* input_bindings_input_path_or(const char* fallback);
// The pad-binding store file of a platform code, built beside the input path.
void input_bindings_store_file(const char* code, char* out, int size);

void refresh_all_binding_texts(LauncherModel* model);
void refresh_player_binding_texts(LauncherModel* model, int player);
void set_key_binding(LauncherModel* model, int player, int button, int32_t code);
void set_key_binding_slot(LauncherModel* model, int player, int button, int slot, int32_t code);
void set_n64_binding(LauncherModel* model, int player, int button, int slot, int field_kind, int32_t value);
void set_pad_binding(LauncherModel* model, int player, int button, int kind, int index, int direction);
void set_gba_pad_binding(LauncherModel* model, int player, int button, int slot, int kind, int index, int direction);
void reset_player_bindings(LauncherModel* model, int player);
void save_nes_zapper_setting(int mouse, int crosshair);
void set_nes_camera_key(LauncherModel* model, int camera_key, int32_t code);
void reset_nes_camera_keys(LauncherModel* model);
