// The sprite pass of the span renderer: the sprites of a line from the
// per-line lists into the columns, and the line's OBJ window.
#pragma once

#include <cstdint>

#include "video/palette_words.h"
#include "video/span_columns.h"
#include "video/span_renderer.h"
#include "video/sprite_lists.h"

namespace gba {
namespace span {

// The regular and affine sprites (OBJ modes 0 and 1) of the line into the
// columns, inside the window where one is on; in a copy compiled for SSSE3
// and SSE4.1 where the CPU has them, as the text layers.
void sprites(LineContext& x, const SpriteLineLists& lists);

// The OBJ window of the native line: 1 in the 240 bytes of `mask` where an
// OBJ-window sprite has a texel that is not transparent, else 0.
void obj_window_line(const SpanLine& l, const SpriteLineLists& lists, const PaletteTables& colors, uint8_t* mask);

}  // namespace span
}  // namespace gba
