// The PS1 sibling's own "keybinds.ini": a primary and an alternate key for
// each of the 24 DualShock inputs of up to five players, and the PS1 host
// shortcut keys kept in [KeyMap] of "config.ini".
#pragma once

#include <cstdint>

struct LauncherModel;

constexpr int kPsxKeyPlayers = 5;
constexpr int kPsxKeyActions = 24;

void psx_keybinds_load(const char* path);
int32_t psx_keybind_get_slot(const char* path, int player, int action, int slot);
int32_t psx_keybind_get(const char* path, int player, int action);
void psx_keybind_set_slot(const char* path, int player, int action, int slot, int32_t code);
void psx_keybind_set(const char* path, int player, int action, int32_t code);
bool psx_keybinds_save(const char* path);
void psx_keybinds_reset_player(const char* path, int player);
bool psx_keybinds_write(const char* path);
int32_t psx_parse_key_name(const char* name);
void psx_save_host_shortcut_key(LauncherModel* model, int shortcut, int32_t code);
// Forgets the table, so that the next call reads the file again.
void psx_keybinds_unload();
