#include "video/line_reuse.h"

#include <cstring>

#include "video/affine_texels.h"
#include "video/kib_compare.h"
#include "video/render_state.h"
#include "video/sprite_lists.h"
#include "video/text_tiles.h"

namespace gba {

namespace {

// The map row a text background's line `line` reads, in its left screen
// block (the right one, on a map 512 wide, is 0x800 on).
uint32_t text_map_row(const TextBg& bg, uint32_t line, uint32_t* my) {
  *my = (bg.vofs + line) & (bg.height - 1);
  const uint32_t block_y = *my >= 256 ? (bg.width == 512 ? 2 : 1) : 0;
  return bg.screen_base + block_y * 0x800 + ((*my >> 3) & 31) * 64;
}

// The text backgrounds a line in `dispcnt`'s mode draws, a bit each.
uint32_t text_backgrounds(uint16_t dispcnt) {
  const uint32_t mode = dispcnt & 7;
  const uint32_t shown = (dispcnt >> 8) & 15;
  return mode == 0 ? shown : mode == 1 ? shown & 3 : 0;
}

bool mosaic_on(const uint8_t* regs, uint32_t n) { return (load_u16(regs + 0x08 + 2 * n) & 0x40) != 0; }

}  // namespace

void LineReuse::Kibs::add_run(uint32_t first, uint32_t last) {
  // Bits first..last of each word, as a mask.
  for (uint32_t w = 0; w < 2; ++w) {
    const uint32_t lo = w * 64, hi = lo + 63;
    if (last < lo || first > hi) continue;
    const uint32_t from = first > lo ? first - lo : 0, to = last < hi ? last - lo : 63;
    bits[w] |= (~uint64_t(0) >> (63 - to)) & (~uint64_t(0) << from);
  }
}

void LineReuse::reset() {
  for (uint32_t line = 0; line < kLines; ++line) forget_line(line);
  version_ = 0;
  changed_at_.fill(0);
  compared_at_.fill(UINT64_MAX);
  compared_all_at_ = UINT64_MAX;
  changed_in_frame_ = UINT64_MAX;
  prior_version_ = 0;
  kept_reads_ = Kibs{};
  kept_reads_loose_ = false;
}

bool LineReuse::take_kib(uint32_t kib, uint64_t position, uint32_t version, const uint8_t* vram, const uint8_t* oam,
                         const uint8_t* palette) {
  compared_at_[kib] = position;
  const uint8_t* memory = kib == kPaletteKib ? palette : kib == kOamKib ? oam : vram + (kib - kFirstVramKib) * 0x400;
  uint8_t* copy = copy_.data() + kib * 0x400;
  if (ppu_same_kib(copy, memory)) return false;
  std::memcpy(copy, memory, 0x400);
  changed_at_[kib] = version;
  return true;
}

bool LineReuse::refresh_kibs(const Kibs& kibs, uint64_t position, const uint8_t* vram, const uint8_t* oam,
                             const uint8_t* palette, uint32_t version, uint32_t since, bool* changed) {
  bool same = true;
  kibs.each([&](uint32_t kib) {
    if (compared_at_[kib] != position && take_kib(kib, position, version, vram, oam, palette)) *changed = true;
    same &= changed_at_[kib] <= since;
  });
  return same;
}

LineReuse::Kibs LineReuse::direct_reads(uint32_t line, uint16_t dispcnt, const uint8_t* regs, bool* more) {
  Kibs k;
  *more = false;
  if (dispcnt & 0x80) return k;  // forced blank: a white line
  k.add(kPaletteKib);
  // Sprites and the OBJ window read OAM, and through it the sprites' tiles.
  if (dispcnt & 0x9000) {
    k.add(kOamKib);
    *more = true;
  }
  const uint32_t mode = dispcnt & 7;
  if (mode > 5) {
    k.add_vram(0, kVramBytes);
    return k;
  }
  const uint32_t text = text_backgrounds(dispcnt);
  for (uint32_t n = 0; n < 4; ++n) {
    if (!(text & (1u << n))) continue;
    const TextBg bg(regs, 0, n, 0x08 + 2 * n, 0x10 + 4 * n);
    if (mosaic_on(regs, n)) {
      // Rows other than the line's own: all of the map and its tiles.
      const uint32_t blocks = (bg.width / 256) * (bg.height / 256);
      k.add_vram(bg.screen_base, bg.screen_base + blocks * 0x800);
      k.add_vram(bg.char_base, bg.char_base + (bg.bpp8 ? 0x10000 : 0x8000));
      continue;
    }
    uint32_t my = 0;
    const uint32_t row = text_map_row(bg, line, &my);
    k.add_vram(row, row + 64);
    if (bg.width == 512) k.add_vram(row + 0x800, row + 0x800 + 64);
    *more = true;
  }
  if (mode == 1 || mode == 2) {
    for (uint32_t n = 2; n <= (mode == 2 ? 3u : 2u); ++n) {
      if (!(dispcnt & (0x100u << n))) continue;
      // Anywhere in the map, and any of the 256 tiles it can name.
      const AffineTexels t(nullptr, load_u16(regs + 0x08 + 2 * n));
      k.add_vram(t.screen_base, t.screen_base + t.tiles_per_row * t.tiles_per_row);
      k.add_vram(t.char_base, t.char_base + 256 * 64);
    }
  } else if (mode >= 3 && (dispcnt & 0x400)) {
    const BitmapTexels bitmap(nullptr, nullptr, mode, dispcnt);
    const uint32_t texel = mode == 4 ? 1 : 2, row = uint32_t(bitmap.width) * texel;
    const AffineLine sampling(regs, 0x20, int32_t(line), 0);
    if (sampling.dy != 0 || mosaic_on(regs, 2)) {
      // Read anywhere in the bitmap.
      k.add_vram(bitmap.base, bitmap.base + row * uint32_t(bitmap.height));
    } else if (const int32_t ty = int32_t(sampling.y) >> 8; ty >= 0 && ty < bitmap.height) {
      // Along one row (outside it the backdrop shows).
      k.add_vram(bitmap.base + uint32_t(ty) * row, bitmap.base + uint32_t(ty + 1) * row);
    }
  }
  return k;
}

LineReuse::Kibs LineReuse::dependent_reads(uint32_t line, uint16_t dispcnt, const uint8_t* regs, const uint8_t* vram,
                                           const uint8_t* oam) {
  Kibs k;
  if (dispcnt & 0x80) return k;
  const uint32_t text = text_backgrounds(dispcnt);
  for (uint32_t n = 0; n < 4; ++n) {
    if (!(text & (1u << n)) || mosaic_on(regs, n)) continue;
    const TextBg bg(regs, 0, n, 0x08 + 2 * n, 0x10 + 4 * n);
    uint32_t my = 0;
    const uint32_t row = text_map_row(bg, line, &my);
    // The tile row each entry names (a tile's row lies in one KiB).
    const uint32_t tile_bytes = bg.bpp8 ? 64 : 32, row_bytes = bg.bpp8 ? 8 : 4;
    const uint32_t down = (my & 7) * row_bytes, up = (7 - (my & 7)) * row_bytes;
    for (uint32_t block = 0; block < bg.width / 256; ++block) {
      const uint8_t* entries = vram + row + block * 0x800;
      for (uint32_t i = 0; i < 32; ++i) {
        const uint16_t entry = load_u16(entries + 2 * i);
        const uint32_t at = bg.char_base + (entry & 0x3FF) * tile_bytes + ((entry & 0x800) ? up : down);
        if (at < kVramBytes) k.add(kFirstVramKib + at / 0x400);
      }
    }
  }
  if (dispcnt & 0x9000) {
    const SpriteLineLists& lists = ppu_sprite_line_lists(oam, dispcnt);
    const bool map_1d = (dispcnt & 0x40) != 0;
    const auto tiles_of = [&](uint32_t index) {
      const sprite_geometry::Sprite& sp = lists.sprites[index];
      const uint32_t across = uint32_t(sp.width) / 8 * (sp.color256 ? 2 : 1), down = uint32_t(sp.height) / 8;
      // A plain sprite reads the tile row the line crosses; a rotated one
      // (or one under mosaic) any of its rows.
      uint32_t rows = down, row = 0;
      if (!sp.affine && !(sp.a0 & 0x1000)) {
        const uint32_t r = uint32_t(int32_t(line) - sp.y) & 0xFF;
        row = ((sp.a1 & 0x2000) ? uint32_t(sp.height) - 1 - r : r) / 8;
        rows = 1;
      }
      // Whole 256-colour tile pairs, one tile past the end.
      const uint32_t stride = map_1d ? across : 32;
      const uint32_t first = (sp.tile + row * stride) & ~1u;
      const uint32_t end = sp.tile + (row + rows - 1) * stride + across + 1;
      k.add_vram(0x10000 + first * 32, 0x10000 + end * 32);
    };
    for (uint32_t i = 0; i < lists.count[line]; ++i) tiles_of(lists.entries[line][i]);
    for (uint32_t i = 0; i < lists.window_count[line]; ++i) tiles_of(lists.entries[line][127 - i]);
  }
  return k;
}

const LineReuse::Kibs& LineReuse::direct_of(uint32_t line) const {
  Drawing& d = lines_[line];
  if (!d.direct_known) {
    d.direct = direct_reads(line, d.dispcnt, d.regs.data(), &d.more);
    d.direct_known = true;
  }
  return d.direct;
}

const LineReuse::Kibs& LineReuse::dependent_of(uint32_t line, const uint8_t* vram, const uint8_t* oam) const {
  Drawing& d = lines_[line];
  if (!d.dependent_known) {
    d.dependent = d.more ? dependent_reads(line, d.dispcnt, d.regs.data(), vram, oam) : Kibs{};
    d.dependent_known = true;
  }
  return d.dependent;
}

void LineReuse::gather_kept_reads() {
  Kibs k;
  for (const Drawing& d : lines_) {
    if (d.memory == 0) continue;
    if (!d.direct_known || (d.more && !d.dependent_known)) {
      k.add_run(0, kKibs - 1);
      break;
    }
    k.add(d.direct);
    if (d.more) k.add(d.dependent);
  }
  kept_reads_ = k;
  kept_reads_loose_ = false;
}

void LineReuse::add_kept_reads(const Drawing& d) {
  kept_reads_.add(d.direct);
  if (d.more) kept_reads_.add(d.dependent);
}

void LineReuse::compare_all(uint64_t position, const uint8_t* vram, const uint8_t* oam, const uint8_t* palette) {
  if (version_ >= kLastVersion) reset();
  compared_all_at_ = position;
  prior_version_ = version_;
  changed_now_ = Kibs{};
  const uint32_t next = version_ + 1;
  bool changed = false;
  // Only the KiBs that lines noted at a version read: a line stands on
  // those alone, and a line drawn anew compares what it reads itself. Each
  // run of them in one run of compares that stops only at a KiB that
  // differs (mostly none): a KiB compared at this position already equals
  // its copy, as memory does not change at one position, so comparing it
  // again finds nothing.
  const auto take_run = [&](uint32_t first, uint32_t end) {
    const uint8_t* memory = first == kPaletteKib ? palette
                            : first == kOamKib   ? oam
                                                 : vram + (first - kFirstVramKib) * 0x400;
    uint8_t* copy = copy_.data() + first * 0x400;
    const size_t size = size_t(end - first) * 0x400;
    for (size_t at = ppu_first_difference(copy, memory, size); at < size;
         at += 0x400 + ppu_first_difference(copy + at + 0x400, memory + at + 0x400, size - at - 0x400)) {
      const uint32_t kib = first + uint32_t(at / 0x400);
      std::memcpy(copy + at, memory + at, 0x400);
      changed_at_[kib] = next;
      changed_now_.add(kib);
      changed = true;
    }
    for (uint32_t kib = first; kib < end; ++kib) compared_at_[kib] = position;
  };
  if (kept_reads_loose_) gather_kept_reads();
  kept_reads_.each_run(kFirstVramKib, kOamKib, take_run);
  if (changed) changed_in_frame_ = position >> 20;
  if (changed || version_ == 0) version_ = next;
}

bool LineReuse::same_memory_now(uint32_t line, uint64_t position, bool many, bool alone, bool may_keep,
                                const uint8_t* vram, const uint8_t* oam, const uint8_t* palette) {
  if (many && position != compared_all_at_ && position >> 20 != changed_in_frame_) {
    compare_all(position, vram, oam, palette);
    if (may_keep && stands(line, position)) return true;
  }
  Drawing& d = lines_[line];
  if (position != compared_all_at_ && !alone && (d.dispcnt & 7) >= 3 && !d.more) {
    // A bitmap line with no objects costs less to draw than its KiBs to
    // compare where no comparison of all the memory was made here.
    note_memory(line, 0);
    return false;
  }
  if (version_ >= kLastVersion) reset();
  const uint32_t next = version_ + 1;
  const uint32_t drawn = d.memory;
  const uint32_t base = drawn != 0 ? drawn : d.direct_seen;
  bool changed = false;
  const bool direct_same = refresh_kibs(direct_of(line), position, vram, oam, palette, next, base, &changed) && base;
  if (!direct_same && d.direct_changes != 0 && d.more) {
    // Changed again (sprites that move every frame, say): the line is drawn
    // again and only what it reads directly is followed, until that stays.
    if (changed || version_ == 0) version_ = next;
    note_memory(line, 0);
    d.direct_seen = version_;
    return false;
  }
  d.direct_changes = base != 0 && !direct_same ? 1 : 0;
  d.direct_seen = 0;
  bool same = drawn != 0 && direct_same;
  // What follows from memory, from memory as it is now: the drawing's where
  // `same`, else the one about to be made.
  if (!same) d.dependent_known = false;
  if (d.more) {
    const bool dependent_same =
        refresh_kibs(dependent_of(line, vram, oam), position, vram, oam, palette, next, drawn, &changed);
    same = same && dependent_same;
  }
  if (changed || version_ == 0) version_ = next;
  if (same && may_keep) {
    // All it reads was compared now, and is as at its drawing.
    d.memory = version_;
    add_kept_reads(d);
    return true;
  }
  // Drawn now: what it reads is what was just worked out.
  const bool dependent_known = d.dependent_known;
  note_memory(line, version_);
  d.dependent_known = dependent_known;
  add_kept_reads(d);
  return false;
}

void LineReuse::note(uint32_t line, uint16_t dispcnt, const uint8_t* regs) {
  if (lines_[line].memory != 0) kept_reads_loose_ = true;
  note_memory(line, 0);
  Drawing& d = lines_[line];
  d.direct_known = false;
  d.direct_seen = 0;
  d.direct_changes = 0;
  d.dispcnt = dispcnt;
  std::memcpy(d.regs.data(), regs, kRegisterBytes);
}

}  // namespace gba
