// Colour emoji and country flags for texts the launcher draws: UTF-8 and
// emoji-sequence segmentation, the rasteriser back-end (this build has the
// "none" back-end: no system colour-emoji renderer), the project's flag
// sheet, and the glyph cache whose bitmaps the font atlas carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct EmojiBitmap {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* pixels = nullptr;  // RGBA, straight alpha, rows from the top
};

size_t utf8_decode_one(const char* bytes, size_t available, uint32_t* code_point);
size_t emoji_sequence_length(const char* bytes, size_t available);
int split_emoji_runs(const char* text, size_t length, size_t start, size_t* run_start, size_t* run_length);

bool emoji_backend_available();
const char* emoji_backend_name();
bool emoji_render(const char* text, size_t length, int pixel_height, EmojiBitmap* out);
void emoji_bitmap_free(EmojiBitmap* bitmap);

bool flag_sheet_load(const char* path);
bool flag_sheet_loaded();
bool flag_sheet_has(char a, char b);
bool regional_flag_letters(const char* bytes, size_t length, char* a, char* b);
bool flag_sheet_render(char a, char b, int pixel_height, EmojiBitmap* out);

// The glyph cache. An entry's glyph is drawn as its code point in the
// atlas; interning a new sequence raises the rebuild request.
struct EmojiGlyph {
  std::string text;
  uint32_t code_point = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool ready = false;
  int custom_rect = -1;
};
constexpr size_t kEmojiMaxEntries = 1024;
constexpr size_t kEmojiMaxPixelBytes = 8u << 20;

// The code point standing for the sequence (rendering it at `pixel_height`
// when new), or 0 when the cache is full or the sequence renders nothing.
uint32_t emoji_glyph_intern(const char* text, size_t length, int pixel_height);
std::vector<EmojiGlyph>& emoji_glyphs();
bool emoji_rebuild_requested();
void emoji_clear_rebuild_request();
int emoji_rendered_size();
// Renders every entry again at `px` (the font size changed).
void emoji_render_all(int px);
