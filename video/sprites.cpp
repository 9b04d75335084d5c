// Sprites (objects) from the 128 OAM entries, the OBJ window mask and the
// extra OBJ pixels of the extended view.
#include "video/render_state.h"

namespace gba {

namespace {

constexpr uint8_t kSpriteWidth[3][4] = {{8, 16, 32, 64}, {16, 32, 32, 64}, {8, 8, 16, 32}};
constexpr uint8_t kSpriteHeight[3][4] = {{8, 16, 32, 64}, {8, 8, 16, 32}, {16, 32, 32, 64}};

struct Sprite {
  uint32_t index;
  uint16_t a0, a1, a2;
  int32_t width, height;
  bool affine, double_size, color256;
  uint32_t obj_mode;
  uint32_t tile;
  int32_t x, y;  // 240-space position
  uint32_t raw_x;
  int16_t pa = 256, pb = 0, pc = 0, pd = 256;
};

// Fills `sp` for entry i; false when the entry is skipped whatever its mode.
bool select_entry(const uint8_t* oam, uint16_t dispcnt, uint32_t i, Sprite& sp) {
  const uint8_t* e = oam + i * 8;
  sp.index = i;
  sp.a0 = load_u16(e);
  sp.a1 = load_u16(e + 2);
  sp.a2 = load_u16(e + 4);
  sp.affine = (sp.a0 & 0x100) != 0;
  if (!sp.affine && (sp.a0 & 0x200)) return false;
  const uint32_t shape = sp.a0 >> 14;
  if (shape == 3) return false;
  sp.tile = sp.a2 & 0x3FF;
  if ((dispcnt & 7) >= 3 && sp.tile < 512) return false;
  const uint32_t size = sp.a1 >> 14;
  sp.width = kSpriteWidth[shape][size];
  sp.height = kSpriteHeight[shape][size];
  sp.double_size = sp.affine && (sp.a0 & 0x200);
  sp.color256 = (sp.a0 & 0x2000) != 0;
  sp.obj_mode = (sp.a0 >> 10) & 3;
  sp.y = sp.a0 & 0xFF;
  if (sp.y >= 160) sp.y -= 256;
  sp.raw_x = sp.a1 & 0x1FF;
  sp.x = (sp.raw_x & 0x100) ? int32_t(sp.raw_x) - 512 : int32_t(sp.raw_x);
  if (sp.affine) {
    const uint32_t g = (sp.a1 >> 9) & 31;
    sp.pa = int16_t(load_u16(oam + g * 32 + 6));
    sp.pb = int16_t(load_u16(oam + g * 32 + 14));
    sp.pc = int16_t(load_u16(oam + g * 32 + 22));
    sp.pd = int16_t(load_u16(oam + g * 32 + 30));
  }
  return true;
}

// OBJ palette index of texel (tx, ty), 0 when transparent.
uint32_t sprite_texel(const Sprite& sp, const uint8_t* vram, bool map_1d, int32_t tx, int32_t ty) {
  const uint32_t k = sp.color256 ? 2 : 1;
  const uint32_t t = map_1d ? sp.tile + ((ty >> 3) * (sp.width >> 3) + (tx >> 3)) * k
                            : sp.tile + (ty >> 3) * 32 + (tx >> 3) * k;
  if (sp.color256) {
    const uint32_t addr = 0x10000 + t * 32 + ((ty & 7) * 8 + (tx & 7));
    if (addr >= kVramBytes) return 0;
    return vram[addr];
  }
  const uint32_t addr = 0x10000 + t * 32 + ((ty & 7) * 4 + ((tx & 7) >> 1));
  if (addr >= kVramBytes) return 0;
  const uint8_t byte = vram[addr];
  const uint32_t nibble = (tx & 1) ? (byte >> 4) : (byte & 15);
  if (nibble == 0) return 0;
  return ((sp.a2 >> 12) * 16) + nibble;
}

// Drawn box of a sprite for the view transform: the bounding box for affine
// sprites, the sprite size for regular ones.
void drawn_box(const Sprite& sp, int32_t* w, int32_t* h) {
  const int32_t f = sp.double_size ? 2 : 1;
  *w = sp.width * f;
  *h = sp.height * f;
}

// Calls emit(j, tx, ty) for every texel of line `line` that falls inside the
// sprite, j being the screen offset from sp.x.
template <typename Emit>
void walk_sprite_row(const Sprite& sp, int32_t line, uint32_t scale, Emit&& emit) {
  const int32_t r = line - sp.y;
  if (!sp.affine) {
    const int32_t ws = sp.width * int32_t(scale);
    const int32_t hs = sp.height * int32_t(scale);
    const int32_t sw = ws < 384 ? 1 : (ws + 128) >> 8;
    const int32_t sh = hs < 384 ? 1 : (hs + 128) >> 8;
    if (r < 0 || r >= sh) return;
    int32_t sy = (sp.height * (2 * r + 1)) / (2 * sh);
    if (sp.a1 & 0x2000) sy = sp.height - 1 - sy;
    const bool hflip = (sp.a1 & 0x1000) != 0;
    for (int32_t j = 0; j < sw; ++j) {
      int32_t sx = (sp.width * (2 * j + 1)) / (2 * sw);
      if (hflip) sx = sp.width - 1 - sx;
      emit(j, sx, sy);
    }
    return;
  }
  const int32_t f = sp.double_size ? 2 : 1;
  const int32_t bw = sp.width * f;
  const int32_t bh = sp.height * f;
  if (r < 0 || r >= bh || bw < 1) return;
  const int32_t iy = r - (bh >> 1);
  int32_t u = iy * sp.pb - (bw >> 1) * sp.pa;
  int32_t v = iy * sp.pd - (bw >> 1) * sp.pc;
  for (int32_t j = 0; j < bw; ++j, u += sp.pa, v += sp.pc) {
    const int32_t tx = (u >> 8) + (sp.width >> 1);
    const int32_t ty = (v >> 8) + (sp.height >> 1);
    if (tx >= 0 && tx < sp.width && ty >= 0 && ty < sp.height) emit(j, tx, ty);
  }
}

LayerRecord sprite_record(const LineRenderState& s, const Sprite& sp, uint16_t color) {
  return make_record(color, int32_t(((sp.a2 >> 10) & 3) * 256 + sp.index), kSpriteLayer,
                     sp.obj_mode == 1 ? 1 : 0, (s.bldcnt >> 12) & 1);
}

}  // namespace

void ppu_sprite_pass(LineRenderState& s) {
  const bool map_1d = (s.dispcnt & 0x40) != 0;
  const uint8_t* obj_palette = s.palette + 0x200;
  for (int32_t i = 127; i >= 0; --i) {
    Sprite sp;
    if (!select_entry(s.oam, s.dispcnt, uint32_t(i), sp) || sp.obj_mode >= 2) continue;
    uint32_t scale = 256;
    if (s.transform) {
      int32_t w, h;
      drawn_box(sp, &w, &h);
      const ViewTransformResult vt =
          ppu_apply_view_transform(&sp.x, &sp.y, w, h, sp.tile, !sp.affine, sp.index);
      if (vt.code == 2) continue;
      if (vt.code == 1 && !sp.affine) scale = vt.scale;
    }
    walk_sprite_row(sp, s.line, scale, [&](int32_t j, int32_t tx, int32_t ty) {
      const int32_t col = sp.x + j;
      if (col < 0 || col >= 240 || !(s.window[col] & 0x10)) return;
      const uint32_t index = sprite_texel(sp, s.vram, map_1d, tx, ty);
      if (index == 0) return;
      insert_two_deep(s.top[col], s.second[col],
                      sprite_record(s, sp, load_u16(obj_palette + index * 2)));
    });
  }
}

void ppu_sprite_pass_extended(LineRenderState& s) {
  const ExtendedViewHooks& hooks = g_extended_view_hooks;
  const bool map_1d = (s.dispcnt & 0x40) != 0;
  const uint8_t* obj_palette = s.palette + 0x200;
  const bool margin_line = !s.real_line;
  const int32_t width = int32_t(s.width);
  const int32_t native_begin = s.x_offset;
  const int32_t native_end = s.x_offset + 240;
  for (int32_t i = 127; i >= 0; --i) {
    Sprite sp;
    if (!select_entry(s.oam, s.dispcnt, uint32_t(i), sp) || sp.obj_mode >= 2) continue;
    bool placed = false;
    if (hooks.sprite_y_override) {
      int32_t y = sp.y;
      if (hooks.sprite_y_override(sp.index, sp.a0, sp.a1, sp.a2, &y)) {
        if (y != sp.y) s.clear_fast();
        sp.y = y;
        placed = true;
      }
    }
    if (margin_line && !placed) continue;
    const bool repeat =
        hooks.object_x_hook && hooks.object_x_hook(sp.index, sp.a0, sp.a1, sp.a2) == 240;
    // ppu_sprite_screen_x: the game's override, its fallback, else the
    // 9-bit wrap.
    {
      int32_t x = int32_t(sp.raw_x);
      bool chosen = false;
      if (hooks.sprite_x_override && hooks.sprite_x_override(sp.index, sp.a0, sp.a1, sp.a2, &x)) {
        chosen = true;
      } else if (hooks.sprite_x_fallback) {
        x = int32_t(sp.raw_x);
        chosen = hooks.sprite_x_fallback(sp.raw_x, &x) != 0;
      }
      if (chosen) {
        if (x != sp.x) s.clear_fast();
        sp.x = x;
      }
    }
    uint32_t scale = 256;
    if (s.transform) {
      int32_t w, h;
      drawn_box(sp, &w, &h);
      const ViewTransformResult vt =
          ppu_apply_view_transform(&sp.x, &sp.y, w, h, sp.tile, !sp.affine, sp.index);
      if (vt.code == 2) continue;
      if (vt.code == 1 && !sp.affine) scale = vt.scale;
    }
    const bool free_margins = !s.remap_active && placed && hooks.extended_view_on;
    const auto sample = [&](int32_t c, int32_t tx, int32_t ty) {
      if (hooks.clip_sprites_to_view && (c < native_begin || c >= native_end)) return;
      const bool visible = (s.window[c] & 0x10) ||
                           (free_margins && (margin_line || c < native_begin || c >= native_end));
      if (!visible) return;
      const uint32_t index = sprite_texel(sp, s.vram, map_1d, tx, ty);
      if (index == 0) return;
      offer_layer_pixel(s, uint32_t(c), sprite_record(s, sp, load_u16(obj_palette + index * 2)));
    };
    walk_sprite_row(sp, s.line, scale, [&](int32_t j, int32_t tx, int32_t ty) {
      const int32_t sx = sp.x + j;
      if (!repeat) {
        const int32_t c = sx + s.x_offset;
        if (c >= 0 && c < width) sample(c, tx, ty);
        return;
      }
      if (sx < 0 || sx >= 240) return;
      const int32_t c0 = sx + s.x_offset;
      for (int32_t c = c0 % 240; c < width; c += 240) {
        if (c >= 0) sample(c, tx, ty);
      }
    });
  }
}

void ppu_obj_row_pixels(LineRenderState& s) {
  const ExtendedViewHooks& hooks = g_extended_view_hooks;
  if (!hooks.obj_row_provider || hooks.pillarbox) return;
  int32_t start = 0;
  int32_t count = 0;
  const ObjRowPixel* run = hooks.obj_row_provider(s.line, &start, &count);
  if (!run || count < 1 || count > 1280 || start < -1280 || start > 1280) return;
  const bool free_view = !s.remap_active && hooks.extended_view_on;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x = start + i;
    if (s.real_line && x >= 0 && x < 240) continue;
    const int32_t c = x + s.x_offset;
    if (c < 0 || c >= int32_t(s.width)) continue;
    const ObjRowPixel& p = run[i];
    if ((p.color & 0x8000) || p.priority > 3) continue;
    if (!(s.window[c] & 0x10) && !free_view) continue;
    offer_layer_pixel(s, uint32_t(c),
                      make_record(p.color, int32_t(p.priority * 256 + (p.order & 0x7F)),
                                  kSpriteLayer, p.blend_source, (s.bldcnt >> 12) & 1));
  }
}

void ppu_obj_window_line(uint8_t* mask, int32_t line, uint8_t dispcnt_low, const uint8_t* vram,
                         const uint8_t* oam) {
  const bool map_1d = (dispcnt_low & 0x40) != 0;
  for (int32_t i = 127; i >= 0; --i) {
    Sprite sp;
    if (!select_entry(oam, dispcnt_low, uint32_t(i), sp) || sp.obj_mode != 2) continue;
    walk_sprite_row(sp, line, 256, [&](int32_t j, int32_t tx, int32_t ty) {
      const int32_t col = sp.x + j;
      if (col < 0 || col >= 240) return;
      if (sprite_texel(sp, vram, map_1d, tx, ty)) mask[col] = 1;
    });
  }
}

}  // namespace gba
