// Hands the mods view to the launcher's main window.
#include "launcher/extras/mod_pages.h"
#include "launcher/shell/panels.h"

namespace {

void mods_view(LauncherModel* model, const LauncherTheme& theme, float) { draw_mods_view(model, theme); }

}  // namespace

void register_mod_pages() { launcher_register_view(kViewMods, mods_view); }
