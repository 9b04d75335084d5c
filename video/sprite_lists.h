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
  // Per entry; only those of listed entries are read (an entry in no list,
  // as a run of repeats, may keep what an earlier build left).
  sprite_geometry::Sprite sprites[128] = {};
  // Entries drawn on line l, lowest priority first (the highest key of
  // priority and OAM index): count[l] sprites (modes 0 and 1 of attribute 0)
  // from entries[l][0] on and window_count[l] OBJ-window shapes (mode 2) from
  // entries[l][127] down.
  uint8_t count[160] = {};
  uint8_t window_count[160] = {};
  uint8_t entries[160][128] = {};
  // Whether line l has a semi-transparent sprite (mode 1) among its entries:
  // only then can a sprite blend without an effect mode.
  bool semi_transparent[160] = {};
  // Per sprite: the packed word of its pixels without the blend target bit
  // (its key from priority and OAM index, the sprite layer and, when it is
  // semi-transparent, the blend source bit) and the width of its drawn box.
  uint32_t attributes[128] = {};
  // The same on lines whose words carry R, G, B bytes (rgb_attributes).
  uint32_t rgb_attributes[128] = {};
  int32_t drawn_width[128] = {};
  // Whether a sprite has the attributes of a drawn sprite of a lower OAM
  // index: its pixels are that one's, each behind it. One that repeats two
  // lower ones is in no line list: behind two words of the same pixels it
  // can be neither a column's best word nor its second.
  bool repeats[128] = {};
};

// The lists for `oam` under `dispcnt`: one set per thread, as the renderers
// run on the core thread and on helper threads alike.
const SpriteLineLists& ppu_sprite_line_lists(const uint8_t* oam, uint16_t dispcnt);

}  // namespace gba
