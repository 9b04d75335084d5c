// Edge-directed pixel-art magnification by 2, 3 and 4 in the manner of the
// hqx filters: each pixel is compared with its eight neighbours in YUV space
// (a neighbour "differs" when its luma or chroma distance passes a
// threshold), and every output sub-pixel is interpolated from the pixel and
// the neighbours of its corner by the pattern of differences found there:
// a corner cut by a diagonal edge takes the colour across the edge, a lone
// differing diagonal neighbour is blended in lightly, and straight edges stay
// sharp. Built as its own shared library, loaded by the host window at run
// time; pixels are 32-bit 0xAARRGGBB.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kLumaThreshold = 48;
constexpr int kBlueChromaThreshold = 7;
constexpr int kRedChromaThreshold = 6;

bool g_ready = false;

struct Yuv {
  int16_t y, u, v;
};

Yuv to_yuv(uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return Yuv{int16_t((299 * r + 587 * g + 114 * b) / 1000), int16_t((-169 * r - 331 * g + 500 * b) / 1000 + 128),
             int16_t((500 * r - 419 * g - 81 * b) / 1000 + 128)};
}

bool differ(const Yuv& a, const Yuv& b) {
  return std::abs(a.y - b.y) > kLumaThreshold || std::abs(a.u - b.u) > kBlueChromaThreshold ||
         std::abs(a.v - b.v) > kRedChromaThreshold;
}

// weight 0..256 of `other` against `base`, per channel, alpha from base.
uint32_t mix(uint32_t base, uint32_t other, int weight) {
  if (weight <= 0) return base;
  if (weight >= 256) return (base & 0xFF000000u) | (other & 0x00FFFFFFu);
  const int keep = 256 - weight;
  uint32_t out = base & 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int c = ((int((base >> shift) & 0xFF) * keep + int((other >> shift) & 0xFF) * weight) + 128) >> 8;
    out |= uint32_t(c) << shift;
  }
  return out;
}

uint32_t average(uint32_t a, uint32_t b) {
  return (a & 0xFF000000u) | ((((a & 0x00FEFEFEu) >> 1) + ((b & 0x00FEFEFEu) >> 1) + (a & b & 0x00010101u)));
}

// The 3x3 neighbourhood of one pixel, edges clamped.
struct Neighbourhood {
  uint32_t p[9];
  Yuv c[9];
};

// One corner: the horizontal and vertical edge neighbours and the diagonal.
struct Corner {
  int h, v, d;
};
// Quadrants: up-left, up-right, down-left, down-right.
constexpr Corner kCorners[4] = {{3, 1, 0}, {5, 1, 2}, {3, 7, 6}, {5, 7, 8}};

// tx, ty: distance from the pixel centre toward the corner in 1/256 of half a
// pixel (0..255).
uint32_t corner_pixel(const Neighbourhood& n, const Corner& k, int tx, int ty) {
  const uint32_t centre = n.p[4];
  const bool dh = differ(n.c[4], n.c[k.h]);
  const bool dv = differ(n.c[4], n.c[k.v]);
  if (dh && dv && !differ(n.c[k.h], n.c[k.v])) {
    // A diagonal edge cuts the corner: beyond it lies the colour of both
    // edge neighbours.
    const int w = std::clamp(tx + ty - 128, 0, 256);
    return mix(centre, average(n.p[k.h], n.p[k.v]), w);
  }
  if (!dh && !dv && differ(n.c[4], n.c[k.d])) return mix(centre, n.p[k.d], std::min(tx, ty) / 2);
  return centre;
}

void scale(const uint32_t* src, uint32_t* dst, int width, int height, int s) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  // Kept between frames: the size only changes with the view.
  static thread_local std::vector<Yuv> yuv;
  yuv.resize(size_t(width) * size_t(height));
  for (size_t i = 0; i < yuv.size(); ++i) yuv[i] = to_yuv(src[i]);
  // Sub-pixel offsets from the centre, in 1/256 of half a pixel, signed.
  int offset[4];
  for (int i = 0; i < s; ++i) offset[i] = ((2 * i + 1) * 256) / s - 256;
  const size_t out_pitch = size_t(width) * size_t(s);
  Neighbourhood n;
  for (int y = 0; y < height; ++y) {
    const int rows[3] = {std::max(y - 1, 0), y, std::min(y + 1, height - 1)};
    for (int x = 0; x < width; ++x) {
      const int cols[3] = {std::max(x - 1, 0), x, std::min(x + 1, width - 1)};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          const size_t at = size_t(rows[r]) * size_t(width) + size_t(cols[c]);
          n.p[r * 3 + c] = src[at];
          n.c[r * 3 + c] = yuv[at];
        }
      uint32_t* block = dst + size_t(y) * size_t(s) * out_pitch + size_t(x) * size_t(s);
      for (int i = 0; i < s; ++i) {
        for (int j = 0; j < s; ++j) {
          const int ox = offset[j], oy = offset[i];
          const int tx = std::abs(ox), ty = std::abs(oy);
          uint32_t out;
          if (ox == 0 || oy == 0) {
            // The middle row or column of an odd scale lies between two
            // corners: both have their say.
            const int qy = oy < 0 ? 0 : 2, qx = ox < 0 ? 0 : 1;
            const uint32_t a = corner_pixel(n, kCorners[(oy == 0 ? 0 : qy) + (ox == 0 ? 0 : qx)], tx, ty);
            const uint32_t b = corner_pixel(n, kCorners[(oy == 0 ? 2 : qy) + (ox == 0 ? 1 : qx)], tx, ty);
            out = average(a, b);
          } else {
            out = corner_pixel(n, kCorners[(oy < 0 ? 0 : 2) + (ox < 0 ? 0 : 1)], tx, ty);
          }
          block[size_t(i) * out_pitch + size_t(j)] = out;
        }
      }
    }
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void hqxInit() { g_ready = true; }
__attribute__((visibility("default"))) void hq2x_32(const uint32_t* src, uint32_t* dst, int width, int height) {
  scale(src, dst, width, height, 2);
}
__attribute__((visibility("default"))) void hq3x_32(const uint32_t* src, uint32_t* dst, int width, int height) {
  scale(src, dst, width, height, 3);
}
__attribute__((visibility("default"))) void hq4x_32(const uint32_t* src, uint32_t* dst, int width, int height) {
  scale(src, dst, width, height, 4);
}
}
