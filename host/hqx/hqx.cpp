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

bool g_ready = false;  // the library's tables are built at load time; init only marks it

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

// One corner of a pixel: its horizontal and vertical edge neighbours and
// its diagonal, as indexes into the 3x3 neighbourhood (4 is the pixel).
struct Corner {
  int h, v, d;
};
// Quadrants: up-left, up-right, down-left, down-right.
constexpr Corner kCorners[4] = {{3, 1, 0}, {5, 1, 2}, {3, 7, 6}, {5, 7, 8}};

// How one output sub-pixel is made: from one corner, or from the mean of two
// (the middle row or column of an odd scale), with the weights of the two
// corner kinds at its position (0..256).
struct SubPixel {
  uint8_t corner[2];
  uint8_t corners;
  int16_t edge_weight;      // a diagonal edge cuts the corner
  int16_t diagonal_weight;  // a lone differing diagonal neighbour
};

// tx, ty: distance from the pixel centre toward the corner in 1/256 of half
// a pixel.
SubPixel sub_pixel(int i, int j, int s) {
  const int ox = ((2 * j + 1) * 256) / s - 256, oy = ((2 * i + 1) * 256) / s - 256;
  const int tx = std::abs(ox), ty = std::abs(oy);
  SubPixel p{};
  p.edge_weight = int16_t(std::clamp(tx + ty - 128, 0, 256));
  p.diagonal_weight = int16_t(std::min(tx, ty) / 2);
  const int qy = oy < 0 ? 0 : 2, qx = ox < 0 ? 0 : 1;
  if (ox == 0 || oy == 0) {
    p.corners = 2;
    p.corner[0] = uint8_t((oy == 0 ? 0 : qy) + (ox == 0 ? 0 : qx));
    p.corner[1] = uint8_t((oy == 0 ? 2 : qy) + (ox == 0 ? 1 : qx));
  } else {
    p.corners = 1;
    p.corner[0] = p.corner[1] = uint8_t(qy + qx);
  }
  return p;
}

enum CornerKind : uint8_t { kSharp, kEdge, kDiagonal };

void scale(const uint32_t* src, uint32_t* dst, int width, int height, int s) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  // Kept between frames: the size only changes with the view.
  static thread_local std::vector<Yuv> yuv;
  yuv.resize(size_t(width) * size_t(height));
  for (size_t i = 0; i < yuv.size(); ++i) yuv[i] = to_yuv(src[i]);
  SubPixel layout[16];
  for (int i = 0; i < s; ++i)
    for (int j = 0; j < s; ++j) layout[i * s + j] = sub_pixel(i, j, s);
  const size_t out_pitch = size_t(width) * size_t(s);
  uint32_t p[9];
  Yuv c[9];
  for (int y = 0; y < height; ++y) {
    const size_t rows[3] = {size_t(std::max(y - 1, 0)) * size_t(width), size_t(y) * size_t(width),
                            size_t(std::min(y + 1, height - 1)) * size_t(width)};
    // The neighbourhood slides one column a pixel: only the new right
    // column is read (edges repeat the border pixel).
    auto load_column = [&](int column, int k) {
      for (int r = 0; r < 3; ++r) {
        p[r * 3 + k] = src[rows[r] + size_t(column)];
        c[r * 3 + k] = yuv[rows[r] + size_t(column)];
      }
    };
    // Before the first shift both the centre and the right column are the
    // first one: the shift makes it the left (border) and centre column.
    load_column(0, 1);
    load_column(0, 2);
    for (int x = 0; x < width; ++x) {
      for (int r = 0; r < 3; ++r) {
        p[r * 3] = p[r * 3 + 1];
        c[r * 3] = c[r * 3 + 1];
        p[r * 3 + 1] = p[r * 3 + 2];
        c[r * 3 + 1] = c[r * 3 + 2];
      }
      load_column(std::min(x + 1, width - 1), 2);
      uint32_t* block = dst + size_t(y) * size_t(s) * out_pitch + size_t(x) * size_t(s);
      const uint32_t centre = p[4];
      bool flat = true;
      for (int k = 0; k < 9; ++k) flat &= p[k] == centre;
      if (flat) {
        // Most of a pixel-art picture: nothing to interpolate.
        for (int i = 0; i < s; ++i)
          for (int j = 0; j < s; ++j) block[size_t(i) * out_pitch + size_t(j)] = centre;
        continue;
      }
      // What each corner does to its sub-pixels.
      CornerKind kind[4];
      uint32_t target[4];
      bool any = false;
      for (int q = 0; q < 4; ++q) {
        const Corner& k = kCorners[q];
        const bool dh = differ(c[4], c[k.h]);
        const bool dv = differ(c[4], c[k.v]);
        kind[q] = kSharp;
        if (dh && dv && !differ(c[k.h], c[k.v])) {
          kind[q] = kEdge;
          target[q] = average(p[k.h], p[k.v]);
        } else if (!dh && !dv && differ(c[4], c[k.d])) {
          kind[q] = kDiagonal;
          target[q] = p[k.d];
        }
        any |= kind[q] != kSharp;
      }
      for (int i = 0; i < s; ++i) {
        uint32_t* row = block + size_t(i) * out_pitch;
        if (!any) {
          for (int j = 0; j < s; ++j) row[j] = centre;
          continue;
        }
        for (int j = 0; j < s; ++j) {
          const SubPixel& sp = layout[i * s + j];
          auto from = [&](int q) {
            if (kind[q] == kEdge) return mix(centre, target[q], sp.edge_weight);
            if (kind[q] == kDiagonal) return mix(centre, target[q], sp.diagonal_weight);
            return centre;
          };
          row[j] = sp.corners == 1 ? from(sp.corner[0]) : average(from(sp.corner[0]), from(sp.corner[1]));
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
