#include "video/palette_words.h"

#include <cstring>

#include "video/color_effects.h"
#include "video/kib_compare.h"
#include "video/render_state.h"

namespace gba {

namespace {

constexpr uint32_t kBankBytes = 32;

void build_bank(PaletteWords& words, const uint8_t* palette, uint32_t bank) {
  std::memcpy(words.palette + bank * kBankBytes, palette + bank * kBankBytes, kBankBytes);
  for (uint32_t i = bank * 16; i < bank * 16 + 16; ++i) {
    const uint32_t color = load_u16(palette + i * 2);
    const bool banked_shown = (i & 15) != 0;
    const bool full_shown = (i & 255) != 0;
    words.packed.banked[i] = banked_shown ? color : kEmptyWord;
    words.packed.full[i] = full_shown ? color : kEmptyWord;
    words.rgb.banked[i] = banked_shown ? rgb_word(color) : kEmptyWord;
    words.rgb.full[i] = full_shown ? rgb_word(color) : kEmptyWord;
    if (i < 256) words.bg_rgb[i] = rgb_word(color);
    for (uint32_t b = 0; b < 4; ++b) {
      words.packed.banked_planes[bank][b][i & 15] = uint8_t(words.packed.banked[i] >> (8 * b));
      words.rgb.banked_planes[bank][b][i & 15] = uint8_t(words.rgb.banked[i] >> (8 * b));
    }
  }
}

}  // namespace

const PaletteWords& ppu_palette_words(const uint8_t* palette) {
  thread_local PaletteWords words;
  static_assert(sizeof words.palette == 1024);
  if (words.built && ppu_same_kib(words.palette, palette)) return words;
  // Raster effects often change a few colours from line to line: only the
  // banks that differ are built again.
  for (uint32_t bank = 0; bank < 32; ++bank) {
    if (!words.built || std::memcmp(words.palette + bank * kBankBytes, palette + bank * kBankBytes, kBankBytes) != 0) {
      build_bank(words, palette, bank);
    }
  }
  words.built = true;
  return words;
}

}  // namespace gba
