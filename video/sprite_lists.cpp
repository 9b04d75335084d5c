#include "video/sprite_lists.h"

#include <algorithm>
#include <cstring>

#include "video/kib_compare.h"

namespace gba {

using namespace sprite_geometry;

namespace {

// Lines the walk over a sprite of scale 256 reaches (as walk_sprite_row).
void covered_lines(const Sprite& sp, int32_t* first, int32_t* end) {
  const int32_t height = sp.affine ? sp.height * (sp.double_size ? 2 : 1) : sp.height;
  *first = std::max<int32_t>(sp.y, 0);
  *end = std::min<int32_t>(sp.y + height, 160);
}

// The attribute words of up to 128 sprites, open addressing, with how
// often each was seen.
class AttributeSet {
 public:
  // How often `words` was there before: 0, 1, or 2 for twice or more.
  uint32_t insert(uint64_t words) {
    for (uint32_t slot = uint32_t((words * 0x9E3779B97F4A7C15ull) >> 56);; slot = (slot + 1) & 255) {
      if (!seen_[slot]) {
        seen_[slot] = 1;
        words_[slot] = words;
        return 0;
      }
      if (words_[slot] == words) {
        const uint32_t before = seen_[slot];
        seen_[slot] = 2;
        return before;
      }
    }
  }

 private:
  uint64_t words_[256];
  uint8_t seen_[256] = {};
};

// The three attribute words of OAM entry i.
inline uint64_t attribute_words(const uint8_t* oam, uint32_t i) {
  uint64_t words;
  std::memcpy(&words, oam + i * 8, 8);
  return words & 0xFFFFFFFFFFFFull;
}

void build(SpriteLineLists& lists, const uint8_t* oam, bool bitmap_mode) {
  std::memcpy(lists.oam, oam, sizeof lists.oam);
  lists.bitmap_mode = bitmap_mode;
  lists.built = true;
  std::memset(lists.count, 0, sizeof lists.count);
  std::memset(lists.window_count, 0, sizeof lists.window_count);
  std::memset(lists.semi_transparent, 0, sizeof lists.semi_transparent);
  // Only the mode-3 check of select_entry reads DISPCNT.
  const uint16_t dispcnt = bitmap_mode ? 3 : 0;
  // Whether an entry goes into the line lists: a drawn sprite that repeats
  // two lower ones stays out (see SpriteLineLists::repeats).
  bool listed[128];
  // Unused entries are often left all alike; the three attribute words (and
  // with them any affine parameters) decide every pixel of a sprite.
  AttributeSet seen;
  // Whether the entry before repeats two lower ones.
  bool run_of_repeats = false;
  for (uint32_t i = 0; i < 128; ++i) {
    // The usual run of alike unused entries: one that equals the entry
    // before, which repeated two lower ones already, needs no decoding.
    if (run_of_repeats && attribute_words(oam, i) == attribute_words(oam, i - 1)) {
      lists.repeats[i] = true;
      listed[i] = false;
      continue;
    }
    run_of_repeats = false;
    Sprite& sp = lists.sprites[i];
    listed[i] = select_entry(oam, dispcnt, i, sp) && sp.obj_mode != 3;
    lists.repeats[i] = false;
    if (!listed[i]) continue;
    const uint32_t key = ((sp.a2 >> 10) & 3) * 256 + i;
    lists.attributes[i] = pack_attributes(key, kSpriteLayer, sp.obj_mode == 1 ? 1 : 0, 0);
    lists.rgb_attributes[i] = rgb_attributes(key);
    lists.drawn_width[i] = sp.affine && sp.double_size ? sp.width * 2 : sp.width;
    if (sp.obj_mode == 2) continue;
    const uint32_t before = seen.insert(attribute_words(oam, i));
    lists.repeats[i] = before != 0;
    if (before == 2) {
      listed[i] = false;
      run_of_repeats = true;
    }
  }
  // The listed entries by priority, highest OAM index first.
  uint8_t by_priority[4][128];
  uint32_t in_priority[4] = {};
  for (int32_t i = 127; i >= 0; --i) {
    if (!listed[i]) continue;
    const uint32_t priority = (lists.sprites[i].a2 >> 10) & 3;
    by_priority[priority][in_priority[priority]++] = uint8_t(i);
  }
  for (int32_t priority = 3; priority >= 0; --priority) {
    for (uint32_t k = 0; k < in_priority[priority]; ++k) {
      const uint8_t i = by_priority[priority][k];
      const Sprite& sp = lists.sprites[i];
      int32_t first, end;
      covered_lines(sp, &first, &end);
      // Each sprite is on a line once, so the two ends never meet.
      if (sp.obj_mode == 2) {
        for (int32_t l = first; l < end; ++l) {
          const uint8_t n = lists.window_count[l];
          lists.window_count[l] = uint8_t(n + 1);
          lists.entries[l][127 - n] = i;
        }
      } else {
        for (int32_t l = first; l < end; ++l) {
          const uint8_t n = lists.count[l];
          lists.count[l] = uint8_t(n + 1);
          lists.entries[l][n] = i;
        }
      }
      if (sp.obj_mode == 1) {
        for (int32_t l = first; l < end; ++l) lists.semi_transparent[l] = true;
      }
    }
  }
}

}  // namespace

const SpriteLineLists& ppu_sprite_line_lists(const uint8_t* oam, uint16_t dispcnt) {
  thread_local SpriteLineLists lists;
  const bool bitmap_mode = (dispcnt & 7) >= 3;
  static_assert(sizeof lists.oam == 1024);
  if (!lists.built || lists.bitmap_mode != bitmap_mode || !ppu_same_kib(lists.oam, oam)) {
    build(lists, oam, bitmap_mode);
  }
  return lists;
}

}  // namespace gba
