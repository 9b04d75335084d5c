// The launcher's frame loop: Dear ImGui on the platform's renderer, the
// launcher's pictures and fonts, input, the main window (or, while a
// background job runs, only the setup modal with its progress), the debug
// script and presentation. Returns the model's exit action.
#pragma once

#include <cstdint>

#include <SDL.h>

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

// The assist page's shortcut capture: while `id` is not 0 the frame loop
// turns the next raw key, mouse button or (with `wheel`) wheel turn into
// `text` ("key:<scancode>", "mouse:<button>", "wheel:up", "wheel:down")
// instead of passing it on; Escape cancels (everything cleared).
struct ShortcutCapture {
  uint32_t id;
  int32_t index;
  bool wheel;
  char text[32];
};
ShortcutCapture& shortcut_capture();
// True when the event was taken by an active capture.
bool shortcut_capture_event(const SDL_Event& event);
