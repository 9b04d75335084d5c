// Drawing helpers every launcher page shares, so that the pages have one look:
// row labels with help tooltips, section headers, the big glowing button,
// fitted texts, transparent regions, fitted images and asset paths. They draw
// into the current Dear ImGui window with colours of the active theme.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "launcher/shell/images.h"
#include "launcher/shell/imgui_compat.h"
#include "launcher/shell/theme.h"

// The running frame loop's theme; null outside the loop (the helpers then use
// the default theme).
extern const LauncherTheme* active_theme;
const LauncherTheme& current_theme();
ImVec4 theme_color(const LauncherTheme& theme, int slot);

// The one lookup every user-visible label passes through; "" for null.
const char* ui_text(const char* text);
// The help text a settings-row label shows on hover, or null.
const char* setting_label_help(const char* label);

void draw_setting_label(const char* label, const LauncherTheme& theme, float control_width);
void draw_secondary_text(const char* label, const LauncherTheme& theme);
void draw_section_header(const char* text);
bool draw_big_button(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow);

// Begins a child region with a transparent background; the caller always calls
// end_panel_region afterwards, whatever this returned. With kRegionAutoHeight
// the region is as high as its contents were last frame (the packaged ImGui
// has no auto-resizing child regions).
enum LauncherRegionFlags : int { kRegionNone = 0, kRegionAutoHeight = 1, kRegionBorder = 2 };
bool begin_panel_region(const char* name, ImVec2 size, int region_flags, ImGuiWindowFlags window_flags);
void end_panel_region();

// A centred auto-sized modal opened while its flag is set (`width` > 0 fixes
// its width when it appears); true when its body is drawn, and the caller
// then calls end_modal, which closes it once the flag is clear.
bool begin_modal(const char* name, bool flag, float width = 0);
void end_modal(bool flag);

// The texture scaled to fit the box, or empty space of the box's size.
void draw_image_fit(const LauncherTexture& texture, int width, int height, float box_width, float box_height);

// Text fitting. The measure is the current font's width of a text; the cuts
// fall on UTF-8 character boundaries, so the result is always valid UTF-8.
using TextWidthFn = float (*)(const char* begin, const char* end);
float imgui_text_width(const char* begin, const char* end);
// Keeps the end of a text that is too wide, prefixed with "…".
void fit_text_left_ellipsis(const char* text, float width, char* out, size_t capacity,
                            TextWidthFn measure = imgui_text_width);
// Keeps the start of a text that is too wide, followed by "...".
std::string fit_string_ellipsis(const std::string& text, float width, TextWidthFn measure = imgui_text_width);

// Length of the longest prefix of at most `limit` bytes that ends on a UTF-8
// character boundary.
size_t utf8_prefix_length(const char* text, size_t length, size_t limit);

// The path of a file beside the executable; absolute names come back with
// their backslashes turned into slashes.
std::string asset_path(const char* name);
std::string path_to_utf8(const std::filesystem::path& path);
