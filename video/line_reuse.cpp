#include "video/line_reuse.h"

#include <cstring>

#include "video/affine_texels.h"
#include "video/kib_compare.h"
#include "video/render_state.h"

namespace gba {

void LineReuse::reset() {
  for (uint32_t line = 0; line < kLines; ++line) forget_line(line);
  version_ = 0;
  changed_at_.fill(0);
  palette_seen_ = 0;
  compared_at_ = UINT64_MAX;
  changed_in_frame_ = UINT64_MAX;
}

bool LineReuse::refresh_copy(const uint8_t* vram, const uint8_t* oam, const uint8_t* palette, uint32_t version) {
  bool changed = false;
  // A KiB at a time: a change copies only its own KiB.
  uint32_t kib = 0;
  const auto take = [&](uint8_t* copy, const uint8_t* memory, uint32_t bytes) {
    for (uint32_t at = 0; at < bytes; at += 0x400, ++kib) {
      if (ppu_same_kib(copy + at, memory + at)) continue;
      std::memcpy(copy + at, memory + at, 0x400);
      changed_at_[kib] = version;
      changed = true;
    }
  };
  take(copy_.data(), palette, kPaletteBytes);
  take(copy_.data() + kPaletteBytes, vram, kVramBytes);
  take(copy_.data() + kPaletteBytes + kVramBytes, oam, kOamBytes);
  return changed;
}

uint32_t LineReuse::compare_memory(uint64_t position, bool compare, const uint8_t* vram, const uint8_t* oam,
                                   const uint8_t* palette) {
  if (!compare || position >> 20 == changed_in_frame_) return 0;
  compared_at_ = position;
  // The version a change makes; past the last one, all starts again at 1.
  const bool wraps = version_ + 1 == 0;
  const uint32_t next = wraps ? 1 : version_ + 1;
  const bool changed = refresh_copy(vram, oam, palette, next);
  if (changed) changed_in_frame_ = position >> 20;
  if (changed || version_ == 0) {
    // A new version: a line drawn before it is kept only where nothing it
    // reads changed (0 stays "unknown").
    if (wraps) {
      for (Drawing& d : lines_) d.memory = 0;
      changed_at_.fill(1);
    }
    version_ = next;
  }
  return version_;
}

LineReuse::Reads LineReuse::line_reads(uint32_t line, uint16_t dispcnt, const uint8_t* regs) {
  Reads r;
  r.objects = (dispcnt & 0x1000) != 0;
  const uint32_t mode = dispcnt & 7;
  const auto bytes = [&r](uint32_t first, uint32_t last) {
    r.first = uint8_t(first / 0x400);
    r.last = uint8_t(last / 0x400);
  };
  if ((dispcnt & 0x80) || mode > 5) {
    bytes(0, kVramBytes - 1);
    r.objects = true;
    r.one_row = false;
  } else if (mode < 3) {
    if (dispcnt & 0x0F00) {
      bytes(0, 0xFFFF);
      r.one_row = false;
    }
  } else if (dispcnt & 0x0400) {
    const BitmapTexels bitmap(nullptr, nullptr, mode, dispcnt);
    const uint32_t texel = mode == 4 ? 1 : 2, row = uint32_t(bitmap.width) * texel;
    const AffineLine sampling(regs, 0x20, int32_t(line), 0);
    const bool mosaic = (load_u16(regs + 0x0C) & 0x40) != 0;
    if (sampling.dy != 0 || mosaic) {
      // Read anywhere in the bitmap.
      bytes(bitmap.base, bitmap.base + row * uint32_t(bitmap.height) - 1);
      r.one_row = false;
    } else if (const int32_t ty = int32_t(sampling.y) >> 8; ty >= 0 && ty < bitmap.height) {
      // Along one row (outside it the backdrop shows).
      bytes(bitmap.base + uint32_t(ty) * row, bitmap.base + uint32_t(ty + 1) * row - 1);
      r.row_at = bitmap.base + uint32_t(ty) * row;
      r.row_bytes = row;
    }
  }
  return r;
}

uint32_t LineReuse::palette_version(const uint8_t* palette) {
  if (palette_seen_ != 0 && ppu_same_kib(palette_copy_.data(), palette)) return palette_seen_;
  std::memcpy(palette_copy_.data(), palette, kPaletteBytes);
  if (++palette_seen_ == 0) {
    for (Drawing& d : lines_) d.row_kept = false;
    palette_seen_ = 1;
  }
  return palette_seen_;
}

bool LineReuse::same_row(uint32_t line, const uint8_t* vram, const uint8_t* palette) {
  const Drawing& d = lines_[line];
  if (!d.row_kept) return false;
  return std::memcmp(d.row.data(), vram + d.row_at, d.row_bytes) == 0 && palette_version(palette) == d.palette_seen;
}

void LineReuse::note_row(uint32_t line, const uint8_t* vram, const uint8_t* palette) {
  Drawing& d = lines_[line];
  const Reads reads = line_reads(line, d.dispcnt, d.regs.data());
  d.row_kept = reads.one_row && !reads.objects;
  if (!d.row_kept) return;
  d.row_at = reads.row_at;
  d.row_bytes = reads.row_bytes;
  d.palette_seen = palette_version(palette);
  std::memcpy(d.row.data(), vram + d.row_at, d.row_bytes);
}

bool LineReuse::unchanged_reads(uint32_t line) const {
  const Drawing& d = lines_[line];
  // From the registers of the drawing (the same as now, see reuse_line).
  const Reads reads = line_reads(line, d.dispcnt, d.regs.data());
  const auto since = [&](uint32_t first, uint32_t last) {
    for (uint32_t k = first; k <= last; ++k)
      if (changed_at_[k] > d.memory) return true;
    return false;
  };
  if (changed_at_[kPaletteKib] > d.memory) return false;
  if (reads.objects &&
      (changed_at_[kOamKib] > d.memory || since(kFirstVramKib + 0x10000 / 0x400, kFirstVramKib + kVramKibs - 1)))
    return false;
  return reads.first > reads.last || !since(kFirstVramKib + reads.first, kFirstVramKib + reads.last);
}

bool LineReuse::same_registers(uint32_t line, uint16_t dispcnt, const uint8_t* regs) const {
  const Drawing& d = lines_[line];
  return d.dispcnt == dispcnt && std::memcmp(d.regs.data(), regs, kRegisterBytes) == 0;
}

void LineReuse::note(uint32_t line, uint16_t dispcnt, const uint8_t* regs, uint32_t memory) {
  note_memory(line, memory);
  Drawing& d = lines_[line];
  d.dispcnt = dispcnt;
  std::memcpy(d.regs.data(), regs, kRegisterBytes);
}

}  // namespace gba
