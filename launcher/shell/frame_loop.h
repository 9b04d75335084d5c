// The launcher's frame loop: Dear ImGui on the platform's renderer, the
// launcher's pictures and fonts, input, the main window (or, while a
// background job runs, only the setup modal with its progress), the debug
// script and presentation. Returns the model's exit action.
#pragma once

#include "launcher/shell/model.h"
#include "launcher/shell/platform.h"
#include "launcher/shell/theme.h"

int backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme& theme);

// Frame statistics of the last backend_run, for the benchmark and logs.
struct LauncherFrameStats {
  double first_frame_ms;  // from backend_run's start to the first present
  int frames;
};
const LauncherFrameStats& launcher_frame_stats();
