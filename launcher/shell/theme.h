// The launcher's look in one small record: seventeen colour slots and a
// handful of metrics, one theme per console family.
#pragma once

#include <cstdint>

struct LauncherColor {
  float r, g, b, a;
};

constexpr int kThemeColorSlots = 17;

struct LauncherTheme {
  LauncherColor colors[kThemeColorSlots];
  float spacing_small;
  float spacing;
  float panel_gap;
  float window_padding;
  float control_rounding;
  float window_rounding;
  float font_size;
  float focus_ring_width;
  int32_t backdrop_scanlines;
};

// The theme for a host's console code; null or unknown codes get the default.
LauncherTheme launcher_theme_for_code(const char* platform_code);
