#include "video/span_compose.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>
#include <tmmintrin.h>
#endif

#include "video/layer_record.h"
#include "video/palette_words.h"
#include "video/render_state.h"
#include "video/span_columns.h"

namespace gba {

namespace {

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
// 24 bytes at `out`; without SSSE3 (kSsse3 false) one byte more is written,
// which the caller's next pixel overwrites.
template <bool kSsse3>
inline void store_rgb8(uint8_t* out, __m128i lo, __m128i hi) {
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (kSsse3) {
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
#if defined(__x86_64__) || defined(__i386__)
// WordComposer8's halves with SSE4.1's unsigned pack.
[[gnu::target("sse4.1")]] inline __m128i low_halves_sse41(__m128i a, __m128i b) {
  const __m128i low = _mm_set1_epi32(0xFFFF);
  return _mm_packus_epi32(_mm_and_si128(a, low), _mm_and_si128(b, low));
}
[[gnu::target("sse4.1")]] inline __m128i high_halves_sse41(__m128i a, __m128i b) {
  return _mm_packus_epi32(_mm_srli_epi32(a, 16), _mm_srli_epi32(b, 16));
}
#endif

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

  // The low and the high 16 bits of the words of a and b, in eight lanes;
  // kSse41: compiled for SSE4.1.
  template <bool kSse41>
  static __m128i low_halves(__m128i a, __m128i b) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (kSse41) return low_halves_sse41(a, b);
#endif
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
  }
  template <bool kSse41>
  static __m128i high_halves(__m128i a, __m128i b) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (kSse41) return high_halves_sse41(a, b);
#endif
    return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
  }
  // 5-bit channels to 8 bits by repeating the top bits: v * 33 / 4 is
  // v << 3 | v >> 2.
  static __m128i expand5(__m128i v) { return _mm_srli_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(33)), 2); }
  static __m128i select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  __m128i brightness(__m128i v, int16_t max) const {
    if (darken) {
      const __m128i down = _mm_add_epi16(_mm_mullo_epi16(v, evy), _mm_set1_epi16(int16_t(kDarkenRound)));
      return _mm_sub_epi16(v, _mm_srli_epi16(down, 4));
    }
    const __m128i up = _mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(max), v), evy);
    return _mm_add_epi16(v, _mm_srli_epi16(_mm_add_epi16(up, _mm_set1_epi16(int16_t(kBrightenRound))), 4));
  }
  __m128i alpha(__m128i a, __m128i b, int16_t max) const {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, eva), _mm_mullo_epi16(b, evb));
    return _mm_min_epi16(_mm_set1_epi16(max), _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(8)), 4));
  }

  // kAlpha: whether alpha blending can happen on the line (else the second
  // words are not read); kBright: whether a brightness effect can.
  template <bool kAlpha, bool kBright, bool kSse41>
  void compose(uint8_t* out, const uint32_t* top, const uint32_t* second) const {
    const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
    const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 4));
    const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second));
    const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 4));
    const __m128i tc = low_halves<kSse41>(t0, t1), th = high_halves<kSse41>(t0, t1);
    const __m128i sc = low_halves<kSse41>(s0, s1), sh = high_halves<kSse41>(s0, s1);
    // Attribute half: source bit 0, target bit 1, layer bits 2-4, key above.
    const __m128i one = _mm_set1_epi16(1), five = _mm_set1_epi16(31);
    const __m128i sprite_layer = _mm_set1_epi16(int16_t(kSpriteLayer));
    const __m128i source = _mm_cmpeq_epi16(_mm_and_si128(th, one), one);
    const __m128i top_sprite = _mm_cmpeq_epi16(_mm_and_si128(_mm_srli_epi16(th, 2), _mm_set1_epi16(7)), sprite_layer);
    const __m128i second_sprite =
        _mm_cmpeq_epi16(_mm_and_si128(_mm_srli_epi16(sh, 2), _mm_set1_epi16(7)), sprite_layer);
    const __m128i target = _mm_cmpeq_epi16(_mm_and_si128(sh, _mm_set1_epi16(2)), _mm_set1_epi16(2));
    const __m128i absent = _mm_cmpeq_epi16(sh, _mm_set1_epi16(-1));
    const __m128i blendable =
        _mm_andnot_si128(_mm_or_si128(absent, _mm_and_si128(top_sprite, second_sprite)), _mm_and_si128(source, target));
    const __m128i use_alpha =
        kAlpha ? _mm_and_si128(blendable, _mm_or_si128(alpha_mode, top_sprite)) : _mm_setzero_si128();
    const __m128i use_bright =
        kBright ? _mm_andnot_si128(use_alpha, _mm_and_si128(source, bright_mode)) : _mm_setzero_si128();

    const __m128i r = _mm_and_si128(tc, five);
    const __m128i g =
        _mm_add_epi16(_mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(tc, 5), five), 1), _mm_srli_epi16(tc, 15));
    const __m128i b = _mm_and_si128(_mm_srli_epi16(tc, 10), five);
    const __m128i r2 = _mm_and_si128(sc, five);
    const __m128i g2 =
        _mm_add_epi16(_mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(sc, 5), five), 1), _mm_srli_epi16(sc, 15));
    const __m128i b2 = _mm_and_si128(_mm_srli_epi16(sc, 10), five);
    const auto pick = [&](__m128i plain, __m128i a2, int16_t max) {
      __m128i v = plain;
      if constexpr (kBright) v = select(use_bright, brightness(plain, max), v);
      if constexpr (kAlpha) v = select(use_alpha, alpha(plain, a2, max), v);
      return v;
    };
    const __m128i rf = pick(r, r2, 31);
    const __m128i gf = _mm_srli_epi16(pick(g, g2, 63), 1);
    const __m128i bf = pick(b, b2, 31);
    store_channels<kSse41>(out, rf, gf, bf);
  }

  // Eight pixels' 5-bit channels, one per 16-bit lane, as their RGB bytes
  // (see store_rgb8 for the byte written past them).
  template <bool kSsse3>
  static void store_channels(uint8_t* out, __m128i r, __m128i g, __m128i b) {
    // 5 bits to 8 by repeating the top bits, then R, G, B bytes per pixel.
    const __m128i rg = _mm_or_si128(expand5(r), _mm_slli_epi16(expand5(g), 8));
    const __m128i bz = expand5(b);
    const __m128i lo = _mm_unpacklo_epi16(rg, bz);  // pixels 0-3: R G B 0
    const __m128i hi = _mm_unpackhi_epi16(rg, bz);
    store_rgb8<kSsse3>(out, lo, hi);
  }
};
#endif

// kVector: compiled for SSSE3 and SSE4.1, whose eight-pixel stores write
// exactly their 24 bytes, so that the last group of the line needs no
// scalar tail.
template <bool kVector>
[[gnu::always_inline]] inline void compose_body(const SpanComposeLine& l, const BlendParams& p) {
  const int32_t width = l.width;
  const int32_t black_end = l.black_end;
  const int32_t black_begin = l.black_begin;
  std::memset(l.row, 0, size_t(black_end) * 3);
  std::memset(l.row + size_t(black_begin) * 3, 0, size_t(width - black_begin) * 3);
  uint8_t* out = l.row + size_t(black_end) * 3;
  // The last column a group of eight may start at.
  const int32_t last_group = kVector ? black_begin - 8 : black_begin - 9;
  // Without an effect mode only semi-transparent sprites blend.
  if (p.mode == 0 && !l.semi_transparent_sprites) {
    int32_t c = black_end;
#if defined(__SSE2__)
    // Eight at a time, each group writing one byte past its pixels as the
    // composer's groups do.
    const __m128i five = _mm_set1_epi16(31);
    for (; c <= last_group; c += 8, out += 24) {
      const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.top + c));
      const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.top + c + 4));
      const __m128i tc = WordComposer8::low_halves<kVector>(t0, t1);
      const __m128i r = _mm_and_si128(tc, five);
      const __m128i g = _mm_and_si128(_mm_srli_epi16(tc, 5), five);
      const __m128i b = _mm_and_si128(_mm_srli_epi16(tc, 10), five);
      WordComposer8::store_channels<kVector>(out, r, g, b);
    }
#endif
    for (; c < black_begin; ++c, out += 3) {
      const uint32_t t = l.top[c];
      out[0] = kExpand5.v[t & 0x1F];
      out[1] = kExpand5.v[(t >> 5) & 0x1F];
      out[2] = kExpand5.v[(t >> 10) & 0x1F];
    }
    return;
  }
  int32_t c = black_end;
#if defined(__SSE2__)
  // Without SSSE3 the groups stop short of the last pixel: each writes one
  // byte past its eight pixels, which the next group or the tail overwrites.
  const WordComposer8 composer8(p);
  // Alpha blending needs the second words, kept only where a blend can
  // happen; a brightness effect only where its mode and factor ask for one.
  const bool alpha = l.alpha_possible;
  const bool bright = p.mode >= 2 && p.evy != 0;
  const auto groups = [&](auto run) {
    for (; c <= last_group; c += 8, out += 24) run(out, l.top + c, l.second + c);
  };
  if (alpha && bright) {
    groups([&](uint8_t* o, const uint32_t* t, const uint32_t* s) { composer8.compose<true, true, kVector>(o, t, s); });
  } else if (alpha) {
    groups([&](uint8_t* o, const uint32_t* t, const uint32_t* s) { composer8.compose<true, false, kVector>(o, t, s); });
  } else {
    groups([&](uint8_t* o, const uint32_t* t, const uint32_t* s) { composer8.compose<false, true, kVector>(o, t, s); });
  }
#endif
  const WordComposer composer(p);
  for (; c < black_begin; ++c, out += 3) composer(out, l.top[c], l.second[c]);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("ssse3,sse4.1"), gnu::flatten]] void compose_vector(const SpanComposeLine& l, const BlendParams& p) {
  compose_body<true>(l, p);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Eight pixels a step: each half packed to twelve bytes inside its lane,
// the halves joined by a permute and stored as 32 bytes, the last eight of
// which the next step overwrites; the steps stop where those would reach
// past the row's last pixel.
// Returns the pixels stored. The row pointer is held in a register: the
// stores could alias one held in memory.
[[gnu::target("avx2")]] int32_t store_rgb_avx2(uint8_t* out, const uint32_t* top, int32_t n) {
  int32_t c = 0;
  const auto step = [](const uint32_t* words, uint8_t* to) __attribute__((target("avx2"))) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                        span::pack_rgb_words_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words))));
  };
  // Four steps at a time where all fit, for fewer loop tests (a line of 240
  // is seven of these and one single step; the last eight go to the
  // SSE form).
  for (; c + 35 <= n; c += 32, out += 96) {
    step(top + c, out);
    step(top + c + 8, out + 24);
    step(top + c + 16, out + 48);
    step(top + c + 24, out + 72);
  }
  for (; c + 19 <= n; c += 16, out += 48) {
    step(top + c, out);
    step(top + c + 8, out + 24);
  }
  for (; c + 11 <= n; c += 8, out += 24) step(top + c, out);
  return c;
}

[[gnu::target("ssse3")]] void store_rgb_ssse3(uint8_t* out, const uint32_t* top, int32_t n) {
  int32_t c = 0;
  if (span::has_avx2) {
    c = store_rgb_avx2(out, top, n);
    out += 3 * c;
  }
  // Sixteen pixels to three stores of 16 bytes: each group of four packed
  // to twelve bytes, at the low or the high end of its register, and the
  // stores cut from neighbouring registers.
  const __m128i low = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i high = _mm_setr_epi8(-1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14);
  for (; c + 16 <= n; c += 16, out += 48) {
    const __m128i* in = reinterpret_cast<const __m128i*>(top + c);
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(in), high);       // bytes 0-11 at 4-15
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), high);   // 12-23 at 4-15
    const __m128i c2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), high);  // 24-35 at 4-15
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), low);    // 36-47 at 0-11
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_alignr_epi8(_mm_srli_si128(b, 4), a, 4));
    _mm_storeu_si128(o + 1, _mm_alignr_epi8(_mm_srli_si128(c2, 4), b, 8));
    _mm_storeu_si128(o + 2, _mm_alignr_epi8(d, c2, 12));
  }
  for (; c + 8 <= n; c += 8, out += 24) {
    store_rgb8_ssse3(out, _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + c)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + c + 4)));
  }
  for (; c < n; ++c, out += 3) put_rgb(out, top[c]);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Sixteen colours a step. Each channel is widened by one multiply: with its
// five bits at the top of a lane's low 16 (red shifted there, green and blue
// masked where they stand), the high half of the product by 33 / 4 shifted
// to match is (v << 3) | (v >> 2), as rgb_word has it. The R G B 0 words are
// packed by pack_rgb_words_avx2; the step's second store ends 8 bytes past
// its pixels, so the last step of a run stores its second half exactly.
// Returns the colours stored (a multiple of 16).
[[gnu::target("avx2")]] uint32_t store_colors_avx2(uint8_t* out, const uint8_t* colors, uint32_t n) {
  const __m256i green = _mm256_set1_epi16(0x03E0), blue = _mm256_set1_epi16(0x7C00);
  // 33 / 4 scaled by 2^16 over each channel's place: 2^11, 2^5, 2^10.
  const __m256i red_scale = _mm256_set1_epi16(264), green_scale = _mm256_set1_epi16(16896),
                blue_scale = _mm256_set1_epi16(528);
  const uint32_t steps = n / 16;
  for (uint32_t s = 0; s < steps; ++s, colors += 32, out += 48) {
    const __m256i color = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colors));
    const __m256i r = _mm256_mulhi_epu16(_mm256_slli_epi16(color, 11), red_scale);
    const __m256i g = _mm256_mulhi_epu16(_mm256_and_si256(color, green), green_scale);
    const __m256i b = _mm256_mulhi_epu16(_mm256_and_si256(color, blue), blue_scale);
    const __m256i rg = _mm256_or_si256(r, _mm256_slli_epi16(g, 8));
    // Colours 0-3 and 8-11, then 4-7 and 12-15, as R G B 0 words.
    const __m256i lo = _mm256_unpacklo_epi16(rg, b), hi = _mm256_unpackhi_epi16(rg, b);
    const __m256i first = _mm256_permute2x128_si256(lo, hi, 0x20), second = _mm256_permute2x128_si256(lo, hi, 0x31);
    const __m256i a = span::pack_rgb_words_avx2(first);
    const __m256i z = span::pack_rgb_words_avx2(second);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
    if (s + 1 < steps) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24), z);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_castsi256_si128(z));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(z, 1));
    }
  }
  return steps * 16;
}

[[gnu::target("ssse3")]] void store_colors_ssse3(uint8_t* out, const uint8_t* colors, uint32_t n) {
  const __m128i five = _mm_set1_epi16(31);
  uint32_t c = 0;
  if (span::has_avx2) {
    c = store_colors_avx2(out, colors, n);
    out += 3 * c;
  }
  for (; c + 8 <= n; c += 8, out += 24) {
    const __m128i color = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + 2 * c));
    WordComposer8::store_channels<true>(out, _mm_and_si128(color, five), _mm_and_si128(_mm_srli_epi16(color, 5), five),
                                        _mm_and_si128(_mm_srli_epi16(color, 10), five));
  }
  for (; c < n; ++c, out += 3) put_rgb(out, rgb_word(load_u16(colors + 2 * c)));
}
#endif

}  // namespace

void ppu_span_store_colors(uint8_t* out, const uint8_t* colors, uint32_t n, bool vector) {
#if defined(__x86_64__) || defined(__i386__)
  if (vector) return store_colors_ssse3(out, colors, n);
#else
  (void)vector;
#endif
  for (uint32_t c = 0; c < n; ++c, out += 3) put_rgb(out, rgb_word(load_u16(colors + 2 * c)));
}

void ppu_span_store_rgb(const SpanComposeLine& l, bool vector) {
  if (l.black_end > 0) std::memset(l.row, 0, size_t(l.black_end) * 3);
  if (l.width > l.black_begin) std::memset(l.row + size_t(l.black_begin) * 3, 0, size_t(l.width - l.black_begin) * 3);
  uint8_t* out = l.row + size_t(l.black_end) * 3;
  const uint32_t* top = l.top + l.black_end;
  const int32_t n = l.black_begin - l.black_end;
#if defined(__x86_64__) || defined(__i386__)
  if (vector) return store_rgb_ssse3(out, top, n);
#else
  (void)vector;
#endif
  for (int32_t c = 0; c < n; ++c, out += 3) put_rgb(out, top[c]);
}

void ppu_span_compose(const SpanComposeLine& line, const BlendParams& p, bool vector) {
#if defined(__x86_64__) || defined(__i386__)
  if (vector) return compose_vector(line, p);
#else
  (void)vector;
#endif
  compose_body<false>(line, p);
}

}  // namespace gba
