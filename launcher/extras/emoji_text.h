// Colour emoji in launcher texts: every emoji sequence of a name, lobby name
// or chat line is rewritten to one private-use code point U+F0000 + n, under
// which the font builder installs the sequence's bitmap as a glyph; the
// inverse copy turns those code points back into the sequences before a text
// leaves the launcher. Two-letter country codes are drawn as flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct LauncherTheme;

constexpr uint32_t kEmojiFirstCodePoint = 0xF0000;
constexpr int kEmojiMaxEntries = 1024;
constexpr uint64_t kEmojiPixelBudget = 0x7FFFFF;
// New sequences rasterised per frame; the rest wait for later frames, so
// that a flood of remote text cannot stall one frame.
constexpr int kEmojiRastersPerFrame = 8;

struct EmojiGlyph {
  std::string sequence;
  uint32_t code_point = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // RGBA, rows top to bottom
  bool rasterised = false;
  int32_t atlas_rect = -1;
};

struct EmojiGlyphCache {
  std::vector<EmojiGlyph> entries;
  std::unordered_map<std::string, int> index;
  int32_t pixel_size = 0;  // 0 until the first font build
  uint64_t pixel_bytes = 0;
  bool rebuild_pending = false;
  int frame = -1;  // frame whose raster budget is counted
  int rasters_this_frame = 0;
};

EmojiGlyphCache& emoji_glyph_cache();

// The finding and rasterising of sequences that the cache relies on.
struct EmojiRasterizer {
  // Next sequence at or after `from`: 1 with its start and length.
  int (*split_runs)(const char* text, size_t length, size_t from, size_t* start, size_t* run_length);
  // RGBA bitmap of one sequence at a pixel size; non-zero on success.
  int (*render)(const char* bytes, size_t length, int pixel_size, int32_t* width, int32_t* height,
                std::vector<uint8_t>& pixels);
  bool (*flag_sheet_has)(char first, char second);
  const char* (*backend_name)();  // "none" when colour emoji cannot be drawn
};
// Null restores the built-in finder without a rasteriser.
void set_emoji_rasterizer(const EmojiRasterizer* rasterizer);

// Finds colour-emoji sequences (pictographs with variation selectors,
// skin tones, keycaps, tag sequences, regional-indicator pairs, sequences
// joined by U+200D).
int find_emoji_run(const char* text, size_t length, size_t from, size_t* start, size_t* run_length);

// Rewrites text into out (out_size bytes, at least 1); returns the address
// of the terminating NUL.
char* map_emoji_text(const char* text, char* out, size_t out_size);

// Copies source into a 1,024-byte destination (whole characters only),
// turning each emoji code point back into its sequence.
void utf8_copy_bounded(const char* source, char destination[1024]);

// Draws a two-letter country code as a flag, or "[XX]"; stays on the line.
void draw_country_flag(const LauncherTheme& theme, const char* code);
