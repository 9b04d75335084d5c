// Colour emoji in the netplay pages' texts: every emoji sequence of a name,
// lobby name or chat line is rewritten to the private-use code point under
// which the launcher's glyph cache installs its bitmap in the font atlas; the
// inverse copy turns those code points back into the sequences before a text
// leaves the launcher. Two-letter country codes are drawn as flags.
#pragma once

#include <cstddef>

struct LauncherTheme;

// New sequences rendered per frame; the rest wait for later frames, so that
// a flood of remote text cannot stall a frame or rebuild the atlas for each.
constexpr int kEmojiRastersPerFrame = 8;

// Rewrites text into out (out_size bytes, at least 1); returns the address
// of the terminating NUL. A code point is only written whole.
char* map_emoji_text(const char* text, char* out, size_t out_size);

// Copies source into a 1,024-byte destination (whole characters only),
// turning each emoji code point back into its sequence.
void utf8_copy_bounded(const char* source, char destination[1024]);

// Draws a two-letter country code as a flag, or "[XX]"; stays on the line.
void draw_country_flag(const LauncherTheme& theme, const char* code);
