// The sprites of each visible line, decoded from OAM once and sorted into
// per-line lists. The lists are built again only when OAM or the display
// mode (which hides the low sprite tiles in the bitmap modes) differ from
// what they were built from, so a frame normally builds them once.
#pragma once

#include <cstdint>

#include "video/sprite_geometry.h"

namespace gba {

struct SpriteLineLists {
  uint8_t oam[0x400] = {};
  bool bitmap_mode = false;
  bool built = false;
  sprite_geometry::Sprite sprites[128] = {};
  // Entries drawn on line l (sprites and OBJ-window shapes, modes 0 to 2 of
  // attribute 0), highest OAM index first.
  uint8_t count[160] = {};
  uint8_t entries[160][128] = {};
  // Whether line l has a semi-transparent sprite (mode 1) among its entries:
  // only then can a sprite blend without an effect mode.
  bool semi_transparent[160] = {};
};

// The lists for `oam` under `dispcnt`: one set per thread, as the renderers
// run on the core thread and on helper threads alike.
const SpriteLineLists& ppu_sprite_line_lists(const uint8_t* oam, uint16_t dispcnt);

}  // namespace gba
