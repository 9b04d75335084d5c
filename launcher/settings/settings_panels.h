// The smaller panels of the settings page and the dashboard: SYSTEM (the
// BIOS), HOTKEYS, SOLAR SENSOR, INPUT (console-wide switches) and ONLINE
// (the identity name).
#pragma once

struct LauncherModel;
struct LauncherTheme;

void panel_system(LauncherModel* model, const LauncherTheme& theme);
void draw_system_panel(LauncherModel* model, const LauncherTheme& theme);
void draw_hotkeys_panel(LauncherModel* model, const LauncherTheme& theme);
void draw_solar_panel(LauncherModel* model, const LauncherTheme& theme);
void draw_input_panel(LauncherModel* model, const LauncherTheme& theme);
void draw_identity_panel(LauncherModel* model, const LauncherTheme& theme);

// Hands the settings, controller and dashboard panels of this folder to the
// launcher's panel table, and the shortcut table to the assist view.
void register_settings_panels();
