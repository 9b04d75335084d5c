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
#include "video/span_compose.h"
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
// Vector instructions beyond SSE2 that some paths use, asked once; the
// paths that use them can be turned off (ppu_span_use_vector_paths).
const bool kCpuSsse3 = __builtin_cpu_supports("ssse3");
const bool kCpuSse41 = __builtin_cpu_supports("sse4.1");
bool has_ssse3 = kCpuSsse3;
bool has_sse41 = kCpuSse41;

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

// Only the best word of each column, for lines whose second words nothing
// reads.
[[gnu::target("sse4.1")]] void min_run_sse41(uint32_t* top, const uint32_t* words, uint32_t n) {
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i* tp = reinterpret_cast<__m128i*>(top + i);
    _mm_storeu_si128(tp, _mm_min_epu32(_mm_loadu_si128(tp), _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i))));
  }
  for (; i < n; ++i) top[i] = std::min(top[i], words[i]);
}
#endif

// Columns beyond both ends of the line, so that a tile row of eight enters
// whole wherever it starts. They hold key 0 in both places: no word enters
// them and no open test finds them open.
constexpr int32_t kPad = 8;

struct Columns {
  uint32_t top_columns[kPad + kMaxWidth + kPad];
  uint32_t second_columns[kPad + kMaxWidth + kPad];
  uint32_t* const top = top_columns + kPad;
  uint32_t* const second = second_columns + kPad;
  // Whether the second words are kept: only a blend reads them.
  bool two_deep = true;

  Columns() = default;
  Columns(const Columns&) = delete;
  Columns& operator=(const Columns&) = delete;

  void clear_pads(uint32_t width) {
    for (int32_t i = 0; i < kPad; ++i) {
      top[i - kPad] = second[i - kPad] = 0;
      top[int32_t(width) + i] = second[int32_t(width) + i] = 0;
    }
  }

  void insert(uint32_t c, uint32_t v) { insert_word(top[c], second[c], v); }

  // insert for columns c0 .. c0 + n - 1, four at a time where the target
  // has SSE2 (no unsigned compare there: both sides are biased to signed).
  void insert_run(uint32_t c0, const uint32_t* words, uint32_t n) {
#if defined(__x86_64__) || defined(__i386__)
    if (has_sse41) {
      if (two_deep) {
        insert_run_sse41(top + c0, second + c0, words, n);
      } else {
        min_run_sse41(top + c0, words, n);
      }
      return;
    }
#endif
    if (!two_deep) {
      for (uint32_t i = 0; i < n; ++i) top[c0 + i] = std::min(top[c0 + i], words[i]);
      return;
    }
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
  // As `window`, with every background shown in the margins of an extended
  // frame whose text backgrounds fill them; both reach kPad bytes beyond
  // each end of the line.
  const uint8_t* text_window;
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
// The words of eight 16-colour texels in two registers (columns 0-3 in
// `w0`, 4-7 in `w1`), `attributes` or-ed in: the bank's sixteen words looked
// up four byte planes at a time with SSSE3 byte shuffles.
[[gnu::target("ssse3"), gnu::always_inline]] inline void nibble_words_registers(uint32_t texels,
                                                                               const uint8_t (*planes)[16],
                                                                               __m128i attributes, bool hflip,
                                                                               __m128i& w0, __m128i& w1) {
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
  w0 = _mm_or_si128(_mm_unpacklo_epi16(low, high), attributes);
  w1 = _mm_or_si128(_mm_unpackhi_epi16(low, high), attributes);
}

// nibble_words with nibble_words_registers; the target is asked once
// whether it has SSSE3.
[[gnu::target("ssse3")]] void nibble_words_ssse3(uint32_t texels, const uint8_t (*planes)[16], uint32_t attributes,
                                                 uint32_t* out, bool hflip) {
  __m128i w0, w1;
  nibble_words_registers(texels, planes, _mm_set1_epi32(int32_t(attributes)), hflip, w0, w1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), w0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), w1);
}

// Words w0, w1 into columns c .. c + 7.
template <bool kTwoDeep>
[[gnu::target("sse4.1"), gnu::always_inline]] inline void insert_registers(Columns& cols, int32_t c, __m128i w0,
                                                                         __m128i w1) {
  __m128i* tp = reinterpret_cast<__m128i*>(cols.top + c);
  const __m128i t0 = _mm_loadu_si128(tp);
  const __m128i t1 = _mm_loadu_si128(tp + 1);
  _mm_storeu_si128(tp, _mm_min_epu32(t0, w0));
  _mm_storeu_si128(tp + 1, _mm_min_epu32(t1, w1));
  if constexpr (kTwoDeep) {
    __m128i* sp = reinterpret_cast<__m128i*>(cols.second + c);
    _mm_storeu_si128(sp, _mm_min_epu32(_mm_loadu_si128(sp), _mm_max_epu32(t0, w0)));
    _mm_storeu_si128(sp + 1, _mm_min_epu32(_mm_loadu_si128(sp + 1), _mm_max_epu32(t1, w1)));
  }
}
#endif

// Words of eight 16-colour texels of palette bank `bank` (0-31, OBJ banks
// from 16) in screen order.
inline void nibble_words(uint32_t texels, const PaletteWords& words, uint32_t bank, uint32_t attributes,
                         uint32_t* out, bool hflip) {
#if defined(__x86_64__) || defined(__i386__)
  if (has_ssse3) {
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

#if defined(__x86_64__) || defined(__i386__)
// open_row with SSE4.1's unsigned minimum: a column is decided where its
// word is at most `lowest_word`.
[[gnu::target("sse4.1")]] inline bool open_row_sse41(const uint32_t* decided, uint32_t lowest_word) {
  const __m128i lowest = _mm_set1_epi32(int32_t(lowest_word));
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(decided));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(decided + 4));
  const __m128i closed = _mm_and_si128(_mm_cmpeq_epi32(_mm_min_epu32(a, lowest), a),
                                       _mm_cmpeq_epi32(_mm_min_epu32(b, lowest), b));
  return _mm_movemask_epi8(closed) != 0xFFFF;
}

// apply_row_window for SSE4.1: the eight window bytes widened to words.
[[gnu::target("sse4.1")]] inline void apply_row_window_sse41(uint32_t* words, const uint8_t* window, uint8_t bit,
                                                             uint32_t source) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(window));
  const __m128i bitv = _mm_set1_epi32(bit);
  const __m128i effects = _mm_set1_epi32(0x20);
  const __m128i sourcev = _mm_set1_epi32(int32_t(source));
  const __m128i ones = _mm_set1_epi32(-1);
  for (int half = 0; half < 2; ++half) {
    const __m128i m = _mm_cvtepu8_epi32(half ? _mm_srli_si128(bytes, 4) : bytes);
    const __m128i hidden = _mm_cmpeq_epi32(_mm_and_si128(m, bitv), _mm_setzero_si128());
    const __m128i src = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(m, effects), effects), sourcev);
    __m128i* wp = reinterpret_cast<__m128i*>(words + 4 * half);
    _mm_storeu_si128(wp, _mm_or_si128(_mm_or_si128(_mm_loadu_si128(wp), src), _mm_and_si128(hidden, ones)));
  }
}

// The eight words of a tile row into columns c .. c + 7.
[[gnu::target("sse4.1")]] inline void insert_row_sse41(Columns& cols, int32_t c, const uint32_t* words,
                                                       bool two_deep) {
  for (int half = 0; half < 2; ++half) {
    __m128i* tp = reinterpret_cast<__m128i*>(cols.top + c + 4 * half);
    const __m128i t = _mm_loadu_si128(tp);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4 * half));
    _mm_storeu_si128(tp, _mm_min_epu32(t, v));
    if (two_deep) {
      __m128i* sp = reinterpret_cast<__m128i*>(cols.second + c + 4 * half);
      _mm_storeu_si128(sp, _mm_min_epu32(_mm_loadu_si128(sp), _mm_max_epu32(t, v)));
    }
  }
}
#endif

// Whether any of the eight columns from `decided` on holds a word above
// `lowest_word` (its best word when only those are kept, else its second):
// only there can a word of that key or above still enter.
template <bool kVector>
[[gnu::always_inline]] inline bool open_row(const uint32_t* decided, uint32_t lowest_word) {
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (kVector) return open_row_sse41(decided, lowest_word);
#endif
  bool open = false;
  for (int32_t k = 0; k < 8; ++k) open |= decided[k] > lowest_word;
  return open;
}

// A tile row's words where the window shows background `bit`, with the
// blend source bit where it allows effects; empty elsewhere.
template <bool kVector>
[[gnu::always_inline]] inline void apply_row_window(uint32_t* words, const uint8_t* window, uint8_t bit,
                                                    uint32_t source) {
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (kVector) return apply_row_window_sse41(words, window, bit, source);
#endif
  for (int32_t k = 0; k < 8; ++k) {
    const uint8_t mask = window[k];
    words[k] = (mask & bit) ? (words[k] | ((mask & 0x20) ? source : 0)) : kEmptyWord;
  }
}

template <bool kVector>
[[gnu::always_inline]] inline void insert_row(Columns& cols, int32_t c, const uint32_t* words) {
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (kVector) return insert_row_sse41(cols, c, words, cols.two_deep);
#endif
  if (cols.two_deep) {
    for (int32_t k = 0; k < 8; ++k) insert_word(cols.top[c + k], cols.second[c + k], words[k]);
  } else {
    for (int32_t k = 0; k < 8; ++k) cols.top[c + k] = std::min(cols.top[c + k], words[k]);
  }
}

// One line of a 16-colour text background: where its map row and tile rows
// are and what its words carry.
struct TextRows {
  const uint8_t* map_row;  // the map row's left half; the right half 0x800 on
  const uint8_t* chars;    // the character base
  uint32_t row_offset[2];  // of the tile row, unflipped and flipped
  uint32_t tile_x, tile_columns;
  int32_t lead, width;
  uint32_t plain, source, lowest_word;
  uint8_t bit;
  const uint8_t* window;  // null without a window rule
  const uint8_t (*planes)[4][16];

  uint16_t entry() const { return load_u16(map_row + (tile_x >> 5) * 0x800 + (tile_x & 31) * 2); }
  uint32_t texels(uint16_t entry) const {
    // Always inside VRAM: the highest character base plus 1024 tiles of 32 bytes.
    return load_u32(chars + (entry & 0x3FFu) * 32 + row_offset[(entry >> 11) & 1]);
  }
};

#if defined(__x86_64__) || defined(__i386__)
// The tile rows of a 16-colour text background decoded, windowed and
// entered in vector registers, eight columns at a time.
template <bool kTwoDeep, bool kWindows>
[[gnu::target("ssse3,sse4.1")]] void text_rows4_vector(TextRows r, Columns& cols) {
  const __m128i lowest = _mm_set1_epi32(int32_t(r.lowest_word));
  const __m128i attributes = _mm_set1_epi32(int32_t(r.plain));
  const __m128i bitv = _mm_set1_epi32(r.bit);
  const __m128i effects = _mm_set1_epi32(0x20);
  const __m128i sourcev = _mm_set1_epi32(int32_t(r.source));
  const __m128i zero = _mm_setzero_si128();
  for (int32_t base = -r.lead; base < r.width; base += 8, r.tile_x = (r.tile_x + 1) & r.tile_columns) {
    // Decided columns first: on busy lines the higher layers find most of
    // them decided and need not read their map at all.
    __m128i* tp = reinterpret_cast<__m128i*>(cols.top + base);
    __m128i* sp = reinterpret_cast<__m128i*>(cols.second + base);
    const __m128i t0 = _mm_loadu_si128(tp);
    const __m128i t1 = _mm_loadu_si128(tp + 1);
    __m128i s0 = t0, s1 = t1;
    if constexpr (kTwoDeep) {
      s0 = _mm_loadu_si128(sp);
      s1 = _mm_loadu_si128(sp + 1);
    }
    const __m128i closed =
        _mm_and_si128(_mm_cmpeq_epi32(_mm_min_epu32(s0, lowest), s0), _mm_cmpeq_epi32(_mm_min_epu32(s1, lowest), s1));
    if (_mm_movemask_epi8(closed) == 0xFFFF) continue;
    const uint16_t entry = r.entry();
    const uint32_t texels = r.texels(entry);
    if (texels == 0) continue;
    __m128i w0, w1;
    nibble_words_registers(texels, r.planes[entry >> 12], attributes, (entry & 0x400) != 0, w0, w1);
    if constexpr (kWindows) {
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.window + base));
      const auto apply = [&](__m128i w, __m128i m) {
        const __m128i hidden = _mm_cmpeq_epi32(_mm_and_si128(m, bitv), zero);
        const __m128i src = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(m, effects), effects), sourcev);
        return _mm_or_si128(_mm_or_si128(w, src), hidden);
      };
      w0 = apply(w0, _mm_cvtepu8_epi32(bytes));
      w1 = apply(w1, _mm_cvtepu8_epi32(_mm_srli_si128(bytes, 4)));
    }
    _mm_storeu_si128(tp, _mm_min_epu32(t0, w0));
    _mm_storeu_si128(tp + 1, _mm_min_epu32(t1, w1));
    if constexpr (kTwoDeep) {
      _mm_storeu_si128(sp, _mm_min_epu32(s0, _mm_max_epu32(t0, w0)));
      _mm_storeu_si128(sp + 1, _mm_min_epu32(s1, _mm_max_epu32(t1, w1)));
    }
  }
}
#endif

// Text background n, a tile row at a time; a row that starts before the
// line or ends past it enters the pad columns whole. Tiles whose columns
// are all decided for this key already are passed over: none of this
// layer's words could enter them (the layers come lowest key first, so on
// busy lines the lower ones fill most columns before the higher ones are
// reached).
template <bool kVector>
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
  const uint8_t* window = x.windows ? x.text_window : nullptr;
  Columns& cols = x.cols;
  const uint32_t* decided = cols.two_deep ? cols.second : cols.top;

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
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (kVector) {
    if (!bg.bpp8) {
      const TextRows r{map_row, l.vram + bg.char_base, {(my & 7) * 4, (7 - (my & 7)) * 4}, tile_x, tile_columns,
                       lead, width, plain, source, lowest_word, bit, window, colors.banked_planes};
      if (cols.two_deep) {
        window ? text_rows4_vector<true, true>(r, cols) : text_rows4_vector<true, false>(r, cols);
      } else {
        window ? text_rows4_vector<false, true>(r, cols) : text_rows4_vector<false, false>(r, cols);
      }
      return;
    }
  }
#endif
  for (int32_t base = -lead; base < width; base += 8, tile_x = (tile_x + 1) & tile_columns) {
    const uint16_t entry = load_u16(map_row + (tile_x >> 5) * 0x800 + (tile_x & 31) * 2);
    const TileRow row = tile_row(bg, l.vram, entry, my);
    if (!row.visible || !open_row<kVector>(decided + base, lowest_word)) continue;
    uint32_t words[8];
    tile_row_words(bg, l.vram, colors, entry, my, row, plain, words);
    if (window) apply_row_window<kVector>(words, window + base, bit, source);
    insert_row<kVector>(cols, base, words);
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

void text_layer(LineContext& x, uint32_t n) { text_layer_body<false>(x, n); }
#if defined(__x86_64__) || defined(__i386__)
// The same compiled for SSSE3 and SSE4.1, so that the tile decode and the
// column inserts of those paths inline into it.
[[gnu::target("ssse3,sse4.1"), gnu::flatten]] void text_layer_vector(LineContext& x, uint32_t n) {
  text_layer_body<true>(x, n);
}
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
    if (has_ssse3 && has_sse41) {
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
// order from `out` on; false, and `out` left as it is, where every texel of
// the row is transparent.
inline bool sprite_tile_row(const Sprite& sp, const uint8_t* vram, const PaletteWords& colors, bool map_1d,
                            int32_t tx, int32_t ty, uint32_t attributes, uint32_t* out, bool hflip) {
  const uint32_t k = sp.color256 ? 2 : 1;
  const uint32_t t = map_1d ? sp.tile + ((ty >> 3) * (sp.width >> 3) + (tx >> 3)) * k
                            : sp.tile + (ty >> 3) * 32 + (tx >> 3) * k;
  if (sp.color256) {
    const uint32_t row = 0x10000 + t * 32 + (ty & 7) * 8;
    if (row + 8 <= kVramBytes) {
      uint64_t bytes;
      std::memcpy(&bytes, vram + row, 8);
      if (bytes == 0) return false;
      byte_words(vram + row, colors.full + 256, attributes, out, hflip);
      return true;
    }
    uint8_t texels[8];
    for (uint32_t i = 0; i < 8; ++i) texels[i] = row + i < kVramBytes ? vram[row + i] : 0;
    byte_words(texels, colors.full + 256, attributes, out, hflip);
    return true;
  }
  const uint32_t row = 0x10000 + t * 32 + (ty & 7) * 4;
  const uint32_t texels = row < kVramBytes ? load_u32(vram + row) : 0;
  if (texels == 0) return false;
  nibble_words(texels, colors, 16 + (sp.a2 >> 12), attributes, out, hflip);
  return true;
}

// sprite_tile_row with `out` at the last of the eight words when flipped,
// and empty words for a transparent row.
inline void sprite_tile_words(const Sprite& sp, const uint8_t* vram, const PaletteWords& colors, bool map_1d,
                              int32_t tx, int32_t ty, uint32_t attributes, uint32_t* out, bool hflip) {
  if (hflip) out -= 7;
  if (!sprite_tile_row(sp, vram, colors, map_1d, tx, ty, attributes, out, hflip)) std::fill_n(out, 8, kEmptyWord);
}

// Screen width of a sprite's drawn box: the double-size box of an affine
// sprite that asks for one.
int32_t drawn_width(const Sprite& sp) { return sp.affine && sp.double_size ? sp.width * 2 : sp.width; }

// Narrows *first .. *end - 1 to the offsets j at which lo <= start + j * step < hi.
inline void clip_linear(int64_t start, int64_t step, int64_t lo, int64_t hi, int32_t* first, int32_t* end) {
  const auto floor_div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  int64_t from, to;
  if (step > 0) {
    from = -floor_div(start - lo, step);  // ceil((lo - start) / step)
    to = -floor_div(start - hi, step);
  } else if (step < 0) {
    from = floor_div(start - hi, -step) + 1;
    to = floor_div(start - lo, -step) + 1;
  } else {
    if (start >= lo && start < hi) return;
    *end = *first;
    return;
  }
  *first = int32_t(std::max<int64_t>(*first, from));
  *end = int32_t(std::min<int64_t>(*end, to));
}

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
  // sprite_texel with the per-sprite parts worked out once, over the box
  // offsets whose texels lie inside the sprite; the others are transparent.
  const int32_t bw = drawn_width(sp);
  const int32_t bh = sp.double_size ? sp.height * 2 : sp.height;
  const uint32_t k = sp.color256 ? 2 : 1;
  const uint32_t row_tiles = map_1d ? uint32_t(sp.width >> 3) * k : 32;
  const uint32_t* palette = sp.color256 ? colors.full + 256 : colors.banked + 256 + (sp.a2 >> 12) * 16;
  const int32_t iy = line - sp.y - (bh >> 1);
  const int32_t u0 = iy * sp.pb - (bw >> 1) * sp.pa;
  const int32_t v0 = iy * sp.pd - (bw >> 1) * sp.pc;
  int32_t first = j_begin;
  int32_t last = j_end;
  // tx = (u >> 8) + width / 2 lies in 0 .. width - 1 where u lies in
  // -(width / 2) * 256 .. (width - width / 2) * 256 - 1; ty alike.
  clip_linear(u0, sp.pa, -(sp.width >> 1) * 256, (sp.width - (sp.width >> 1)) * 256, &first, &last);
  clip_linear(v0, sp.pc, -(sp.height >> 1) * 256, (sp.height - (sp.height >> 1)) * 256, &first, &last);
  if (first >= last) {
    std::fill(words + j_begin, words + j_end, kEmptyWord);
    return;
  }
  std::fill(words + j_begin, words + first, kEmptyWord);
  std::fill(words + last, words + j_end, kEmptyWord);
  int32_t u = u0 + first * sp.pa;
  int32_t v = v0 + first * sp.pc;
  const int32_t half_width = sp.width >> 1;
  const int32_t half_height = sp.height >> 1;
  if (sp.color256) {
    for (int32_t j = first; j < last; ++j, u += sp.pa, v += sp.pc) {
      const int32_t tx = (u >> 8) + half_width;
      const int32_t ty = (v >> 8) + half_height;
      const uint32_t addr = 0x10000 + (sp.tile + uint32_t(ty >> 3) * row_tiles + uint32_t(tx >> 3) * 2) * 32 +
                            uint32_t((ty & 7) * 8 + (tx & 7));
      words[j] = attributes | palette[addr < kVramBytes ? vram[addr] : 0];
    }
    return;
  }
  for (int32_t j = first; j < last; ++j, u += sp.pa, v += sp.pc) {
    const int32_t tx = (u >> 8) + half_width;
    const int32_t ty = (v >> 8) + half_height;
    const uint32_t addr = 0x10000 + (sp.tile + uint32_t(ty >> 3) * row_tiles + uint32_t(tx >> 3)) * 32 +
                          uint32_t((ty & 7) * 4 + ((tx & 7) >> 1));
    words[j] = attributes | palette[addr < kVramBytes ? (vram[addr] >> ((tx & 1) * 4)) & 15 : 0];
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The tile rows of a regular 16-colour sprite's line for box offsets
// j_begin .. j_end - 1, decoded, windowed and entered in vector registers;
// words outside the drawn columns begin .. end - 1 are made empty.
template <bool kTwoDeep>
[[gnu::target("ssse3,sse4.1")]] void sprite_rows4_vector(const LineContext& x, const Sprite& sp, bool map_1d,
                                                         uint32_t attributes, int32_t x0, int32_t j_begin,
                                                         int32_t j_end, int32_t begin, int32_t end) {
  const SpanLine& l = x.l;
  int32_t ty = l.line - sp.y;
  if (sp.a1 & 0x2000) ty = sp.height - 1 - ty;
  const bool hflip = (sp.a1 & 0x1000) != 0;
  const int32_t tx_begin = hflip ? sp.width - j_end : j_begin;
  const int32_t tx_end = hflip ? sp.width - j_begin : j_end;
  const uint32_t row_tiles = map_1d ? uint32_t(sp.width >> 3) : 32;
  const uint32_t first_row = 0x10000 + (sp.tile + uint32_t(ty >> 3) * row_tiles) * 32 + uint32_t(ty & 7) * 4;
  const uint8_t(*planes)[16] = x.colors->banked_planes[16 + (sp.a2 >> 12)];
  const __m128i attributes_v = _mm_set1_epi32(int32_t(attributes));
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i begin_v = _mm_set1_epi32(begin);
  const __m128i last_v = _mm_set1_epi32(end - 1);
  const __m128i sprite_bit = _mm_set1_epi32(0x10);
  for (int32_t tx0 = tx_begin & ~7; tx0 < tx_end; tx0 += 8) {
    const uint32_t row = first_row + uint32_t(tx0 >> 3) * 32;
    const uint32_t texels = row < kVramBytes ? load_u32(l.vram + row) : 0;
    if (texels == 0) continue;
    const int32_t c = x0 + (hflip ? sp.width - 8 - tx0 : tx0);
    __m128i w0, w1;
    nibble_words_registers(texels, planes, attributes_v, hflip, w0, w1);
    if (x.windows) {
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x.window + c));
      const auto hidden = [&](__m128i m) {
        return _mm_cmpeq_epi32(_mm_and_si128(m, sprite_bit), _mm_setzero_si128());
      };
      w0 = _mm_or_si128(w0, hidden(_mm_cvtepu8_epi32(bytes)));
      w1 = _mm_or_si128(w1, hidden(_mm_cvtepu8_epi32(_mm_srli_si128(bytes, 4))));
    }
    if (c < begin || c + 8 > end) {
      const auto outside = [&](__m128i column) {
        return _mm_or_si128(_mm_cmpgt_epi32(begin_v, column), _mm_cmpgt_epi32(column, last_v));
      };
      const __m128i c0 = _mm_add_epi32(_mm_set1_epi32(c), lanes);
      w0 = _mm_or_si128(w0, outside(c0));
      w1 = _mm_or_si128(w1, outside(_mm_add_epi32(c0, _mm_set1_epi32(4))));
    }
    insert_registers<kTwoDeep>(x.cols, c, w0, w1);
  }
}
#endif

template <bool kVector>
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
    const int32_t x0 = sp.x + l.x_offset;
    const int32_t j_begin = std::max(0, begin - x0);
    const int32_t j_end = std::min(drawn_width(sp), end - x0);
    if (j_begin >= j_end) continue;
    const uint32_t attributes =
        pack_attributes(((sp.a2 >> 10) & 3) * 256 + sp.index, kSpriteLayer, semi, target);
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (kVector) {
      if (!sp.affine && !sp.color256) {
        if (x.cols.two_deep) {
          sprite_rows4_vector<true>(x, sp, map_1d, attributes, x0, j_begin, j_end, begin, end);
        } else {
          sprite_rows4_vector<false>(x, sp, map_1d, attributes, x0, j_begin, j_end, begin, end);
        }
        continue;
      }
    }
#endif
    if (!sp.affine) {
      // A tile row at a time straight into the columns: a row that reaches
      // past the drawn columns enters the pad columns, or empty words where
      // the line's own columns lie outside them.
      int32_t ty = l.line - sp.y;
      if (sp.a1 & 0x2000) ty = sp.height - 1 - ty;
      const bool hflip = (sp.a1 & 0x1000) != 0;
      const int32_t tx_begin = hflip ? sp.width - j_end : j_begin;
      const int32_t tx_end = hflip ? sp.width - j_begin : j_end;
      for (int32_t tx0 = tx_begin & ~7; tx0 < tx_end; tx0 += 8) {
        const int32_t c = x0 + (hflip ? sp.width - 8 - tx0 : tx0);
        uint32_t row[8];
        if (!sprite_tile_row(sp, l.vram, *x.colors, map_1d, tx0, ty, attributes, row, hflip)) continue;
        if (x.windows) {
          for (int32_t k = 0; k < 8; ++k) {
            if (!(x.window[c + k] & 0x10)) row[k] = kEmptyWord;
          }
        }
        if (c < begin || c + 8 > end) {
          for (int32_t k = 0; k < 8; ++k) {
            if (c + k < begin || c + k >= end) row[k] = kEmptyWord;
          }
        }
        insert_row<kVector>(x.cols, c, row);
      }
      continue;
    }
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

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("ssse3,sse4.1"), gnu::flatten]] void sprites_vector(LineContext& x, const SpriteLineLists& lists) {
  sprites_body<true>(x, lists);
}
#endif

// The sprites, in a copy compiled for SSSE3 and SSE4.1 where the CPU has
// them, as the text layers.
void sprites(LineContext& x, const SpriteLineLists& lists) {
#if defined(__x86_64__) || defined(__i386__)
  if (has_ssse3 && has_sse41) return sprites_vector(x, lists);
#endif
  sprites_body<false>(x, lists);
}

bool view_records_absent(const ExtendedViewHooks& hooks) {
  return !ppu_view_transform_valid(hooks.view_transform_record) &&
         !ppu_view_table_valid(hooks.view_table_record);
}

}  // namespace

void ppu_span_use_vector_paths(bool use) {
#if defined(__x86_64__) || defined(__i386__)
  has_ssse3 = use && kCpuSsse3;
  has_sse41 = use && kCpuSse41;
#else
  (void)use;
#endif
}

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
  uint8_t window_bytes[kPad + kMaxWidth + kPad];
  uint8_t* window = window_bytes + kPad;
  std::memset(window_bytes, 0, kPad);
  std::memset(window + width, 0, kPad);
  fill_windows(line, window, obj_window ? obj_mask : nullptr);
  const bool windows = (l.dispcnt & 0xE000) != 0;
  const uint8_t* text_window = window;
  uint8_t text_window_bytes[kPad + kMaxWidth + kPad];
  if (windows && l.text_fills_margins) {
    std::memcpy(text_window_bytes, window_bytes, sizeof text_window_bytes);
    uint8_t* margins = text_window_bytes + kPad;
    const uint32_t native_end = std::min(width, uint32_t(l.x_offset) + 240);
    for (uint32_t c = 0; c < width; ++c) {
      if (c < uint32_t(l.x_offset) || c >= native_end) margins[c] |= 0x0F;
    }
    text_window = margins;
  }

  Columns cols;
  LineContext x{line, cols, window, text_window, load_u16(l.regs + 0x50), windows, &colors};
  const BlendParams blend = blend_params(x.bldcnt, x.reg(0x52), x.reg(0x54));
  // Only a blend reads a column's second word: alpha blending, or a
  // semi-transparent sprite, which blends whatever the mode.
  x.semi_transparent_sprites = objects && lists->semi_transparent[l.line];
  cols.two_deep = blend.mode == 1 || x.semi_transparent_sprites;
  const uint32_t backdrop = pack_attributes(kBackdropWordKey, kBackdropLayer, 0, (x.bldcnt >> 13) & 1) |
                            load_u16(l.palette);
  const uint32_t backdrop_source = (x.bldcnt & 0x20) ? kSourceBit : 0;
  if (windows) {
    for (uint32_t c = 0; c < width; ++c) cols.top[c] = backdrop | ((window[c] & 0x20) ? backdrop_source : 0);
  } else {
    std::fill_n(cols.top, width, backdrop | backdrop_source);
  }
  std::memset(cols.second, 0xFF, width * sizeof(uint32_t));  // kEmptyWord
  cols.clear_pads(width);
  // Sprites first: on busy lines they fill columns that the text
  // backgrounds can then pass over.
  if (objects) sprites(x, *lists);
  backgrounds(x);
  SpanComposeLine out;
  out.row = l.row;
  out.width = int32_t(width);
  out.black_end = l.black_left ? l.x_offset : 0;
  out.black_begin = l.black_right ? l.x_offset + 240 : int32_t(width);
  out.top = cols.top;
  out.second = cols.second;
  out.alpha_possible = cols.two_deep;
  out.semi_transparent_sprites = x.semi_transparent_sprites;
  ppu_span_compose(out, blend, has_ssse3 && has_sse41);
}

}  // namespace gba
