#include "video/palette_words.h"

#include <cstring>

#include "video/color_effects.h"
#include "video/render_state.h"

namespace gba {

const PaletteWords& ppu_palette_words(const uint8_t* palette) {
  thread_local PaletteWords words;
  if (words.built && std::memcmp(words.palette, palette, sizeof words.palette) == 0) return words;
  std::memcpy(words.palette, palette, sizeof words.palette);
  words.built = true;
  for (uint32_t i = 0; i < 512; ++i) {
    const uint32_t color = load_u16(palette + i * 2);
    words.banked[i] = (i & 15) ? color : kEmptyWord;
    words.full[i] = (i & 255) ? color : kEmptyWord;
    for (uint32_t b = 0; b < 4; ++b) words.banked_planes[i >> 4][b][i & 15] = uint8_t(words.banked[i] >> (8 * b));
  }
  return words;
}

}  // namespace gba
