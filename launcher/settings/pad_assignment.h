// Giving gamepad players a connected controller, keeping the model's
// controller names and seat pads in step with what is plugged in, and the
// controllers the PS1 and N64 consoles remember in their pad-binding stores.
// The handheld's profile uses none of it.
#pragma once

#include <cstddef>

#include "launcher/shell/gamepads.h"

struct LauncherModel;

void psx_sync_connected_pads(LauncherModel* model, const GamepadInfo* list, int count);
void snes_assign_connected_pads(LauncherModel* model, const GamepadInfo* list, int count);
void psx_assign_pads_on_launch(LauncherModel* model, const GamepadInfo* list, int count);
void psx_refresh_pad_names(LauncherModel* model);
void psx_load_pad_settings(LauncherModel* model, int player_index);
void psx_store_pad_info(LauncherModel* model, int player);
// The GBA player's controller dead zone in input.ini, and back.
void gba_store_pad_deadzone(LauncherModel* model, int player_index);
void gba_load_pad_deadzone(LauncherModel* model, int player_index);
void n64_store_pad_info(LauncherModel* model, int player);
void psx_rename_pad(LauncherModel* model, int player, const char* name);
void n64_rename_pad(LauncherModel* model, int player, const char* name);
void psx_forget_pad(LauncherModel* model, int player);
void n64_forget_pad(LauncherModel* model, int player);
void psx_save_key_file(LauncherModel* model, int player);
int psx_remembered_pad_count();
int psx_remembered_pad_at(int n, char* guid, int guid_size, char* name, int name_size);
int psx_pad_name_is_custom(const char* guid);
// "Controller", "Controller <guid>" or "Controller …<last 8 of the guid>".
void pad_fallback_name(const char* guid, char* out, size_t size);
