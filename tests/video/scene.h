// Small synthetic scenes for the video tests: plain guest memories and
// registers, rendered through the line renderers, and golden pictures kept
// as reviewed PNG fixtures beside this file (tests/video/golden). Set
// VELMORANT_UPDATE_GOLDEN=1 to rewrite the fixtures from the current output.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/picture.h"

namespace videotest {

struct Scene {
  std::vector<uint8_t> io = std::vector<uint8_t>(0x400, 0);
  std::vector<uint8_t> vram = std::vector<uint8_t>(0x18000, 0);
  std::vector<uint8_t> oam = std::vector<uint8_t>(0x400, 0);
  std::vector<uint8_t> palette = std::vector<uint8_t>(0x400, 0);

  uint16_t dispcnt() const { return uint16_t(io[0] | (io[1] << 8)); }
  void reg(uint32_t offset, uint16_t value);
  void reg32(uint32_t offset, uint32_t value);
  void bg_color(uint32_t index, uint16_t color);
  void obj_color(uint32_t index, uint16_t color);
  void vram16(uint32_t offset, uint16_t value);
  // Sprite attributes of OAM entry i.
  void sprite(uint32_t i, uint16_t attr0, uint16_t attr1, uint16_t attr2);
  // Affine parameters of OAM group g.
  void sprite_affine(uint32_t g, int16_t pa, int16_t pb, int16_t pc, int16_t pd);
  // A 4-bit tile whose texel (x, y) is pick(x, y) (0..15).
  template <typename F>
  void tile4(uint32_t address, F pick) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        uint8_t& b = vram[address + y * 4 + x / 2];
        const uint8_t v = uint8_t(pick(x, y) & 15);
        b = (x & 1) ? uint8_t((b & 0x0F) | (v << 4)) : uint8_t((b & 0xF0) | v);
      }
  }
  template <typename F>
  void tile8(uint32_t address, F pick) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) vram[address + y * 8 + x] = uint8_t(pick(x, y));
  }

  // The 240 x 160 picture from ppu_render_line (registers as they are).
  testsupport::Rgb888Picture render() const;
  // One extended frame row per line 0..159, `width` wide with the native
  // picture at `x_offset`.
  testsupport::Rgb888Picture render_extended(uint32_t width, uint32_t x_offset) const;
};

// Colour helpers.
constexpr uint16_t bgr(uint32_t r, uint32_t g, uint32_t b) {
  return uint16_t((r & 31) | ((g & 31) << 5) | ((b & 31) << 10));
}

// Fills palette banks and glyph tiles used by several scenes: 16-colour banks
// with distinct hues, and tiles showing an "F" glyph (entry 15, or 255 for
// 8-bit tiles) on a fill colour that depends on the tile, with a transparent
// last row and column, so flips, rotation and wrap show.
int glyph_texel(int x, int y, uint32_t tile, int levels);
void fill_standard_palettes(Scene& s);
void fill_marker_tiles4(Scene& s, uint32_t char_base, uint32_t count);
void fill_marker_tiles8(Scene& s, uint32_t base, uint32_t count);

// Compares with tests/video/golden/<name>.png (exact bytes); rewrites the
// fixture instead when VELMORANT_UPDATE_GOLDEN is on.
void expect_golden(const testsupport::Rgb888Picture& picture, const std::string& name);

// One RGB888 colour, comparable and printable in test messages.
struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Rgb& c) {
  return o << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
// A 15-bit colour as the renderers write it out.
inline Rgb expand(uint16_t c) {
  uint8_t v[3];
  testsupport::bgr555_to_rgb888(c, v);
  return {v[0], v[1], v[2]};
}

// RGB888 of pixel (x, y).
inline const uint8_t* pixel(const testsupport::Rgb888Picture& p, int x, int y) {
  return p.pixels.data() + (size_t(y) * p.width + x) * 3;
}

}  // namespace videotest
