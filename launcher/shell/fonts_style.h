// The launcher's font atlas and Dear ImGui style, built from the theme for
// the current UI scale.
#pragma once

#include "launcher/shell/imgui_compat.h"
#include "launcher/shell/theme.h"

// Rebuilds the atlas (main font with the Japanese and symbol fonts merged
// in, the colour-emoji glyphs as custom glyphs) and applies the theme to the
// style. Missing font files are skipped; without a main font ImGui's own is
// used. When `recreate_texture` is set the renderer's font texture is made
// anew (a renderer back-end must be running).
void rebuild_fonts_and_style(const LauncherTheme& theme, float ui_scale, const char* main_font,
                             const char* japanese_font, const char* symbol_font, const char* emoji_font,
                             bool recreate_texture = true);

// Applies the theme to a style (starting from the dark preset).
void apply_launcher_style(const LauncherTheme& theme, ImGuiStyle& style);
