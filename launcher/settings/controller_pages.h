// The controller pages: the dashboard's "controller" panel with its player
// tabs and input box, the configuration page of one player (source, dead
// zone, pak, mouse, motion, bindings, zapper, shortcuts), and the host's
// shortcut table in its stand-alone and embedded forms.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_controller_panel(LauncherModel* model, const LauncherTheme& theme);
void draw_player_input(LauncherModel* model, const LauncherTheme& theme, int player, float width);
void draw_input_source_items(LauncherModel* model, int player);
void draw_pak_kind_combo(LauncherModel* model, int port, float width);

void panel_controller_config(LauncherModel* model, const LauncherTheme& theme);
void draw_controller_config(LauncherModel* model, const LauncherTheme& theme);
// Ends a running Auto Map sequence (Escape, the Cancel button).
void auto_map_cancel();

void draw_assist_controls(LauncherModel* model, const LauncherTheme& theme);
void draw_shortcut_chord_hint(LauncherModel* model, const LauncherTheme& theme);

// The pak cell drawer of the dashboard's player box, which the accessory
// pages of a higher layer supply.
using PakSlotDrawer = void (*)(LauncherModel* model, const LauncherTheme& theme, int port, float width);
void set_pak_slot_drawer(PakSlotDrawer drawer);
