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

}  // namespace

bool unscaled_bitmap_row(const AffineLine& sampling, const BitmapTexels& bitmap, uint32_t width, int32_t lo,
                         int32_t hi, BitmapRow* row) {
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
  std::memset(l.row, 0, size_t(black_end) * 3);
  std::memset(l.row + size_t(black_begin) * 3, 0, size_t(width - black_begin) * 3);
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
  const uint32_t* colors = ppu_palette_words(l.palette).rgb.full;
  const uint8_t* indices = l.vram + bitmap.base + first;
  uint32_t words[kMaxWidth];
  for (uint32_t c = 0; c < n; ++c) words[c] = indices[c] ? colors[indices[c]] : backdrop;
  SpanComposeLine line;
  line.row = out;
  line.width = int32_t(n);
  line.black_begin = int32_t(n);
  line.top = words;
  ppu_span_store_rgb(line, vector);
  return true;
}

}  // namespace span
}  // namespace gba
