#include "video/span_direct.h"

#include <algorithm>
#include <climits>

#include "video/affine_texels.h"
#include "video/span_columns.h"
#include "video/span_compose.h"

namespace gba {
namespace span {

namespace {

// Direct colours from..to - 1 as words (see rgb_word).
void direct_colors(const uint8_t* colors, uint32_t* out, uint32_t n) {
  uint32_t c = 0;
#if defined(__SSE2__)
  for (; c + 8 <= n; c += 8) {
    __m128i lo, hi;
    rgb_words8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + 2 * c)), lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c + 4), hi);
  }
#endif
  for (; c < n; ++c) out[c] = rgb_word(load_u16(colors + 2 * c));
}

}  // namespace

bool direct_bitmap_line(const SpanLine& l, uint32_t mode, const PaletteTables& rgb, bool vector) {
  const AffineLine sampling(l.regs, 0x20, l.line, l.x_offset);
  const int64_t last_x = int64_t(int32_t(sampling.x)) + int64_t(l.width) * 0x100;
  if (sampling.dx != 0x100 || sampling.dy != 0 || last_x > INT32_MAX) return false;
  const BitmapTexels bitmap(l.vram, l.palette, mode, l.dispcnt);
  const uint32_t backdrop = rgb_word(load_u16(l.palette));
  const int32_t width = int32_t(l.width);
  // As the column path: one texel per column on one texture row, the
  // columns off the bitmap showing the backdrop.
  const int32_t tx0 = int32_t(sampling.x) >> 8;
  const int32_t ty = int32_t(sampling.y) >> 8;
  uint32_t c_begin = 0, c_end = 0;
  if (ty >= 0 && ty < bitmap.height) {
    c_begin = uint32_t(std::clamp(-tx0, 0, width));
    c_end = std::max(c_begin, uint32_t(std::clamp(bitmap.width - tx0, 0, width)));
  }
  uint32_t words[kMaxWidth];
  std::fill_n(words, c_begin, backdrop);
  std::fill(words + c_end, words + width, backdrop);
  if (c_begin < c_end) {
    const uint32_t first = uint32_t(ty * bitmap.width + tx0 + int32_t(c_begin));
    if (mode == 4) {
      const uint8_t* indices = l.vram + bitmap.base + first;
      for (uint32_t c = c_begin; c < c_end; ++c) {
        const uint8_t p = indices[c - c_begin];
        words[c] = p ? rgb.full[p] : backdrop;
      }
    } else {
      direct_colors(l.vram + bitmap.base + 2 * first, words + c_begin, c_end - c_begin);
    }
  }
  SpanComposeLine out;
  out.row = l.row;
  out.width = width;
  out.black_end = l.black_left ? l.x_offset : 0;
  out.black_begin = l.black_right ? l.x_offset + 240 : width;
  out.top = words;
  ppu_span_store_rgb(out, vector);
  return true;
}

}  // namespace span
}  // namespace gba
