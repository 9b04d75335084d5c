#include "video/span_direct.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "video/affine_texels.h"
#include "video/span_columns.h"
#include "video/span_compose.h"

namespace gba {
namespace span {

namespace {

void fill_pixels(uint8_t* out, uint32_t n, uint32_t word) {
  for (uint32_t c = 0; c < n; ++c, out += 3) put_rgb(out, word);
}

#if defined(__x86_64__) || defined(__i386__)
// Eight pixels a step: their words gathered by index and packed to 24 bytes
// by pack_rgb_words_avx2, stored as 32 bytes whose last 8 the next
// pixels overwrite; the steps stop where those would reach past the last
// pixel. Returns the pixels stored.
[[gnu::target("avx2")]] uint32_t store_indexed_avx2(uint8_t* out, const uint8_t* indices, const uint32_t* words,
                                                    uint32_t n) {
  uint32_t c = 0;
  for (; c + 11 <= n; c += 8, out += 24) {
    const __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(indices + c)));
    const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(words), index, 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pack_rgb_words_avx2(w));
  }
  return c;
}
#endif

// Pixels of `n` (at least 1) palette indices through `words`: each word is
// stored whole, its fourth byte overwritten by the next pixel, the last
// pixel as three bytes.
void store_indexed(uint8_t* out, const uint8_t* indices, const uint32_t* words, uint32_t n) {
#if defined(__x86_64__) || defined(__i386__)
  if (has_avx2) {
    // At least three pixels are left to the steps below.
    const uint32_t c = store_indexed_avx2(out, indices, words, n);
    out += 3 * c;
    indices += c;
    n -= c;
  }
#endif
  const uint8_t* const last = indices + n - 1;
  const auto put = [&](uint32_t k) { std::memcpy(out + 3 * k, &words[indices[k]], 4); };
  for (; indices + 8 <= last; indices += 8, out += 24) {
    put(0), put(1), put(2), put(3), put(4), put(5), put(6), put(7);
  }
  for (; indices < last; ++indices, out += 3) put(0);
  put_rgb(out, words[*last]);
}

}  // namespace

bool unscaled_bitmap_row(const AffineLine& sampling, const BitmapTexels& bitmap, uint32_t width, int32_t lo, int32_t hi,
                         BitmapRow* row) {
  const int64_t last_x = int64_t(int32_t(sampling.x)) + int64_t(width) * 0x100;
  if (sampling.dx != 0x100 || sampling.dy != 0 || last_x > INT32_MAX) return false;
  const int32_t tx0 = int32_t(sampling.x) >> 8;
  const int32_t ty = int32_t(sampling.y) >> 8;
  *row = BitmapRow{lo, lo, 0};
  if (ty < 0 || ty >= bitmap.height) return true;
  row->c_begin = std::clamp(-tx0, lo, hi);
  row->c_end = std::clamp(bitmap.width - tx0, row->c_begin, hi);
  row->first = uint32_t(ty * bitmap.width + tx0 + row->c_begin);
  return true;
}

bool direct_bitmap_line(const SpanLine& l, uint32_t mode, bool vector) {
  const AffineLine sampling(l.regs, 0x20, l.line, l.x_offset);
  const BitmapTexels bitmap(l.vram, l.palette, mode, l.dispcnt);
  const int32_t width = int32_t(l.width);
  const int32_t black_end = l.black_left ? l.x_offset : 0;
  const int32_t black_begin = l.black_right ? l.x_offset + 240 : width;
  // The columns off the bitmap show the backdrop.
  BitmapRow row;
  if (!unscaled_bitmap_row(sampling, bitmap, l.width, black_end, black_begin, &row)) return false;
  const int32_t c_begin = row.c_begin, c_end = row.c_end;
  const uint32_t backdrop = rgb_word(load_u16(l.palette));
  if (black_end > 0) std::memset(l.row, 0, size_t(black_end) * 3);
  if (width > black_begin) std::memset(l.row + size_t(black_begin) * 3, 0, size_t(width - black_begin) * 3);
  fill_pixels(l.row + size_t(black_end) * 3, uint32_t(c_begin - black_end), backdrop);
  fill_pixels(l.row + size_t(c_end) * 3, uint32_t(black_begin - c_end), backdrop);
  if (c_begin == c_end) return true;
  const uint32_t first = row.first;
  uint8_t* out = l.row + size_t(c_begin) * 3;
  const uint32_t n = uint32_t(c_end - c_begin);
  if (mode != 4) {
    ppu_span_store_colors(out, l.vram + bitmap.base + 2 * first, n, vector);
    return true;
  }
  // Index 0 shows the backdrop, which is BG colour 0.
  store_indexed(out, l.vram + bitmap.base + first, ppu_palette_words(l.palette).bg_rgb, n);
  return true;
}

}  // namespace span
}  // namespace gba
