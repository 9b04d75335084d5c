// The guided first start of hosts that build their game from the player's
// files ("First-run setup": toolchain and content pages), and the "Setup
// progress" modal shown while any background job runs.
#pragma once

#include <string>

#include "launcher/shell/model.h"
#include "launcher/shell/theme.h"

void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_setup_progress(LauncherModel* model, const LauncherTheme& theme);

// The console family of a platform label: 1 PlayStation, 2 GBA, 3 SNES, 0 other.
int setup_console_family(const char* platform_label);

// The longest start of `status` that, followed by "…", fits `lines` lines of
// `width` (found by bisection, cut on a UTF-8 character boundary); the
// whole text when it fits. `fits` measures a candidate.
std::string fit_status_lines(const std::string& status, bool (*fits)(const std::string& text, float width),
                             float width);
