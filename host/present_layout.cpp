#include "host/present_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace velmorant {

namespace {

PresentLayout centred(int32_t dw, int32_t dh, int32_t w, int32_t h, int32_t scale) {
  return PresentLayout{(dw - w) / 2, (dh - h) / 2, w, h, scale};
}

// Fits the picture by its aspect ratio, rounded to the nearest pixel.
PresentLayout rounded_fit(int32_t dw, int32_t dh, int32_t lw, int32_t lh) {
  PresentLayout l;
  if (int64_t(dw) * lh > int64_t(dh) * lw) {
    l.h = dh;
    l.w = int32_t(std::max<int64_t>(1, (int64_t(dh) * lw + lh / 2) / lh));
    l.x = (dw - l.w) / 2;
    l.y = 0;
  } else {
    l.w = dw;
    l.h = int32_t(std::max<int64_t>(1, (int64_t(dw) * lh + lw / 2) / lw));
    l.x = 0;
    l.y = (dh - l.h) / 2;
  }
  if (l.w % lw == 0 && l.h % lh == 0 && l.w / lw == l.h / lh) l.scale = l.w / lw;
  return l;
}

}  // namespace

PresentLayout compute_present_layout(int32_t dw, int32_t dh, int32_t lw, int32_t lh, const LayoutRules& r) {
  if (dw <= 0 || dh <= 0 || lw <= 0 || lh <= 0) return {};
  PresentLayout l;
  const bool standard = !r.extended && !r.adaptive;
  if (r.integer_scale) {
    const int32_t k = std::min(dw / lw, dh / lh);
    l = k >= 1 ? centred(dw, dh, k * lw, k * lh, k) : rounded_fit(dw, dh, lw, lh);
  } else if (r.adaptive) {
    l = rounded_fit(dw, dh, lw, lh);
  } else if (r.extended) {
    // Whole multiples of the aspect unit keep the exact aspect ratio.
    const int32_t g = std::gcd(lw, lh);
    const int32_t uw = lw / g, uh = lh / g;
    const int32_t k = std::min(dw / uw, dh / uh);
    if (k == 0) return {};
    l = centred(dw, dh, k * uw, k * uh, k % g == 0 ? k / g : 0);
  } else {
    const float al = float(lw) / float(lh);
    const float ad = float(dw) / float(dh);
    if (std::fabs(al - ad) < 0.0001f) {
      l = PresentLayout{0, 0, dw, dh, 0};
    } else if (al > ad) {
      const int32_t h = int32_t(std::floor(float(dw) / float(lw) * float(lh)));
      l = PresentLayout{0, (dh - h) / 2, dw, h, 0};
    } else {
      const int32_t w = int32_t(std::floor(float(dh) / float(lh) * float(lw)));
      l = PresentLayout{(dw - w) / 2, 0, w, dh, 0};
    }
  }
  if (r.top_anchor && (!standard || r.integer_scale) && dh > dw && l.h > 0 && dh > l.h)
    l.y = std::min(r.top_inset, dh - l.h);
  return l;
}

ScanlineBand scanline_band(int32_t row, int32_t h, int32_t lh) {
  ScanlineBand b;
  b.top = int32_t((2 * int64_t(row + 1) * h - h) / (2 * int64_t(lh)));
  b.bottom = int32_t(int64_t(row + 1) * h / lh);
  return b;
}

void resample_rgb24_nearest(const uint8_t* source, int32_t sw, int32_t sh, uint8_t* destination, int32_t tw,
                            int32_t th) {
  for (int32_t i = 0; i < th; ++i) {
    const uint8_t* row = source + size_t(int64_t(i) * sh / th) * size_t(sw) * 3;
    uint8_t* out = destination + size_t(i) * size_t(tw) * 3;
    for (int32_t j = 0; j < tw; ++j) {
      const uint8_t* p = row + size_t(int64_t(j) * sw / tw) * 3;
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
      out += 3;
    }
  }
}

}  // namespace velmorant
