// The NES sibling's own "keybinds.ini": keyboard keys of four players, the
// Zapper light-gun options and the keys of the optional 3D camera. Each
// change is a single-key edit of the file.
#pragma once

#include <cstdint>

struct LauncherModel;

void nes_keybinds_load(const char* path);
void nes_keybinds_read(const char* path);
int32_t nes_keybind_get(const char* path, int player, int button);
void nes_keybind_set(const char* path, int player, int button, int32_t code);
void nes_keybinds_reset_player(const char* path, int player);
void nes_zapper_get(const char* path, int* mouse, int* crosshair);
void nes_zapper_set(const char* path, int mouse, int crosshair);
int32_t nes_camera_key_get(const char* path, int key);
void nes_camera_key_set(const char* path, int key, int32_t code);
void nes_camera_keys_reset(const char* path);
void nes_refresh_camera_labels(LauncherModel* model);
int32_t nes_parse_key_name(const char* name);
// Forgets the table, so that the next call reads the file again.
void nes_keybinds_unload();
