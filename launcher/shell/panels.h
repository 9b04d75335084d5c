// The launcher's pages are built from panels: rows of one static table that
// name a panel, its page and column, an optional visibility test and its
// drawer. The drawers of panels and views that live in higher launcher
// folders (the game panel, the settings pages, the mod and netplay pages) are
// registered here by the start-up glue, so that the shell never includes
// those folders. A panel or view without a registered drawer draws nothing.
#pragma once

#include <cstdint>

#include "launcher/shell/model.h"
#include "launcher/shell/theme.h"

using LauncherPanelDrawFn = void (*)(LauncherModel* model, const LauncherTheme& theme);
using LauncherPanelVisibleFn = int (*)(const LauncherModel* model);
// A whole page's body (views 2 and up); `window_width` is the window's logical width.
using LauncherViewDrawFn = void (*)(LauncherModel* model, const LauncherTheme& theme, float window_width);

struct LauncherPanel {
  const char* id;  // null ends the table
  int32_t page;    // 0 dashboard, 1 settings page, 2 controller page
  int32_t column;  // 0 left or main, 1 right, 2 full width below
  LauncherPanelVisibleFn visible;  // null: always visible
  LauncherPanelDrawFn draw;
};

// Registration, filled once before the window opens. An id not in the panel
// table is refused (false); registering again replaces the drawer; null
// removes it.
bool launcher_register_panel(const char* id, LauncherPanelDrawFn draw);
LauncherPanelDrawFn launcher_panel_drawer(const char* id);
bool launcher_register_view(int32_t view, LauncherViewDrawFn draw);
LauncherViewDrawFn launcher_view_drawer(int32_t view);
// Forgets every registration (tests).
void launcher_clear_registrations();

const LauncherPanel* launcher_panel_table();
const LauncherPanel* panel_row_by_id(const char* id);
int panel_row_visible(const LauncherPanel* row, const LauncherModel* model);
const LauncherPanel* find_launcher_panel(const char* const* id_list, const char* name, const LauncherModel* model);

int panel_save_visible(const LauncherModel* model);
int panel_solar_visible(const LauncherModel* model);
int panel_identity_visible(const LauncherModel* model);
int panel_tpak_visible(const LauncherModel* model);

// Layout state the page layouts publish for the panels.
struct LauncherPanelLayout {
  float body_height = 0;
  bool game_fills_column = false;  // the dashboard has no save panel
  bool saves_compact = false;      // save panel drawn under the controller area
  bool settings_two_columns = false;
};
LauncherPanelLayout& panel_layout();

// View 0's and view 1's bodies.
void draw_dashboard(LauncherModel* model, const LauncherTheme& theme, float window_width);
void draw_settings_page(LauncherModel* model, const LauncherTheme& theme);

// The logical width from which the dashboard uses two columns.
constexpr float kDashboardColumnsFrom = 820.0f;
