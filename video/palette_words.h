// Palette colours as words ready to be or-ed with a layer's packed
// attributes: a transparent palette index holds the empty word, which stays
// empty whatever is or-ed into it, so a texel's word needs no test. Kept per
// thread in two formats and built again, a bank of sixteen colours at a
// time, only where palette RAM differs from what they were built from.
#pragma once

#include <cstdint>

namespace gba {

// The words of one format.
struct PaletteTables {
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

struct PaletteWords {
  uint8_t palette[0x400] = {};
  bool built = false;
  // The 16-bit colour in the low half, for lines whose colour effects work
  // on the channels.
  PaletteTables packed;
  // The colour as its R, G and B bytes in the low three bytes of the word
  // (see rgb_word), for lines that show each column's best word as it is.
  PaletteTables rgb;
  // The BG colours as R, G, B words with index 0 too (the backdrop), for
  // 256-colour bitmap lines where index 0 shows the backdrop.
  uint32_t bg_rgb[256] = {};
};

// BGR555 to R, G, B bytes (lowest first) by repeating each channel's top
// bits; bit 15 is not shown.
constexpr uint32_t rgb_word(uint32_t color) {
  const auto expand = [](uint32_t v) { return (v << 3) | (v >> 2); };
  return expand(color & 0x1F) | expand((color >> 5) & 0x1F) << 8 | expand((color >> 10) & 0x1F) << 16;
}

// The R, G, B bytes of `word` (see rgb_word) at `out`.
inline void put_rgb(uint8_t* out, uint32_t word) {
  out[0] = uint8_t(word);
  out[1] = uint8_t(word >> 8);
  out[2] = uint8_t(word >> 16);
}

const PaletteWords& ppu_palette_words(const uint8_t* palette);

}  // namespace gba
