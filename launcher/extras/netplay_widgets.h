// Small drawing helpers of the netplay pages: theme-coloured text, the large
// choice card, the read-only address box and the display-size combo. The
// launcher's shared widgets come with them.
#pragma once

#include <imgui.h>

#include "launcher/shell/theme.h"
#include "launcher/shell/widgets.h"

struct LauncherModel;

void text_in_colour(const LauncherTheme& theme, int slot, const char* format, ...) IM_FMTARGS(3);
void wrapped_in_colour(const LauncherTheme& theme, int slot, float wrap_width, const char* text);

// True on the frame the card was clicked. The card is width x 150.
bool draw_choice_card(const LauncherTheme& theme, const char* id, const char* title, const char* description,
                      float width, bool emphasised, bool enabled = true);
// A read-only one-line field whose text can be selected and copied; the
// caller sets the width first.
void draw_readonly_text_box(const char* id, char* text, size_t size, const LauncherTheme& theme);

// "Your display" when the host lists at least two netplay display sizes.
void draw_netplay_display_combo(LauncherModel* model);

// A child region with a transparent background; always pair with
// end_netplay_region.
bool begin_netplay_region(const char* id, ImVec2 size);
void end_panel_region();
