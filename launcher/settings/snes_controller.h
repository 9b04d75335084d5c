// The SNES sibling's controller settings in "config.ini": one mapping list
// per player in [GamepadMap] and one profile section [Controller.<GUID>]
// per remembered controller.
#pragma once

#include <cstddef>

struct LauncherModel;

constexpr int kSnesMapButtons = 12;
using SnesGamepadMap = char[kSnesMapButtons][48];

void snes_read_gamepad_map(int player_index, SnesGamepadMap& list);
void snes_write_gamepad_map(int player_index, const SnesGamepadMap& list);
void snes_reset_gamepad_map(int player_index);
void snes_button_label(const char* name, char* text);
int snes_read_controller_value(const char* guid, const char* key, char* value, size_t size);

void snes_save_controller_profile(LauncherModel* model, int player);
void snes_rename_controller(LauncherModel* model, int player, const char* name);
void snes_forget_controller_profile(LauncherModel* model, int player);
void snes_load_controller_profile(LauncherModel* model, int player);
int snes_controller_profile_exists(LauncherModel* model, int player);
void snes_set_gamepad_button(LauncherModel* model, int player_index, int row, int kind, int index, int direction);
int snes_row_position(int row);
