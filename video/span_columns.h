// The columns of a span line and the tile-row helpers that the span
// renderer's layer passes share: each column keeps its two best layer
// pixels packed into one word each, and eight texels of a tile row are
// decoded and entered at a time. Inside the span renderer only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <smmintrin.h>
#include <tmmintrin.h>
#endif

#include "video/color_effects.h"
#include "video/palette_words.h"
#include "video/render_state.h"
#include "video/span_renderer.h"

namespace gba {
namespace span {

constexpr uint32_t kMaxWidth = 1280;

// The two-deep rule for one column: the lower key wins; the loser may become
// the second.
inline void insert_word(uint32_t& top, uint32_t& second, uint32_t v) {
  const uint32_t t = top;
  top = v < t ? v : t;
  const uint32_t loser = v < t ? t : v;
  second = loser < second ? loser : second;
}

#if defined(__x86_64__) || defined(__i386__)
// Whether the paths that use SSSE3 and SSE4.1 are taken: what the CPU has,
// asked once, unless ppu_span_use_vector_paths turned them off.
extern bool has_ssse3;
extern bool has_sse41;
// AVX2 as well (the 16-colour text rows).
extern bool has_avx2;
// The copies compiled for both (the text layers, sprites and compose).
inline bool has_vector_paths() { return has_ssse3 && has_sse41; }

// Eight R G B 0 words as their 24 bytes of pixels, in the low 24 bytes (the
// high 8 are left for the next pixels to overwrite).
[[gnu::target("avx2")]] inline __m256i pack_rgb_words_avx2(__m256i words) {
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9,
                                        10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack), join);
}

// Columns::insert for n columns with SSE4.1's unsigned minimum and maximum.
[[gnu::target("sse4.1")]] inline void insert_run_sse41(uint32_t* top, uint32_t* second, const uint32_t* words,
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
[[gnu::target("sse4.1")]] inline void min_run_sse41(uint32_t* top, const uint32_t* words, uint32_t n) {
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i* tp = reinterpret_cast<__m128i*>(top + i);
    _mm_storeu_si128(tp,
                     _mm_min_epu32(_mm_loadu_si128(tp), _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i))));
  }
  for (; i < n; ++i) top[i] = std::min(top[i], words[i]);
}
#endif

#if defined(__SSE2__)
// The words of eight BGR555 colours (16-bit lanes) as R, G, B bytes, as
// rgb_word: colours 0-3 in `lo`, 4-7 in `hi`.
inline void rgb_words8(__m128i color, __m128i& lo, __m128i& hi) {
  const __m128i five = _mm_set1_epi16(31);
  // v * 33 / 4 is v << 3 | v >> 2.
  const auto expand = [](__m128i v) { return _mm_srli_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(33)), 2); };
  const __m128i r = expand(_mm_and_si128(color, five));
  const __m128i g = expand(_mm_and_si128(_mm_srli_epi16(color, 5), five));
  const __m128i b = expand(_mm_and_si128(_mm_srli_epi16(color, 10), five));
  const __m128i rg = _mm_or_si128(r, _mm_slli_epi16(g, 8));
  lo = _mm_unpacklo_epi16(rg, b);
  hi = _mm_unpackhi_epi16(rg, b);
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
    static_assert(kPad == 8);
    std::memset(top_columns, 0, kPad * sizeof(uint32_t));
    std::memset(second_columns, 0, kPad * sizeof(uint32_t));
    std::memset(top + width, 0, kPad * sizeof(uint32_t));
    std::memset(second + width, 0, kPad * sizeof(uint32_t));
  }

  void insert(uint32_t c, uint32_t v) { insert_word(top[c], second[c], v); }

  // Words that are not empty replace the best words of columns
  // c0 .. c0 + n - 1 instead of competing with them: the sprites of a line
  // whose words carry R, G, B bytes, entered lowest priority first over the
  // backdrop alone. `c0` may lie in the left pad columns.
  void overwrite_run(int32_t c0, const uint32_t* words, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      if (words[i] != kEmptyWord) top[c0 + i] = words[i];
    }
  }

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
  // The words of the line's format: the 16-bit colour, or its R, G, B bytes
  // where `rgb` is set (only the best word of each column is shown, as it
  // is: no blend, no brightness change).
  const PaletteTables* colors;
  bool rgb = false;
  bool semi_transparent_sprites = false;
  // Whether a background has entered words yet: until then the few columns
  // that sprites alone decide are not worth looking for.
  bool columns_decided = false;

  uint16_t reg(uint32_t offset) const { return load_u16(l.regs + offset); }
  // A layer's attributes in the line's format; the blend bits only where
  // effects read them.
  uint32_t attributes(uint32_t key, uint32_t layer, uint32_t target) const {
    return rgb ? rgb_attributes(key) : pack_attributes(key, layer, 0, target);
  }
  uint32_t source_bit(bool source) const { return source && !rgb ? kSourceBit : 0; }
  // The word of direct colour `color`.
  uint32_t color_word(uint16_t color) const { return rgb ? rgb_word(color) : color; }
};

#if defined(__x86_64__) || defined(__i386__)
// The words of eight 16-colour texels in two registers (columns 0-3 in
// `w0`, 4-7 in `w1`), `attributes` or-ed in: the bank's sixteen words looked
// up four byte planes at a time with SSSE3 byte shuffles.
// kBranchlessFlip: the flip chosen by a table look-up, for maps, which flip
// tiles at random; sprites keep theirs along the row and take the branch.
template <bool kBranchlessFlip = false>
[[gnu::target("ssse3"), gnu::always_inline]] inline void nibble_words_registers(uint32_t texels,
                                                                                const uint8_t (*planes)[16],
                                                                                __m128i attributes, bool hflip,
                                                                                __m128i& w0, __m128i& w1) {
  const __m128i t = _mm_cvtsi32_si128(int32_t(texels));
  const __m128i low_nibbles = _mm_set1_epi8(0x0F);
  // Byte k: texel k (the low nibble of byte k / 2 first).
  __m128i index = _mm_unpacklo_epi8(_mm_and_si128(t, low_nibbles), _mm_and_si128(_mm_srli_epi16(t, 4), low_nibbles));
  alignas(16) static constexpr uint8_t kOrder[2][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8, 8, 8, 8},
                                                        {7, 6, 5, 4, 3, 2, 1, 0, 8, 8, 8, 8, 8, 8, 8, 8}};
  if (kBranchlessFlip) {
    index = _mm_shuffle_epi8(index, _mm_load_si128(reinterpret_cast<const __m128i*>(kOrder[hflip])));
  } else if (hflip) {
    index = _mm_shuffle_epi8(index, _mm_load_si128(reinterpret_cast<const __m128i*>(kOrder[1])));
  }
  const __m128i* p = reinterpret_cast<const __m128i*>(planes);
  const __m128i low =
      _mm_unpacklo_epi8(_mm_shuffle_epi8(_mm_load_si128(p), index), _mm_shuffle_epi8(_mm_load_si128(p + 1), index));
  const __m128i high =
      _mm_unpacklo_epi8(_mm_shuffle_epi8(_mm_load_si128(p + 2), index), _mm_shuffle_epi8(_mm_load_si128(p + 3), index));
  w0 = _mm_or_si128(_mm_unpacklo_epi16(low, high), attributes);
  w1 = _mm_or_si128(_mm_unpackhi_epi16(low, high), attributes);
}

// The words of eight 16-colour texels in one register with AVX2, in screen
// order, `attributes` or-ed in: each texel's word picked from its bank's
// sixteen (`bank`) by two eight-word permutes, the texels' order (and with
// it the flip) set by the shifts that take each nibble out.
// The nibble shifts of eight texels in screen order, unflipped (the first
// eight) and flipped (the next eight).
alignas(32) inline constexpr int32_t kNibbleShifts[16] = {0, 4, 8, 12, 16, 20, 24, 28, 28, 24, 20, 16, 12, 8, 4, 0};

// nibble_words_avx2 with the eight shifts of kNibbleShifts chosen by the caller.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i nibble_words_avx2_shifted(uint32_t texels,
                                                                                     const uint32_t* bank,
                                                                                     __m256i attributes,
                                                                                     const int32_t* order) {
  const __m256i shifts = _mm256_load_si256(reinterpret_cast<const __m256i*>(order));
  const __m256i index =
      _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int32_t(texels)), shifts), _mm256_set1_epi32(15));
  const __m256i low = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bank)), index);
  const __m256i high =
      _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bank + 8)), index);
  // Indices 8-15 (bit 3 moved to the sign) take the high half's word.
  const __m256i w = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(low), _mm256_castsi256_ps(high),
                                                         _mm256_castsi256_ps(_mm256_slli_epi32(index, 28))));
  return _mm256_or_si256(w, attributes);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i nibble_words_avx2(uint32_t texels, const uint32_t* bank,
                                                                             __m256i attributes, bool hflip) {
  return nibble_words_avx2_shifted(texels, bank, attributes, kNibbleShifts + (hflip ? 8 : 0));
}

// nibble_words with nibble_words_registers; the target is asked once
// whether it has SSSE3.
[[gnu::target("ssse3")]] inline void nibble_words_ssse3(uint32_t texels, const uint8_t (*planes)[16],
                                                        uint32_t attributes, uint32_t* out, bool hflip) {
  __m128i w0, w1;
  nibble_words_registers(texels, planes, _mm_set1_epi32(int32_t(attributes)), hflip, w0, w1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), w0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), w1);
}

// Words w0, w1 into columns c .. c + 7 (kOverwrite: as Columns::overwrite_run).
template <bool kTwoDeep, bool kOverwrite = false>
[[gnu::target("sse4.1"), gnu::always_inline]] inline void insert_registers(Columns& cols, int32_t c, __m128i w0,
                                                                           __m128i w1) {
  __m128i* tp = reinterpret_cast<__m128i*>(cols.top + c);
  const __m128i t0 = _mm_loadu_si128(tp);
  const __m128i t1 = _mm_loadu_si128(tp + 1);
  if constexpr (kOverwrite) {
    const __m128i empty = _mm_set1_epi32(-1);
    _mm_storeu_si128(tp, _mm_blendv_epi8(w0, t0, _mm_cmpeq_epi32(w0, empty)));
    _mm_storeu_si128(tp + 1, _mm_blendv_epi8(w1, t1, _mm_cmpeq_epi32(w1, empty)));
    return;
  }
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
inline void nibble_words(uint32_t texels, const PaletteTables& words, uint32_t bank, uint32_t attributes, uint32_t* out,
                         bool hflip) {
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
inline void byte_words(const uint8_t* texels, const uint32_t* colors, uint32_t attributes, uint32_t* out, bool hflip) {
  if (hflip) {
    for (uint32_t k = 0; k < 8; ++k) out[7 - k] = attributes | colors[texels[k]];
  } else {
    for (uint32_t k = 0; k < 8; ++k) out[k] = attributes | colors[texels[k]];
  }
}

#if defined(__x86_64__) || defined(__i386__)
// open_row with SSE4.1's unsigned minimum: a column is decided where its
// word is at most `lowest_word`.
[[gnu::target("sse4.1")]] inline bool open_row_sse41(const uint32_t* decided, uint32_t lowest_word) {
  const __m128i lowest = _mm_set1_epi32(int32_t(lowest_word));
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(decided));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(decided + 4));
  const __m128i closed =
      _mm_and_si128(_mm_cmpeq_epi32(_mm_min_epu32(a, lowest), a), _mm_cmpeq_epi32(_mm_min_epu32(b, lowest), b));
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
[[gnu::target("sse4.1")]] inline void insert_row_sse41(Columns& cols, int32_t c, const uint32_t* words, bool two_deep) {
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

// kOverwrite: as Columns::overwrite_run.
template <bool kVector, bool kOverwrite = false>
[[gnu::always_inline]] inline void insert_row(Columns& cols, int32_t c, const uint32_t* words) {
  if constexpr (kOverwrite) return cols.overwrite_run(c, words, 8);
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (kVector) return insert_row_sse41(cols, c, words, cols.two_deep);
#endif
  if (cols.two_deep) {
    for (int32_t k = 0; k < 8; ++k) insert_word(cols.top[c + k], cols.second[c + k], words[k]);
  } else {
    for (int32_t k = 0; k < 8; ++k) cols.top[c + k] = std::min(cols.top[c + k], words[k]);
  }
}

}  // namespace span
}  // namespace gba
