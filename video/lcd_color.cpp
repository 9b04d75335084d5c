// LCD colour models: colour-correction tables for the handheld's screen
// types and their application to frames.
#include "video/lcd_color.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gba {

namespace {

struct Primaries {
  double rx, ry, gx, gy, bx, by, wx, wy;
};

constexpr Primaries kReflectiveScreen{0.4925, 0.31, 0.315, 0.4825, 0.1625, 0.1925, 0.3127, 0.329};
constexpr Primaries kBacklitScreen{0.6191, 0.3454, 0.3269, 0.6003, 0.1436, 0.0893, 0.3127, 0.329};
constexpr Primaries kStandardDisplay{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
constexpr Primaries kWideDisplay{0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};

struct PhysicalModel {
  double black_level;
  double brightness;
  double level_default;
  bool lit_by_level;  // gamma 2.2 + 1.6 x level, else 2.2
  const Primaries* screen;
};

// Indexed by ScreenModel; raw and classic have no physical model.
constexpr PhysicalModel kPhysicalModels[5] = {
    {0, 0, 0, false, nullptr},
    {0.055, 0.91, 0.7, true, &kReflectiveScreen},
    {0.03, 0.91, 0.15, true, &kReflectiveScreen},
    {0.002, 0.935, 0, false, &kBacklitScreen},
    {0, 0, 0, false, nullptr},
};

constexpr std::string_view kModelNames[5] = {"raw", "unlit", "frontlit", "backlit", "classic"};

uint8_t to_byte(double value) {
  if (value < 0) return 0;
  return uint8_t(std::min(value, 1.0) * 255.0 + 0.5);
}

LcdMatrix matrix_of(const Primaries& p) { return lcd_xyz_matrix(p.rx, p.ry, p.gx, p.gy, p.bx, p.by, p.wx, p.wy); }

LcdMatrix multiply(const LcdMatrix& a, const LcdMatrix& b) {
  LcdMatrix m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
  return m;
}

uint32_t pack(uint8_t r, uint8_t g, uint8_t b, int32_t order) {
  return order == 2 ? 0xFF000000u | (uint32_t(b) << 16) | (uint32_t(g) << 8) | r
                    : 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

// The four bytes at p as a little-endian word, whatever the host's order.
uint32_t load_le32(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  return w;
}

}  // namespace

bool lcd_parse_screen_model(const char* text, size_t length, ScreenModel* out) {
  if (!text || !out) return false;
  const std::string_view value(text, length);
  for (int i = 0; i < 5; ++i) {
    if (value == kModelNames[i]) {
      *out = ScreenModel(i);
      return true;
    }
  }
  return false;
}

LcdMatrix lcd_xyz_matrix(double rx, double ry, double gx, double gy, double bx, double by, double wx, double wy) {
  const double xs[3] = {rx, gx, bx};
  const double ys[3] = {ry, gy, by};
  LcdMatrix p{};
  for (int i = 0; i < 3; ++i) {
    p[0][i] = xs[i] / ys[i];
    p[1][i] = 1.0;
    p[2][i] = (1.0 - xs[i] - ys[i]) / ys[i];
  }
  const double w[3] = {wx / wy, 1.0, (1.0 - wx - wy) / wy};
  const LcdMatrix inv = lcd_invert_3x3(p);
  for (int i = 0; i < 3; ++i) {
    const double s = inv[i][0] * w[0] + inv[i][1] * w[1] + inv[i][2] * w[2];
    for (int r = 0; r < 3; ++r) p[r][i] *= s;
  }
  return p;
}

LcdMatrix lcd_invert_3x3(const LcdMatrix& m) {
  LcdMatrix c{};
  c[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  c[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
  c[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  c[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  c[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  c[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
  c[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  c[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
  c[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  const double det = m[0][0] * c[0][0] + m[0][1] * c[1][0] + m[0][2] * c[2][0];
  for (auto& row : c)
    for (double& v : row) v /= det;
  return c;
}

void lcd_build_color_table(LcdColorTable& table, const LcdSettings& settings, int32_t texture_format) {
  table.rgb24.reset();
  table.identity = false;
  table.argb.reset();
  table.argb_format = 0;
  const int32_t model = settings.model;
  if (model < 1 || model > 4) {
    table.identity = true;
    return;
  }
  table.rgb24 = std::make_unique<uint8_t[]>(32768 * 3);
  uint8_t* out = table.rgb24.get();
  if (model == int32_t(ScreenModel::classic)) {
    constexpr double kExponent = 0.45454545454545453;
    constexpr double kFactor = 0.9107142857142857;
    for (uint32_t c = 0; c < 32768; ++c) {
      const double r = double(c & 31) / 31, g = double((c >> 5) & 31) / 31, b = double((c >> 10) & 31) / 31;
      const double r4 = r * r * r * r, g4 = g * g * g * g, b4 = b * b * b * b;
      out[c * 3 + 0] = to_byte(std::pow((255 * r4 + 50 * g4 + 0 * b4) / 255, kExponent) * kFactor);
      out[c * 3 + 1] = to_byte(std::pow((10 * r4 + 230 * g4 + 30 * b4) / 255, kExponent) * kFactor);
      out[c * 3 + 2] = to_byte(std::pow((50 * r4 + 10 * g4 + 220 * b4) / 255, kExponent) * kFactor);
    }
  } else {
    const PhysicalModel& pm = kPhysicalModels[model];
    double level = settings.level < 0 ? pm.level_default : std::min(settings.level, 1.0);
    const double gamma = pm.lit_by_level ? 2.2 + 1.6 * level : 2.2;
    const Primaries& display = settings.target_gamut == 1 ? kWideDisplay : kStandardDisplay;
    const LcdMatrix m = multiply(lcd_invert_3x3(matrix_of(display)), matrix_of(*pm.screen));
    const double d = pm.black_level;
    for (uint32_t c = 0; c < 32768; ++c) {
      const double ch[3] = {double(c & 31) / 31, double((c >> 5) & 31) / 31, double((c >> 10) & 31) / 31};
      double l[3];
      for (int i = 0; i < 3; ++i) l[i] = std::min(std::pow(ch[i], gamma) * pm.brightness, 1.0);
      for (int i = 0; i < 3; ++i) {
        const double v = m[i][0] * l[0] + m[i][1] * l[1] + m[i][2] * l[2];
        double f = std::clamp(v, 0.0, 1.0) * (1 - d) + d;
        f = f <= 0.0031308 ? 12.92 * f : 1.055 * std::pow(f, 0.4166666666666667) - 0.055;
        out[c * 3 + i] = to_byte(f);
      }
    }
  }
  if (texture_format != 0) lcd_expand_argb32(table, texture_format);
}

void lcd_expand_argb32(LcdColorTable& table, int32_t format) {
  const int32_t order = format == 2 ? 2 : 1;
  table.argb.reset();
  if (table.rgb24) {
    table.argb = std::make_unique<uint32_t[]>(32768);
    const uint8_t* rgb = table.rgb24.get();
    for (uint32_t c = 0; c < 32768; ++c) table.argb[c] = pack(rgb[c * 3], rgb[c * 3 + 1], rgb[c * 3 + 2], order);
  }
  table.argb_format = format;
}

void lcd_set_texture_format(LcdColorTable& table, int32_t format) {
  if (table.rgb24 && format != 0) lcd_expand_argb32(table, format);
}

void lcd_apply_rgb24(const LcdColorTable& table, const uint8_t* source, uint8_t* destination, int32_t width,
                     int32_t height) {
  if (width <= 0 || height <= 0) return;
  const size_t pixels = size_t(width) * size_t(height);
  if (!table.rgb24) {
    if (source != destination) std::memmove(destination, source, pixels * 3);
    return;
  }
  const uint8_t* lut = table.rgb24.get();
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* s = source + i * 3;
    const uint8_t* e = lut + ((s[0] >> 3) + (s[1] >> 3) * 32 + (s[2] >> 3) * 1024) * 3;
    uint8_t* d = destination + i * 3;
    d[0] = e[0];
    d[1] = e[1];
    d[2] = e[2];
  }
}

namespace {

#if defined(__x86_64__)
const bool kCpuBmi2 = __builtin_cpu_supports("bmi2");

// The table's texels for all but the last pixel: one 4-byte load a pixel,
// whose low three bytes are its red, green and blue, and one bit extract
// for the table's index (the top five bits of each), four pixels a pass.
[[gnu::target("bmi2")]] void pack_texels_bmi2(const uint32_t* texels, const uint8_t* source, uint32_t* destination,
                                              size_t loaded) {
  constexpr uint32_t kTopFive = 0xF8F8F8u;
  size_t i = 0;
  for (; i + 4 <= loaded; i += 4, source += 12) {
    destination[i] = texels[_pext_u32(load_le32(source), kTopFive)];
    destination[i + 1] = texels[_pext_u32(load_le32(source + 3), kTopFive)];
    destination[i + 2] = texels[_pext_u32(load_le32(source + 6), kTopFive)];
    destination[i + 3] = texels[_pext_u32(load_le32(source + 9), kTopFive)];
  }
  for (; i < loaded; ++i, source += 3) destination[i] = texels[_pext_u32(load_le32(source), kTopFive)];
}

const bool kCpuSsse3 = __builtin_cpu_supports("ssse3");

// The raw model's texels for the pixels whose 16-byte loads stay inside
// the frame, four a shuffle: each pixel's red, green and blue bytes in the
// texel's order, alpha set. The count packed.
[[gnu::target("ssse3")]] size_t pack_raw_ssse3(const uint8_t* source, uint32_t* destination, size_t pixels, bool abgr) {
  const __m128i order = abgr ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                             : _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
  size_t i = 0;
  for (; 3 * i + 16 <= 3 * pixels; i += 4) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_or_si128(_mm_shuffle_epi8(bytes, order), alpha));
  }
  return i;
}
#endif

}  // namespace

void lcd_pack_argb32(const LcdColorTable& table, const uint8_t* source, uint32_t* destination, int32_t width,
                     int32_t height, bool abgr) {
  if (width <= 0 || height <= 0) return;
  const size_t pixels = size_t(width) * size_t(height);
  const int32_t order = abgr ? 2 : 1;
  // One loop per case: the choice is made once a frame, not once a pixel.
  if (table.argb && (table.argb_format == 2 ? 2 : 1) == order) {
    const uint32_t* texels = table.argb.get();
#if defined(__x86_64__)
    if (kCpuBmi2) {
      const size_t loaded = pixels - 1;
      pack_texels_bmi2(texels, source, destination, loaded);
      const uint8_t* s = source + loaded * 3;
      destination[loaded] = texels[(s[0] >> 3) | (s[1] >> 3) << 5 | (s[2] >> 3) << 10];
      return;
    }
#endif
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* s = source + i * 3;
      destination[i] = texels[(s[0] >> 3) | (s[1] >> 3) << 5 | (s[2] >> 3) << 10];
    }
    return;
  }
  if (table.rgb24) {
    const uint8_t* lut = table.rgb24.get();
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* s = source + i * 3;
      const uint8_t* e = lut + ((s[0] >> 3) | (s[1] >> 3) << 5 | (s[2] >> 3) << 10) * 3;
      destination[i] = pack(e[0], e[1], e[2], order);
    }
    return;
  }
  // The raw model: one 4-byte load per pixel whose low three bytes are the
  // pixel's red, green and blue; the last pixel is read bytewise so nothing
  // past the frame is touched.
  const size_t loaded = pixels - 1;
  size_t first = 0;
#if defined(__x86_64__)
  if (kCpuSsse3) first = pack_raw_ssse3(source, destination, pixels, order == 2);
#endif
  if (order == 2) {
    for (size_t i = first; i < loaded; ++i) destination[i] = 0xFF000000u | (load_le32(source + i * 3) & 0xFFFFFFu);
  } else {
    // Reversing the word puts red, green, blue in the top three bytes.
    for (size_t i = first; i < loaded; ++i)
      destination[i] = 0xFF000000u | __builtin_bswap32(load_le32(source + i * 3)) >> 8;
  }
  const uint8_t* last = source + loaded * 3;
  destination[loaded] = pack(last[0], last[1], last[2], order);
}

const char* lcd_texture_backend_name() { return "HLE (fused native texture packing; RGB24 capability fallback)"; }

}  // namespace gba
