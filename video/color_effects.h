// The colour special effects of one column from its two best layers, shared
// by the record compositor and the span renderer so that both give the same
// bytes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "video/layer_record.h"

namespace gba {

// Colour-effect parameters of a line.
struct BlendParams {
  uint32_t mode = 0;
  uint32_t eva = 0, evb = 0, evy = 0;
};

// 5-bit channel to 8 bits by repeating the top bits.
inline constexpr auto kExpand5 = [] {
  struct Table {
    uint8_t v[32];
  } t{};
  for (int i = 0; i < 32; ++i) t.v[i] = uint8_t((i << 3) | (i >> 2));
  return t;
}();

// The parts of a layer pixel the effects read.
struct EffectPixel {
  uint16_t color;
  uint8_t layer;
  bool blend_source;
  bool blend_target;
  bool present;
};

// Final colour of a column whose best pixel is `t` and second best `s`,
// written as R, G, B. Green keeps bit 15 of the colour as its sixth bit.
inline void compose_effect_pixel(uint8_t* out, const EffectPixel& t, const EffectPixel& s,
                                 const BlendParams& p) {
  uint32_t r = t.color & 0x1F;
  uint32_t g = ((t.color >> 5) & 0x1F) * 2 + (t.color >> 15);
  uint32_t b = (t.color >> 10) & 0x1F;
  const bool top_sprite = t.layer == kSpriteLayer;
  const bool blendable = t.blend_source && s.present && s.blend_target &&
                         !(top_sprite && s.layer == kSpriteLayer);
  bool alpha = false;
  bool bright = false;
  if (p.mode == 1) {
    alpha = blendable;
  } else if (top_sprite) {
    if (t.blend_source) {
      alpha = blendable;
      bright = !alpha && p.mode >= 2;
    }
  } else {
    bright = p.mode >= 2 && t.blend_source;
  }
  if (alpha) {
    const uint32_t r2 = s.color & 0x1F;
    const uint32_t g2 = ((s.color >> 5) & 0x1F) * 2 + (s.color >> 15);
    const uint32_t b2 = (s.color >> 10) & 0x1F;
    r = std::min<uint32_t>(31, (r * p.eva + r2 * p.evb + 8) >> 4);
    g = std::min<uint32_t>(63, (g * p.eva + g2 * p.evb + 8) >> 4);
    b = std::min<uint32_t>(31, (b * p.eva + b2 * p.evb + 8) >> 4);
  } else if (bright && p.evy) {
    if (p.mode == 2) {
      r += ((31 - r) * p.evy + 8) >> 4;
      g += ((63 - g) * p.evy + 8) >> 4;
      b += ((31 - b) * p.evy + 8) >> 4;
    } else {
      r -= (r * p.evy + 7) >> 4;
      g -= (g * p.evy + 7) >> 4;
      b -= (b * p.evy + 7) >> 4;
    }
  }
  out[0] = kExpand5.v[r];
  out[1] = kExpand5.v[g >> 1];
  out[2] = kExpand5.v[b];
}

}  // namespace gba
