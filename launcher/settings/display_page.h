// The settings page's "DISPLAY" section: the rows of settings_rows.h drawn
// with the model's accessors, and its shader row.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void panel_video(LauncherModel* model, const LauncherTheme& theme);
void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);
void draw_shader_row(LauncherModel* model, const LauncherTheme& theme);
// True when it drew the locked VSync row of a mod that forces VSync off.
bool draw_vsync_override_row(LauncherModel* model, const LauncherTheme& theme);
