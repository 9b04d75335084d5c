// The picture stretched a whole number of times with nearest sampling, one
// RGB24 row at a time, into 32-bit texels: what the software present writes
// into the window's surface or the window-sized texture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/lcd_color.h"

namespace velmorant {

// Each texel of `in` k times over in `out` (w * k texels).
void widen_row(const uint32_t* in, uint32_t* out, int32_t w, int32_t k);

// Packs the `width` RGB24 pixels at `rgb` as gba::lcd_pack_argb32 does with
// `table` (blue before red when `abgr`), each k times across, into k rows
// of width * k texels `pitch` bytes apart from `out`. `scratch` holds
// `width` texels. The texels are the same whichever road writes them: the
// raw colour model with AVX2 packs and widens in registers and stores each
// row at once; every other case packs into `scratch`, widens the first row
// and copies it down.
void stretch_row(const gba::LcdColorTable& table, bool abgr, const uint8_t* rgb, int32_t width, int32_t k,
                 uint32_t* scratch, uint8_t* out, size_t pitch);

}  // namespace velmorant
