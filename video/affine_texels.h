// Texel lookup of the affine and bitmap backgrounds, shared by the record
// renderers and the span renderer.
#pragma once

#include <cstdint>

#include "video/render_state.h"

namespace gba {

// The sampling line of an affine or bitmap background: the texture
// position (24.8 fixed point, 32-bit two's complement) of column 0 and its
// step per column, from the block of PA, PB, PC, PD and the reference point
// at `pa_offset` of the register copy.
struct AffineLine {
  uint32_t x, y, dx, dy;

  AffineLine(const uint8_t* regs, uint32_t pa_offset, int32_t line, int32_t x_offset) {
    const int32_t pa = int16_t(load_u16(regs + pa_offset));
    const int32_t pb = int16_t(load_u16(regs + pa_offset + 2));
    const int32_t pc = int16_t(load_u16(regs + pa_offset + 4));
    const int32_t pd = int16_t(load_u16(regs + pa_offset + 6));
    const int32_t ref_x = sign_extend_28bit(load_u32(regs + pa_offset + 8));
    const int32_t ref_y = sign_extend_28bit(load_u32(regs + pa_offset + 12));
    x = uint32_t(ref_x) + uint32_t(line) * uint32_t(pb) - uint32_t(x_offset) * uint32_t(pa);
    y = uint32_t(ref_y) + uint32_t(line) * uint32_t(pd) - uint32_t(x_offset) * uint32_t(pc);
    dx = uint32_t(pa);
    dy = uint32_t(pc);
  }
};

struct AffineTexels {
  const uint8_t* vram;
  uint32_t char_base, screen_base, size, tiles_per_row;
  bool wrap;

  AffineTexels(const uint8_t* vram_bytes, uint16_t cnt)
      : vram(vram_bytes),
        char_base(((cnt >> 2) & 3) * 0x4000),
        screen_base(((cnt >> 8) & 0x1F) * 0x800),
        size(128u << ((cnt >> 14) & 3)),
        tiles_per_row(size / 8),
        wrap((cnt & 0x2000) != 0) {}

  // Palette index at (tx, ty), 0 when transparent or outside the map.
  uint32_t index(int32_t tx, int32_t ty) const {
    if (wrap) {
      tx &= int32_t(size - 1);
      ty &= int32_t(size - 1);
    } else if (uint32_t(tx) >= size || uint32_t(ty) >= size) {
      return 0;
    }
    const uint32_t map_addr = screen_base + (uint32_t(ty) >> 3) * tiles_per_row + (uint32_t(tx) >> 3);
    if (map_addr >= kVramBytes) return 0;
    const uint32_t tile = vram[map_addr];
    const uint32_t addr = char_base + tile * 64 + (uint32_t(ty) & 7) * 8 + (uint32_t(tx) & 7);
    if (addr >= kVramBytes) return 0;
    return vram[addr];
  }
};

// The bitmap of modes 3, 4 and 5 on the current page.
struct BitmapTexels {
  const uint8_t* vram;
  const uint8_t* palette;
  uint32_t mode;
  int32_t width, height;
  uint32_t base;

  BitmapTexels(const uint8_t* vram_bytes, const uint8_t* palette_bytes, uint32_t bitmap_mode, uint16_t dispcnt)
      : vram(vram_bytes),
        palette(palette_bytes),
        mode(bitmap_mode),
        width(bitmap_mode == 5 ? 160 : 240),
        height(bitmap_mode == 5 ? 128 : 160),
        base((bitmap_mode != 3 && (dispcnt & 0x10)) ? 0xA000 : 0) {}

  // Colour at (tx, ty); false when outside the bitmap or transparent.
  bool color(int32_t tx, int32_t ty, uint16_t* out) const {
    if (tx < 0 || tx >= width || ty < 0 || ty >= height) return false;
    const uint32_t index = uint32_t(ty * width + tx);
    if (mode == 4) {
      const uint32_t addr = base + index;
      if (addr >= kVramBytes) return false;
      const uint8_t p = vram[addr];
      if (p == 0) return false;
      *out = load_u16(palette + p * 2);
      return true;
    }
    if (base + 2 * (index + 1) > kVramBytes) return false;
    *out = load_u16(vram + base + 2 * index);
    return true;
  }
};

}  // namespace gba
