// Palette colours as words ready to be or-ed with a layer's packed
// attributes: a transparent palette index holds the empty word, which stays
// empty whatever is or-ed into it, so a texel's word needs no test. Kept per
// thread and built again only when palette RAM differs from what it was built
// from.
#pragma once

#include <cstdint>

namespace gba {

struct PaletteWords {
  uint8_t palette[0x400] = {};
  bool built = false;
  // Indexed by BG palette index (0..255), OBJ indices from 256 on. In the
  // 16-colour table index 0 of every bank is transparent; in the 256-colour
  // table only index 0 of each half.
  uint32_t banked[512] = {};
  uint32_t full[512] = {};
  // The 16-colour words once more as byte planes, bank by bank (byte b of
  // the words of bank k in banked_planes[k][b]), for table look-ups of
  // sixteen entries in a vector register.
  alignas(16) uint8_t banked_planes[32][4][16] = {};
};

const PaletteWords& ppu_palette_words(const uint8_t* palette);

}  // namespace gba
