// The dashboard's "save" panel: the battery-save row (and a game's password
// row) for cartridge consoles, the memory-card slots of disc consoles, and
// the Transfer Pak cells of the consoles with accessory paks.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_saves_panel(LauncherModel* model, const LauncherTheme& theme);
void draw_save_row(LauncherModel* model, const LauncherTheme& theme);
void draw_memcard_slot(LauncherModel* model, const LauncherTheme& theme, int slot);
void draw_tpak_panel(LauncherModel* model, const LauncherTheme& theme);
void draw_pak_slot(LauncherModel* model, const LauncherTheme& theme, int port, float width);
void pak_body_transfer(LauncherModel* model, const LauncherTheme& theme, int port);

// Hands the "save" and "tpak" panels to the launcher's panel table and the
// pak cell drawer to the controller pages below this layer.
void register_extras_panels();

// The dashboard sets this around the saves panel when the cells may fill
// the height left.
void set_saves_fill_height(bool fill);
