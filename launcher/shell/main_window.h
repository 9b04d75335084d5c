// The launcher's whole interface for one frame: backdrop, header with the
// view buttons, the current view's body, the footer with PLAY, and the
// confirmation modals the model's flags ask for.
#pragma once

#include "launcher/shell/gamepads.h"
#include "launcher/shell/imgui_compat.h"
#include "launcher/shell/model.h"
#include "launcher/shell/textures.h"
#include "launcher/shell/theme.h"

// The pictures and the gamepad list the running frame loop keeps for the
// pages; empty outside the loop.
struct LauncherFrameAssets {
  LauncherTexture cover_placeholder, pad, pad_analog, pad_digital, brand, wordmark;
  LauncherTexture cart[5], tpak_empty, verdict[4], memcard;
  GamepadInfo gamepads[8];
  int gamepad_count;
  bool pad_nav_seen;
};
LauncherFrameAssets& launcher_frame_assets();

void draw_main_window(LauncherModel* model, const LauncherTheme& theme, float window_width);
void draw_window_backdrop(ImVec2 position, ImVec2 size);
void draw_footer(LauncherModel* model, const LauncherTheme& theme);
void draw_main_window_modals(LauncherModel* model, const LauncherTheme& theme);
// 1 when PLAY may proceed; else 0 with the reason in mod_message.
int play_ready(LauncherModel* model);

// The PLAY button's tooltip while it is disabled; null when the content's
// identification detail is shown instead.
const char* play_disabled_reason(const LauncherModel* model, char* buffer, size_t capacity);
