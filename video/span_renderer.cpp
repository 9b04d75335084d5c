#include "video/span_renderer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>
#include <tmmintrin.h>
#endif

#include "video/affine_texels.h"
#include "video/color_effects.h"
#include "video/palette_words.h"
#include "video/render_state.h"
#include "video/sprite_lists.h"
#include "video/text_tiles.h"

namespace gba {

using namespace sprite_geometry;

namespace {

constexpr uint32_t kMaxWidth = 1280;

constexpr uint32_t kBackdropWordKey = 1022;

// The two-deep rule for one column: the lower key wins; the loser may become
// the second.
inline void insert_word(uint32_t& top, uint32_t& second, uint32_t v) {
  const uint32_t t = top;
  top = v < t ? v : t;
  const uint32_t loser = v < t ? t : v;
  second = loser < second ? loser : second;
}

#if defined(__x86_64__) || defined(__i386__)
// Vector instructions beyond SSE2 that some paths use, asked once.
const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
const bool kHasSse41 = __builtin_cpu_supports("sse4.1");

// Columns::insert for n columns with SSE4.1's unsigned minimum and maximum.
[[gnu::target("sse4.1")]] void insert_run_sse41(uint32_t* top, uint32_t* second, const uint32_t* words,
                                                uint32_t n) {
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i* tp = reinterpret_cast<__m128i*>(top + i);
    __m128i* sp = reinterpret_cast<__m128i*>(second + i);
    const __m128i t = _mm_loadu_si128(tp);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
    _mm_storeu_si128(tp, _mm_min_epu32(t, v));
    _mm_storeu_si128(sp, _mm_min_epu32(_mm_loadu_si128(sp), _mm_max_epu32(t, v)));
  }
  for (; i < n; ++i) insert_word(top[i], second[i], words[i]);
}
#endif

struct Columns {
  uint32_t top[kMaxWidth];
  uint32_t second[kMaxWidth];

  void insert(uint32_t c, uint32_t v) { insert_word(top[c], second[c], v); }

  // insert for columns c0 .. c0 + n - 1, four at a time where the target
  // has SSE2 (no unsigned compare there: both sides are biased to signed).
  void insert_run(uint32_t c0, const uint32_t* words, uint32_t n) {
#if defined(__x86_64__) || defined(__i386__)
    if (kHasSse41) {
      insert_run_sse41(top + c0, second + c0, words, n);
      return;
    }
#endif
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi32(int32_t(0x80000000u));
    const auto select = [](__m128i mask, __m128i a, __m128i b) {
      return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };
    for (; i + 4 <= n; i += 4) {
      __m128i* tp = reinterpret_cast<__m128i*>(top + c0 + i);
      __m128i* sp = reinterpret_cast<__m128i*>(second + c0 + i);
      const __m128i t = _mm_loadu_si128(tp);
      const __m128i s = _mm_loadu_si128(sp);
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
      const __m128i v_wins = _mm_cmpgt_epi32(_mm_xor_si128(t, bias), _mm_xor_si128(v, bias));
      const __m128i loser = select(v_wins, t, v);
      const __m128i loser_second = _mm_cmpgt_epi32(_mm_xor_si128(s, bias), _mm_xor_si128(loser, bias));
      _mm_storeu_si128(tp, select(v_wins, v, t));
      _mm_storeu_si128(sp, select(loser_second, loser, s));
    }
#endif
    for (; i < n; ++i) insert(c0 + i, words[i]);
  }
};

struct LineContext {
  const SpanLine& l;
  Columns& cols;
  const uint8_t* window;
  uint16_t bldcnt;
  bool windows;  // a window rule is on
  const PaletteWords* colors;
  bool semi_transparent_sprites = false;

  uint16_t reg(uint32_t offset) const { return load_u16(l.regs + offset); }
  uint16_t bg_color(uint32_t index) const { return load_u16(l.palette + index * 2); }
};

// WINOUT everywhere, then the OBJ window, WIN1 and WIN0 over it, each
// winning over the ones before as the window priority says.
void fill_windows(const SpanLine& l, uint8_t* window, const uint8_t* obj_window) {
  const uint16_t dispcnt = l.dispcnt;
  if (!(dispcnt & 0xE000)) {
    std::memset(window, 0x3F, l.width);
    return;
  }
  const uint16_t winin = load_u16(l.regs + 0x48);
  const uint16_t winout = load_u16(l.regs + 0x4A);
  std::memset(window, winout & 0x3F, l.width);
  uint8_t* native = window + l.x_offset;
  if (obj_window) {
    const uint8_t inside = (winout >> 8) & 0x3F;
    for (int32_t x = 0; x < 240; ++x) {
      if (obj_window[x]) native[x] = inside;
    }
  }
  const auto span = [&](uint32_t h_offset, uint32_t v_offset, uint8_t value) {
    const uint16_t h = load_u16(l.regs + h_offset);
    const uint16_t v = load_u16(l.regs + v_offset);
    // As inside_window: an edge past the screen or before its start reaches
    // the screen's end.
    const int32_t y1 = v >> 8;
    int32_t y2 = v & 0xFF;
    if (y2 > 160 || y2 < y1) y2 = 160;
    if (l.line < y1 || l.line >= y2) return;
    const int32_t x1 = h >> 8;
    int32_t x2 = h & 0xFF;
    if (x2 > 240 || x2 < x1) x2 = 240;
    if (x1 < x2) std::memset(native + x1, value, size_t(x2 - x1));
  };
  if (dispcnt & 0x4000) span(0x42, 0x46, (winin >> 8) & 0x3F);
  if (dispcnt & 0x2000) span(0x40, 0x44, winin & 0x3F);
}

#if defined(__x86_64__) || defined(__i386__)
// nibble_words with the bank's sixteen words looked up four byte planes at a
// time (SSSE3 byte shuffles); the target is asked once whether it has them.
[[gnu::target("ssse3")]] void nibble_words_ssse3(uint32_t texels, const uint8_t (*planes)[16], uint32_t attributes,
                                                 uint32_t* out, bool hflip) {
  const __m128i t = _mm_cvtsi32_si128(int32_t(texels));
  const __m128i low_nibbles = _mm_set1_epi8(0x0F);
  // Byte k: texel k (the low nibble of byte k / 2 first).
  __m128i index = _mm_unpacklo_epi8(_mm_and_si128(t, low_nibbles), _mm_and_si128(_mm_srli_epi16(t, 4), low_nibbles));
  if (hflip) index = _mm_shuffle_epi8(index, _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 8, 8, 8, 8, 8, 8, 8, 8));
  const __m128i* p = reinterpret_cast<const __m128i*>(planes);
  const __m128i low = _mm_unpacklo_epi8(_mm_shuffle_epi8(_mm_load_si128(p), index),
                                        _mm_shuffle_epi8(_mm_load_si128(p + 1), index));
  const __m128i high = _mm_unpacklo_epi8(_mm_shuffle_epi8(_mm_load_si128(p + 2), index),
                                         _mm_shuffle_epi8(_mm_load_si128(p + 3), index));
  const __m128i a = _mm_set1_epi32(int32_t(attributes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_unpacklo_epi16(low, high), a));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_or_si128(_mm_unpackhi_epi16(low, high), a));
}
#endif

// Words of eight 16-colour texels of palette bank `bank` (0-31, OBJ banks
// from 16) in screen order.
inline void nibble_words(uint32_t texels, const PaletteWords& words, uint32_t bank, uint32_t attributes,
                         uint32_t* out, bool hflip) {
#if defined(__x86_64__) || defined(__i386__)
  if (kHasSsse3) {
    nibble_words_ssse3(texels, words.banked_planes[bank], attributes, out, hflip);
    return;
  }
#endif
  const uint32_t* colors = words.banked + bank * 16;
  if (hflip) {
    for (uint32_t k = 0; k < 8; ++k) out[7 - k] = attributes | colors[(texels >> (4 * k)) & 15];
  } else {
    for (uint32_t k = 0; k < 8; ++k) out[k] = attributes | colors[(texels >> (4 * k)) & 15];
  }
}

// Words of eight 256-colour texels in screen order.
inline void byte_words(const uint8_t* texels, const uint32_t* colors, uint32_t attributes, uint32_t* out,
                       bool hflip) {
  if (hflip) {
    for (uint32_t k = 0; k < 8; ++k) out[7 - k] = attributes | colors[texels[k]];
  } else {
    for (uint32_t k = 0; k < 8; ++k) out[k] = attributes | colors[texels[k]];
  }
}

// One tile row of a text background: where its texels are, and whether it
// has any that is not transparent (a row without one changes no column).
struct TileRow {
  uint32_t texels4 = 0;            // the eight 4-bit texels (16 colours)
  const uint8_t* texels8 = nullptr;  // the eight 8-bit texels (256 colours), inside VRAM
  bool seam = false;               // a 256-colour row that runs past VRAM's end
  bool visible = true;
};

inline TileRow tile_row(const TextBg& bg, const uint8_t* vram, uint16_t entry, uint32_t my) {
  TileRow r;
  const uint32_t tile = entry & 0x3FF;
  const uint32_t cy = (entry & 0x800) ? 7 - (my & 7) : (my & 7);
  if (!bg.bpp8) {
    // Always inside VRAM: the highest character base plus 1024 tiles of 32 bytes.
    r.texels4 = load_u32(vram + bg.char_base + tile * 32 + cy * 4);
    r.visible = r.texels4 != 0;
    return r;
  }
  const uint32_t row = bg.char_base + tile * 64 + cy * 8;
  if (row + 8 > kVramBytes) {
    r.seam = true;
    return r;
  }
  r.texels8 = vram + row;
  uint64_t bytes;
  std::memcpy(&bytes, r.texels8, 8);
  r.visible = bytes != 0;
  return r;
}

// Packed words of one tile row in screen order: `plain` with the texel's
// colour, or the empty word where it is transparent.
inline void tile_row_words(const TextBg& bg, const uint8_t* vram, const PaletteWords& colors, uint16_t entry,
                           uint32_t my, const TileRow& r, uint32_t plain, uint32_t* out) {
  const bool hflip = (entry & 0x400) != 0;
  if (!bg.bpp8) {
    nibble_words(r.texels4, colors, entry >> 12, plain, out, hflip);
    return;
  }
  if (r.seam) {
    uint16_t indices[8];
    bg.row_indices(vram, entry, my, indices);
    for (uint32_t k = 0; k < 8; ++k) out[k] = plain | colors.full[indices[k]];
    return;
  }
  byte_words(r.texels8, colors.full, plain, out, hflip);
}

// Whether any of the columns c_begin .. c_end - 1 holds no second word of a
// key below `lowest_word`; eight at a time where the target has SSE2.
inline bool any_open(const Columns& cols, int32_t c_begin, int32_t c_end, uint32_t lowest_word) {
#if defined(__SSE2__)
  if (c_end - c_begin == 8) {
    const __m128i bias = _mm_set1_epi32(int32_t(0x80000000u));
    const __m128i lowest = _mm_xor_si128(_mm_set1_epi32(int32_t(lowest_word)), bias);
    const __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cols.second + c_begin)), bias);
    const __m128i b =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cols.second + c_begin + 4)), bias);
    return _mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi32(a, lowest), _mm_cmpgt_epi32(b, lowest))) != 0;
  }
#endif
  bool open = false;
  for (int32_t c = c_begin; c < c_end; ++c) open |= cols.second[c] > lowest_word;
  return open;
}

// Text background n, a tile row at a time. Tiles whose columns all hold a
// second pixel of a lower key already are passed over: none of this layer's
// words could enter them (the layers come lowest key first, so on busy lines
// the lower ones fill most columns before the higher ones are reached).
[[gnu::always_inline]] inline void text_layer_body(LineContext& x, uint32_t n) {
  const SpanLine& l = x.l;
  const TextBg bg(l.regs, x.bldcnt, n, 0x08 + 2 * n, 0x10 + 4 * n);
  const uint32_t my = (bg.vofs + uint32_t(l.line)) & (bg.height - 1);
  const int32_t width = int32_t(l.width);
  const uint32_t attributes = pack_attributes(uint32_t(bg.key), n, 0, bg.target);
  const uint32_t source = bg.source_bit ? kSourceBit : 0;
  const uint32_t plain = attributes | (x.windows ? 0 : source);
  const uint32_t lowest_word = uint32_t(bg.key) << 22;
  const PaletteWords& colors = *x.colors;
  const uint8_t bit = uint8_t(1u << n);
  const int32_t native_begin = l.x_offset;
  const int32_t native_end = native_begin + 240;
  Columns& cols = x.cols;

  const uint32_t mx0 = (bg.hofs - uint32_t(l.x_offset)) & (bg.width - 1);
  // The map row of line `my` in the left and right 256-pixel halves of the
  // map (as map_entry; always inside VRAM: the last screen block's end is
  // below 0x12000).
  const uint32_t block_y = my >= 256 ? (bg.width == 512 ? 2 : 1) : 0;
  const uint8_t* map_row = l.vram + bg.screen_base + block_y * 0x800 + ((my >> 3) & 31) * 64;
  const uint32_t tile_columns = bg.width / 8 - 1;
  uint32_t tile_x = mx0 / 8;
  // Tile t covers columns t * 8 - lead .. t * 8 - lead + 7.
  const int32_t lead = int32_t(mx0 & 7);
  for (int32_t base = -lead; base < width; base += 8, tile_x = (tile_x + 1) & tile_columns) {
    const int32_t c_begin = std::max(base, 0);
    const int32_t c_end = std::min(base + 8, width);
    const uint16_t entry = load_u16(map_row + (tile_x >= 32 ? 0x800 : 0) + (tile_x & 31) * 2);
    const TileRow row = tile_row(bg, l.vram, entry, my);
    if (!row.visible || !any_open(cols, c_begin, c_end, lowest_word)) continue;
    uint32_t words[8];
    tile_row_words(bg, l.vram, colors, entry, my, row, plain, words);
    uint32_t* w = words + (c_begin - base);
    if (x.windows) {
      for (int32_t c = c_begin; c < c_end; ++c) {
        const uint8_t mask = x.window[c];
        const bool shown = (mask & bit) || (l.text_fills_margins && (c < native_begin || c >= native_end));
        uint32_t& word = w[c - c_begin];
        word = (shown && word != kEmptyWord) ? (word | ((mask & 0x20) ? source : 0)) : kEmptyWord;
      }
    }
    cols.insert_run(uint32_t(c_begin), w, uint32_t(c_end - c_begin));
  }
}

void affine_layer(LineContext& x, uint32_t n, uint32_t cnt_offset, uint32_t pa_offset) {
  const SpanLine& l = x.l;
  const uint16_t cnt = x.reg(cnt_offset);
  const AffineTexels t(l.vram, cnt);
  const AffineLine sampling(l.regs, pa_offset, l.line, l.x_offset);
  uint32_t X = sampling.x;
  uint32_t Y = sampling.y;
  const uint32_t attributes = pack_attributes(uint32_t((cnt & 3) * 256 + 128 + n), n, 0, (x.bldcnt >> (8 + n)) & 1);
  const uint32_t source = ((x.bldcnt >> n) & 1) ? kSourceBit : 0;
  const uint8_t bit = uint8_t(1u << n);
  for (uint32_t c = 0; c < l.width; ++c, X += sampling.dx, Y += sampling.dy) {
    const uint8_t mask = x.window[c];
    if (!(mask & bit)) continue;
    const uint32_t index = t.index(int32_t(X) >> 8, int32_t(Y) >> 8);
    if (index == 0) continue;
    x.cols.insert(c, attributes | ((mask & 0x20) ? source : 0) | x.bg_color(index));
  }
}

void bitmap_layer(LineContext& x, uint32_t mode) {
  const SpanLine& l = x.l;
  const uint16_t cnt = x.reg(0x0C);
  const AffineLine sampling(l.regs, 0x20, l.line, l.x_offset);
  uint32_t X = sampling.x;
  uint32_t Y = sampling.y;
  const BitmapTexels bitmap(l.vram, l.palette, mode, l.dispcnt);
  const uint32_t attributes = pack_attributes(uint32_t((cnt & 3) * 256 + 128 + 2), 2, 0, (x.bldcnt >> 10) & 1);
  const uint32_t source = ((x.bldcnt >> 2) & 1) ? kSourceBit : 0;
  // The line's words first (empty where nothing shows), then into the
  // columns in one run.
  uint32_t words[kMaxWidth];
  const int64_t last_x = int64_t(int32_t(X)) + int64_t(l.width) * 0x100;
  if (sampling.dx == 0x100 && sampling.dy == 0 && last_x <= INT32_MAX) {
    // One texel per column on one texture row (no rotation or scaling, the
    // usual case): the row is read in order, tested once against the bitmap.
    const int32_t tx0 = int32_t(X) >> 8;
    const int32_t ty = int32_t(Y) >> 8;
    if (ty < 0 || ty >= bitmap.height) return;
    const int32_t width = int32_t(l.width);
    const uint32_t c_begin = uint32_t(std::clamp(-tx0, 0, width));
    const uint32_t c_end = uint32_t(std::clamp(bitmap.width - tx0, 0, width));
    if (c_begin >= c_end) return;
    // The texel shown in the first column that shows one.
    const uint32_t first = uint32_t(ty * bitmap.width + tx0 + int32_t(c_begin));
    const uint32_t source_on = attributes | source;
    if (mode == 4) {
      const uint8_t* indices = l.vram + bitmap.base + first;
      for (uint32_t c = c_begin; c < c_end; ++c) {
        const uint8_t mask = x.window[c];
        const uint8_t p = indices[c - c_begin];
        words[c] = (p && (mask & 0x04)) ? ((mask & 0x20) ? source_on : attributes) | load_u16(l.palette + p * 2)
                                        : kEmptyWord;
      }
    } else {
      const uint8_t* colors = l.vram + bitmap.base + 2 * first;
      uint32_t c = c_begin;
#if defined(__SSE2__)
      // Eight columns at once: colour words where the window shows BG2,
      // with the blend-source bit where it allows effects.
      const __m128i zero = _mm_setzero_si128();
      const __m128i bg2 = _mm_set1_epi16(0x04), effects = _mm_set1_epi16(0x20);
      const __m128i base_word = _mm_set1_epi32(int32_t(attributes)), source_bit = _mm_set1_epi32(int32_t(source));
      const __m128i empty = _mm_set1_epi32(int32_t(kEmptyWord));
      for (; c + 8 <= c_end; c += 8) {
        const __m128i mask = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x.window + c)), zero);
        const __m128i shown = _mm_cmpeq_epi16(_mm_and_si128(mask, bg2), bg2);
        const __m128i sourced = _mm_cmpeq_epi16(_mm_and_si128(mask, effects), effects);
        const __m128i color =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + 2 * (c - c_begin)));
        const auto words_of = [&](__m128i color32, __m128i shown32, __m128i sourced32) {
          const __m128i word =
              _mm_or_si128(_mm_or_si128(base_word, color32), _mm_and_si128(sourced32, source_bit));
          return _mm_or_si128(_mm_and_si128(shown32, word), _mm_andnot_si128(shown32, empty));
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + c),
                         words_of(_mm_unpacklo_epi16(color, zero), _mm_unpacklo_epi16(shown, shown),
                                  _mm_unpacklo_epi16(sourced, sourced)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + c + 4),
                         words_of(_mm_unpackhi_epi16(color, zero), _mm_unpackhi_epi16(shown, shown),
                                  _mm_unpackhi_epi16(sourced, sourced)));
      }
#endif
      for (; c < c_end; ++c) {
        const uint8_t mask = x.window[c];
        words[c] = (mask & 0x04) ? ((mask & 0x20) ? source_on : attributes) | load_u16(colors + 2 * (c - c_begin))
                                 : kEmptyWord;
      }
    }
    x.cols.insert_run(c_begin, words + c_begin, c_end - c_begin);
    return;
  }
  for (uint32_t c = 0; c < l.width; ++c, X += sampling.dx, Y += sampling.dy) {
    const uint8_t mask = x.window[c];
    uint16_t color;
    words[c] = (mask & 0x04) && bitmap.color(int32_t(X) >> 8, int32_t(Y) >> 8, &color)
                   ? attributes | ((mask & 0x20) ? source : 0) | color
                   : kEmptyWord;
  }
  x.cols.insert_run(0, words, l.width);
}

void text_layer(LineContext& x, uint32_t n) { text_layer_body(x, n); }
#if defined(__x86_64__) || defined(__i386__)
// The same compiled for SSSE3 and SSE4.1, so that the tile decode and the
// column inserts of those paths inline into it.
[[gnu::target("ssse3,sse4.1"), gnu::flatten]] void text_layer_vector(LineContext& x, uint32_t n) { text_layer_body(x, n); }
#endif

// Text backgrounds `mask` (bit n for background n) of the line, lowest
// priority key first.
void text_layers(LineContext& x, uint32_t mask) {
  uint32_t order[4];
  uint32_t keys[4];
  uint32_t count = 0;
  for (uint32_t n = 0; n < 4; ++n) {
    if (!((mask >> n) & 1)) continue;
    const uint32_t key = (x.reg(0x08 + 2 * n) & 3) * 256 + 128 + n;
    uint32_t i = count++;
    for (; i > 0 && keys[i - 1] > key; --i) {
      keys[i] = keys[i - 1];
      order[i] = order[i - 1];
    }
    keys[i] = key;
    order[i] = n;
  }
  for (uint32_t i = 0; i < count; ++i) {
#if defined(__x86_64__) || defined(__i386__)
    if (kHasSsse3 && kHasSse41) {
      text_layer_vector(x, order[i]);
      continue;
    }
#endif
    text_layer(x, order[i]);
  }
}

// The backgrounds of the line by mode. No two layers share a key, so the
// order they are offered in does not change the two best of a column.
void backgrounds(LineContext& x) {
  const uint16_t dispcnt = x.l.dispcnt;
  const uint32_t mode = dispcnt & 7;
  const uint32_t shown = dispcnt >> 8;
  switch (mode) {
    case 0:
      text_layers(x, shown & 15);
      break;
    case 1:
      text_layers(x, shown & 3);
      if (dispcnt & 0x400) affine_layer(x, 2, 0x0C, 0x20);
      break;
    case 2:
      if (dispcnt & 0x800) affine_layer(x, 3, 0x0E, 0x30);
      if (dispcnt & 0x400) affine_layer(x, 2, 0x0C, 0x20);
      break;
    case 3:
    case 4:
    case 5:
      if (dispcnt & 0x400) bitmap_layer(x, mode);
      break;
    default:
      break;
  }
}

// Packed words of one 8-texel tile row of a regular sprite, in screen
// order from `out` on (backwards when flipped).
inline void sprite_tile_words(const Sprite& sp, const uint8_t* vram, const PaletteWords& colors, bool map_1d,
                              int32_t tx, int32_t ty, uint32_t attributes, uint32_t* out, bool hflip) {
  const uint32_t k = sp.color256 ? 2 : 1;
  const uint32_t t = map_1d ? sp.tile + ((ty >> 3) * (sp.width >> 3) + (tx >> 3)) * k
                            : sp.tile + (ty >> 3) * 32 + (tx >> 3) * k;
  if (hflip) out -= 7;
  if (sp.color256) {
    const uint32_t row = 0x10000 + t * 32 + (ty & 7) * 8;
    if (row + 8 <= kVramBytes) {
      byte_words(vram + row, colors.full + 256, attributes, out, hflip);
      return;
    }
    uint8_t texels[8];
    for (uint32_t i = 0; i < 8; ++i) texels[i] = row + i < kVramBytes ? vram[row + i] : 0;
    byte_words(texels, colors.full + 256, attributes, out, hflip);
    return;
  }
  const uint32_t row = 0x10000 + t * 32 + (ty & 7) * 4;
  nibble_words(row < kVramBytes ? load_u32(vram + row) : 0, colors, 16 + (sp.a2 >> 12), attributes,
               out, hflip);
}

// Screen width of a sprite's drawn box: the double-size box of an affine
// sprite that asks for one.
int32_t drawn_width(const Sprite& sp) { return sp.affine && sp.double_size ? sp.width * 2 : sp.width; }

// Words of a sprite's texels on `line` (one it covers, as the line lists
// say) for the box offsets j_begin .. j_end - 1, `attributes` or-ed in,
// empty where the texel is transparent or outside the sprite: the walk of
// walk_sprite_row at scale 256. words[j] belongs to native x sp.x + j.
void sprite_row_words(const Sprite& sp, const uint8_t* vram, const PaletteWords& colors, bool map_1d,
                      int32_t line, uint32_t attributes, int32_t j_begin, int32_t j_end, uint32_t* words) {
  if (!sp.affine) {
    // Row r shows texture row r and box column j texture column j, each
    // flipped when asked; only the tile rows in the range are decoded.
    int32_t ty = line - sp.y;
    if (sp.a1 & 0x2000) ty = sp.height - 1 - ty;
    const bool hflip = (sp.a1 & 0x1000) != 0;
    const int32_t tx_begin = hflip ? sp.width - j_end : j_begin;
    const int32_t tx_end = hflip ? sp.width - j_begin : j_end;
    for (int32_t tx0 = tx_begin & ~7; tx0 < tx_end; tx0 += 8) {
      uint32_t* out = hflip ? words + (sp.width - 1 - tx0) : words + tx0;
      sprite_tile_words(sp, vram, colors, map_1d, tx0, ty, attributes, out, hflip);
    }
    return;
  }
  // sprite_texel with the per-sprite parts worked out once.
  const int32_t bw = drawn_width(sp);
  const int32_t bh = sp.double_size ? sp.height * 2 : sp.height;
  const uint32_t k = sp.color256 ? 2 : 1;
  const uint32_t row_tiles = map_1d ? uint32_t(sp.width >> 3) * k : 32;
  const uint32_t* palette = sp.color256 ? colors.full + 256 : colors.banked + 256 + (sp.a2 >> 12) * 16;
  const int32_t iy = line - sp.y - (bh >> 1);
  int32_t u = iy * sp.pb - (bw >> 1) * sp.pa + j_begin * sp.pa;
  int32_t v = iy * sp.pd - (bw >> 1) * sp.pc + j_begin * sp.pc;
  for (int32_t j = j_begin; j < j_end; ++j, u += sp.pa, v += sp.pc) {
    const int32_t tx = (u >> 8) + (sp.width >> 1);
    const int32_t ty = (v >> 8) + (sp.height >> 1);
    uint32_t texel = 0;
    if (uint32_t(tx) < uint32_t(sp.width) && uint32_t(ty) < uint32_t(sp.height)) {
      const uint32_t tile_base = 0x10000 + (sp.tile + uint32_t(ty >> 3) * row_tiles + uint32_t(tx >> 3) * k) * 32;
      if (sp.color256) {
        const uint32_t addr = tile_base + uint32_t((ty & 7) * 8 + (tx & 7));
        if (addr < kVramBytes) texel = vram[addr];
      } else {
        const uint32_t addr = tile_base + uint32_t((ty & 7) * 4 + ((tx & 7) >> 1));
        if (addr < kVramBytes) texel = (vram[addr] >> ((tx & 1) * 4)) & 15;
      }
    }
    words[j] = attributes | palette[texel];
  }
}

[[gnu::always_inline]] inline void sprites_body(LineContext& x, const SpriteLineLists& lists) {
  const SpanLine& l = x.l;
  const bool map_1d = (l.dispcnt & 0x40) != 0;
  const int32_t begin = l.clip_sprites ? l.x_offset : 0;
  const int32_t end = l.clip_sprites ? l.x_offset + 240 : int32_t(l.width);
  const uint32_t target = (x.bldcnt >> 12) & 1;
  const uint32_t line = uint32_t(l.line);
  uint32_t words[128];
  for (uint32_t e = 0; e < lists.count[line]; ++e) {
    const Sprite& sp = lists.sprites[lists.entries[line][e]];
    if (sp.obj_mode >= 2) continue;
    const uint32_t semi = sp.obj_mode == 1 ? 1 : 0;
    x.semi_transparent_sprites |= semi != 0;
    const int32_t x0 = sp.x + l.x_offset;
    const int32_t j_begin = std::max(0, begin - x0);
    const int32_t j_end = std::min(drawn_width(sp), end - x0);
    if (j_begin >= j_end) continue;
    const uint32_t attributes =
        pack_attributes(((sp.a2 >> 10) & 3) * 256 + sp.index, kSpriteLayer, semi, target);
    sprite_row_words(sp, l.vram, *x.colors, map_1d, l.line, attributes, j_begin, j_end, words);
    if (x.windows) {
      for (int32_t j = j_begin; j < j_end; ++j) {
        if (!(x.window[x0 + j] & 0x10)) words[j] = kEmptyWord;
      }
    }
    x.cols.insert_run(uint32_t(x0 + j_begin), words + j_begin, uint32_t(j_end - j_begin));
  }
}

void obj_window_line(const SpanLine& l, const SpriteLineLists& lists, const PaletteWords& colors, uint8_t* mask) {
  std::memset(mask, 0, 240);
  const bool map_1d = (l.dispcnt & 0x40) != 0;
  const uint32_t line = uint32_t(l.line);
  uint32_t words[128];
  for (uint32_t e = 0; e < lists.count[line]; ++e) {
    const Sprite& sp = lists.sprites[lists.entries[line][e]];
    if (sp.obj_mode != 2) continue;
    const int32_t j_begin = std::max(0, -sp.x);
    const int32_t j_end = std::min(drawn_width(sp), 240 - sp.x);
    if (j_begin >= j_end) continue;
    sprite_row_words(sp, l.vram, colors, map_1d, l.line, 0, j_begin, j_end, words);
    for (int32_t j = j_begin; j < j_end; ++j) {
      if (words[j] != kEmptyWord) mask[sp.x + j] = 1;
    }
  }
}

#if defined(__SSE2__)
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("ssse3")]] void store_rgb8_ssse3(uint8_t* out, __m128i lo, __m128i hi) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i a = _mm_shuffle_epi8(lo, pack);
  const __m128i b = _mm_shuffle_epi8(hi, pack);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_srli_si128(b, 4));
}
#endif

// Eight pixels given as R G B 0 words (pixels 0-3 in `lo`, 4-7 in `hi`) as
// 24 bytes at `out`; without SSSE3 one byte more is written, which the
// caller's next pixel overwrites.
inline void store_rgb8(uint8_t* out, __m128i lo, __m128i hi) {
#if defined(__x86_64__) || defined(__i386__)
  if (kHasSsse3) {
    store_rgb8_ssse3(out, lo, hi);
    return;
  }
#endif
  alignas(16) uint32_t rgb[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(rgb), lo);
  _mm_store_si128(reinterpret_cast<__m128i*>(rgb + 4), hi);
  for (int i = 0; i < 8; ++i) std::memcpy(out + i * 3, rgb + i, 4);
}
#endif

#if defined(__SSE2__)
// WordComposer for eight columns at once, in 16-bit lanes: the colours and
// the attribute halves of the words are split apart, every effect is worked
// out and the right one chosen per lane. Writes 25 bytes at `out`: the
// eight pixels and one byte more, which the caller's next pixel overwrites.
struct WordComposer8 {
  __m128i eva, evb, evy, alpha_mode, bright_mode;
  bool darken;

  explicit WordComposer8(const BlendParams& p)
      : eva(_mm_set1_epi16(int16_t(p.eva))),
        evb(_mm_set1_epi16(int16_t(p.evb))),
        evy(_mm_set1_epi16(int16_t(p.evy))),
        alpha_mode(_mm_set1_epi16(p.mode == 1 ? -1 : 0)),
        bright_mode(_mm_set1_epi16(p.mode >= 2 && p.evy != 0 ? -1 : 0)),
        darken(p.mode == 3) {}

  static __m128i low_halves(__m128i a, __m128i b) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
  }
  static __m128i high_halves(__m128i a, __m128i b) {
    return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
  }
  static __m128i select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  __m128i brightness(__m128i v, int16_t max) const {
    if (darken) return _mm_sub_epi16(v, _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, evy), _mm_set1_epi16(7)), 4));
    const __m128i up = _mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(max), v), evy);
    return _mm_add_epi16(v, _mm_srli_epi16(_mm_add_epi16(up, _mm_set1_epi16(8)), 4));
  }
  __m128i alpha(__m128i a, __m128i b, int16_t max) const {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, eva), _mm_mullo_epi16(b, evb));
    return _mm_min_epi16(_mm_set1_epi16(max), _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(8)), 4));
  }

  void operator()(uint8_t* out, const uint32_t* top, const uint32_t* second) const {
    const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
    const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 4));
    const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second));
    const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 4));
    const __m128i tc = low_halves(t0, t1), th = high_halves(t0, t1);
    const __m128i sc = low_halves(s0, s1), sh = high_halves(s0, s1);
    // Attribute half: source bit 0, target bit 1, layer bits 2-4, key above.
    const __m128i one = _mm_set1_epi16(1), five = _mm_set1_epi16(31);
    const __m128i sprite_layer = _mm_set1_epi16(int16_t(kSpriteLayer));
    const __m128i source = _mm_cmpeq_epi16(_mm_and_si128(th, one), one);
    const __m128i top_sprite = _mm_cmpeq_epi16(_mm_and_si128(_mm_srli_epi16(th, 2), _mm_set1_epi16(7)), sprite_layer);
    const __m128i second_sprite = _mm_cmpeq_epi16(_mm_and_si128(_mm_srli_epi16(sh, 2), _mm_set1_epi16(7)), sprite_layer);
    const __m128i target = _mm_cmpeq_epi16(_mm_and_si128(sh, _mm_set1_epi16(2)), _mm_set1_epi16(2));
    const __m128i absent = _mm_cmpeq_epi16(sh, _mm_set1_epi16(-1));
    const __m128i blendable =
        _mm_andnot_si128(_mm_or_si128(absent, _mm_and_si128(top_sprite, second_sprite)), _mm_and_si128(source, target));
    const __m128i use_alpha = _mm_and_si128(blendable, _mm_or_si128(alpha_mode, top_sprite));
    const __m128i use_bright = _mm_andnot_si128(use_alpha, _mm_and_si128(source, bright_mode));

    const __m128i r = _mm_and_si128(tc, five);
    const __m128i g = _mm_add_epi16(_mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(tc, 5), five), 1), _mm_srli_epi16(tc, 15));
    const __m128i b = _mm_and_si128(_mm_srli_epi16(tc, 10), five);
    const __m128i r2 = _mm_and_si128(sc, five);
    const __m128i g2 = _mm_add_epi16(_mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(sc, 5), five), 1), _mm_srli_epi16(sc, 15));
    const __m128i b2 = _mm_and_si128(_mm_srli_epi16(sc, 10), five);
    const auto pick = [&](__m128i plain, __m128i a, __m128i br) {
      return select(use_alpha, a, select(use_bright, br, plain));
    };
    const __m128i rf = pick(r, alpha(r, r2, 31), brightness(r, 31));
    const __m128i gf = _mm_srli_epi16(pick(g, alpha(g, g2, 63), brightness(g, 63)), 1);
    const __m128i bf = pick(b, alpha(b, b2, 31), brightness(b, 31));
    // 5 bits to 8 by repeating the top bits, then R, G, B bytes per pixel.
    const auto expand = [](__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 3), _mm_srli_epi16(v, 2)); };
    const __m128i rg = _mm_or_si128(expand(rf), _mm_slli_epi16(expand(gf), 8));
    const __m128i bz = expand(bf);
    const __m128i lo = _mm_unpacklo_epi16(rg, bz);  // pixels 0-3: R G B 0
    const __m128i hi = _mm_unpackhi_epi16(rg, bz);
    store_rgb8(out, lo, hi);
  }
};
#endif

[[gnu::always_inline]] inline void compose_body(const LineContext& x, const BlendParams& p) {
  const SpanLine& l = x.l;
  const Columns& cols = x.cols;
  const int32_t width = int32_t(l.width);
  const int32_t black_end = l.black_left ? l.x_offset : 0;
  const int32_t black_begin = l.black_right ? l.x_offset + 240 : width;
  std::memset(l.row, 0, size_t(black_end) * 3);
  std::memset(l.row + size_t(black_begin) * 3, 0, size_t(width - black_begin) * 3);
  uint8_t* out = l.row + size_t(black_end) * 3;
  // Without an effect mode only semi-transparent sprites blend.
  if (p.mode == 0 && !x.semi_transparent_sprites) {
    int32_t c = black_end;
#if defined(__SSE2__)
    // Eight at a time, each group writing one byte past its pixels as the
    // composer's groups do.
    const __m128i five = _mm_set1_epi16(31);
    const auto expand = [](__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 3), _mm_srli_epi16(v, 2)); };
    for (; c + 8 < black_begin; c += 8, out += 24) {
      const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols.top + c));
      const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols.top + c + 4));
      const __m128i tc = WordComposer8::low_halves(t0, t1);
      const __m128i r = _mm_and_si128(tc, five);
      const __m128i g = _mm_and_si128(_mm_srli_epi16(tc, 5), five);
      const __m128i b = _mm_and_si128(_mm_srli_epi16(tc, 10), five);
      const __m128i rg = _mm_or_si128(expand(r), _mm_slli_epi16(expand(g), 8));
      const __m128i bz = expand(b);
      store_rgb8(out, _mm_unpacklo_epi16(rg, bz), _mm_unpackhi_epi16(rg, bz));
    }
#endif
    for (; c < black_begin; ++c, out += 3) {
      const uint32_t t = cols.top[c];
      out[0] = kExpand5.v[t & 0x1F];
      out[1] = kExpand5.v[(t >> 5) & 0x1F];
      out[2] = kExpand5.v[(t >> 10) & 0x1F];
    }
    return;
  }
  int32_t c = black_end;
#if defined(__SSE2__)
  // Groups stop short of the last pixel: each writes one byte past its
  // eight pixels, which the next group or the tail overwrites.
  const WordComposer8 composer8(p);
  for (; c + 8 < black_begin; c += 8, out += 24) composer8(out, cols.top + c, cols.second + c);
#endif
  const WordComposer composer(p);
  for (; c < black_begin; ++c, out += 3) composer(out, cols.top[c], cols.second[c]);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("ssse3,sse4.1"), gnu::flatten]] void sprites_vector(LineContext& x, const SpriteLineLists& lists) {
  sprites_body(x, lists);
}
[[gnu::target("ssse3,sse4.1"), gnu::flatten]] void compose_vector(const LineContext& x, const BlendParams& p) {
  compose_body(x, p);
}
#endif

// The sprites and the composition, in copies compiled for SSSE3 and SSE4.1
// where the CPU has them, as the text layers.
void sprites(LineContext& x, const SpriteLineLists& lists) {
#if defined(__x86_64__) || defined(__i386__)
  if (kHasSsse3 && kHasSse41) return sprites_vector(x, lists);
#endif
  sprites_body(x, lists);
}

void compose(const LineContext& x, const BlendParams& p) {
#if defined(__x86_64__) || defined(__i386__)
  if (kHasSsse3 && kHasSse41) return compose_vector(x, p);
#endif
  compose_body(x, p);
}

bool view_records_absent(const ExtendedViewHooks& hooks) {
  return !ppu_view_transform_valid(hooks.view_transform_record) &&
         !ppu_view_table_valid(hooks.view_table_record);
}

}  // namespace

bool ppu_span_native_applies(const ExtendedViewHooks& hooks) {
  return !hooks.backdrop_image && view_records_absent(hooks);
}

bool ppu_span_extended_applies(const ExtendedViewHooks& hooks) {
  return view_records_absent(hooks) && !hooks.obj_row_provider && !hooks.sprite_y_override &&
         !hooks.obj_window_x_remap && !hooks.object_x_hook && !hooks.sprite_x_override &&
         !hooks.sprite_x_fallback && !(hooks.affine_hook && hooks.affine_hook_enabled) &&
         !hooks.pixel_override_hook && !hooks.window_x_remap && !hooks.bg_relocation_hook &&
         !hooks.bg_column_override && !hooks.tile_provider;
}

void ppu_span_render_line(const SpanLine& l) {
  const uint32_t width = std::min(l.width, kMaxWidth);
  SpanLine line = l;
  line.width = width;
  const SpriteLineLists* lists = nullptr;
  const bool objects = (l.dispcnt & 0x1000) != 0;
  const bool obj_window = (l.dispcnt & 0x8000) != 0;
  if (objects || obj_window) lists = &ppu_sprite_line_lists(l.oam, l.dispcnt);

  const PaletteWords& colors = ppu_palette_words(l.palette);
  uint8_t obj_mask[240];
  if (obj_window) obj_window_line(line, *lists, colors, obj_mask);
  uint8_t window[kMaxWidth];
  fill_windows(line, window, obj_window ? obj_mask : nullptr);

  Columns cols;
  LineContext x{line, cols, window, load_u16(l.regs + 0x50), (l.dispcnt & 0xE000) != 0, &colors};
  const uint32_t backdrop = pack_attributes(kBackdropWordKey, kBackdropLayer, 0, (x.bldcnt >> 13) & 1) |
                            load_u16(l.palette);
  const uint32_t backdrop_source = (x.bldcnt & 0x20) ? kSourceBit : 0;
  for (uint32_t c = 0; c < width; ++c) {
    cols.top[c] = backdrop | ((window[c] & 0x20) ? backdrop_source : 0);
    cols.second[c] = kEmptyWord;
  }
  // Sprites first: on busy lines they fill columns that the text
  // backgrounds can then pass over.
  if (objects) sprites(x, *lists);
  backgrounds(x);
  compose(x, blend_params(x.bldcnt, x.reg(0x52), x.reg(0x54)));
}

}  // namespace gba
