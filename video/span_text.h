// The text backgrounds of a span line: a tile row of eight texels decoded
// and entered into the columns at a time. Inside the span renderer only.
#pragma once

#include <cstdint>

#include "video/span_columns.h"

namespace gba {
namespace span {

// Text backgrounds `mask` (bit n for background n) of the line, lowest
// priority key first.
void text_layers(LineContext& x, uint32_t mask);

}  // namespace span
}  // namespace gba
