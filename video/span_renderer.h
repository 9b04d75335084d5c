// The span renderer: draws a line without any of the game's view hooks,
// plugin pictures or a high-resolution frame taking part, which is every line
// of most frames. Backgrounds are drawn a tile row of eight pixels at a time,
// windows are filled as spans, sprites come from per-line lists, and every
// column keeps its two best layer pixels packed into one word each. The
// result is the same, byte for byte, as the record renderers'.
#pragma once

#include <cstdint>

#include "video/extended_view.h"

namespace gba {

struct SpanLine {
  SpanLine(uint8_t* row_pixels, int32_t line_number, uint16_t display_control, const uint8_t* register_copy,
           const uint8_t* vram_bytes, const uint8_t* oam_bytes, const uint8_t* palette_bytes)
      : row(row_pixels),
        line(line_number),
        dispcnt(display_control),
        regs(register_copy),
        vram(vram_bytes),
        oam(oam_bytes),
        palette(palette_bytes) {}

  uint8_t* row = nullptr;  // `width` RGB pixels
  int32_t line = 0;        // 0..159
  uint16_t dispcnt = 0;
  const uint8_t* regs = nullptr;  // the 96-byte register copy
  const uint8_t* vram = nullptr;
  const uint8_t* oam = nullptr;
  const uint8_t* palette = nullptr;
  uint32_t width = 240;  // 240..1280
  int32_t x_offset = 0;  // column of native x 0
  // Extended frames: text backgrounds continue into the margins whatever the
  // window there; sprites stay inside the native columns; margins are black.
  bool text_fills_margins = false;
  bool clip_sprites = false;
  bool black_left = false;
  bool black_right = false;
};

// Whether the native line renderer's line can be drawn as spans.
bool ppu_span_native_applies(const ExtendedViewHooks& hooks);
// Whether a real line of the extended-frame renderer without a
// high-resolution frame can be drawn as spans.
bool ppu_span_extended_applies(const ExtendedViewHooks& hooks);

void ppu_span_render_line(const SpanLine& l);

// Whether lines are drawn with the copies compiled for SSSE3 and SSE4.1
// where the CPU has them (the default) or with the plain ones, which give
// the same bytes, and with `wide`, the copies for AVX2 where it has that
// too; not for use while lines are being drawn.
void ppu_span_use_vector_paths(bool use, bool wide = true);

}  // namespace gba
