// The launcher's one entry: opens the window, builds the model from the
// host's descriptor and previous settings, runs the frame loop and hands
// the player's settings and chosen content back. Also answers a netplay
// launch record without opening a window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/shell/host_descriptor.h"
#include "launcher/shell/launch_settings.h"

// 0 play (out_path holds the content), 1 closed, 2 no window could be
// opened, 3 relaunch after a build, 4 closed for a handoff.
int32_t run_window(const char* title, LauncherLaunchSettings* settings, const LauncherHostDescriptor* descriptor,
                   void* reserved, const char* game_path, char* out_path, size_t out_path_capacity);

// "launcher-window.ini" beside the descriptor's config_path ("" for none).
bool launcher_window_ini_path(const char* config_path, char* out, size_t capacity);
// Logical size from the file; 1100 x 880 when missing or invalid.
void launcher_window_size_read(const char* path, int* width, int* height);
void launcher_window_size_write(const char* path, int width, int height);
// A decimal number 200..16384 followed only by blanks; else 0.
int parse_logical_size(const char* text);

void launcher_set_host_owns_sdl(int host_owns);
