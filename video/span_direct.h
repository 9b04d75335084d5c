// Span lines that one opaque layer fills alone: a bitmap background without
// sprites, windows or colour effects goes straight from VRAM to the output
// row, without the column words. Inside the span renderer only.
#pragma once

#include <cstdint>

#include "video/span_renderer.h"

namespace gba {
namespace span {

// The line of bitmap mode `mode` (3, 4 or 5) with BG2 alone on it and
// nothing blending; false, and nothing written, where BG2 is rotated or
// scaled on the line (the column path draws those).
bool direct_bitmap_line(const SpanLine& l, uint32_t mode, bool vector);

}  // namespace span
}  // namespace gba
