// The dashboard's game panel: the chosen content's cover, verdict and file
// rows, the browse buttons, the BIOS hint, the last content message and the
// MSU-1 offer. Also the content folder's pages as the main window reaches
// them (setup modal, built-in browser, ROM patch row).
#pragma once

#include "launcher/shell/model.h"
#include "launcher/shell/theme.h"

void panel_game(LauncherModel* model, const LauncherTheme& theme);
void draw_game_panel(LauncherModel* model, const LauncherTheme& theme, bool fill);
void draw_verdict_mark(bool ok, const LauncherTheme& theme);
void draw_meta_row(const char* label, const char* value, const LauncherTheme& theme, bool show_mark, bool ok);

// Asks for a content file (desktop dialog first, built-in browser when none
// runs); a chosen file is identified.
void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int count,
                        const char* description, bool inline_in_setup);

// The ROM patch row of the mods view.
void draw_rom_patch(LauncherModel* model, const LauncherTheme& theme);

// Registers the game panel and the content pages with the main window.
void register_content_pages();
