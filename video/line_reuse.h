// What a visible line was last drawn from, so that a line whose inputs are
// unchanged is not drawn again: its register copy (the affine reference
// points as latched for it included), DISPCNT, and palette RAM, VRAM and OAM.
// The memory is compared with a copy of itself only for a line whose
// registers are those of its last drawing, and only where several lines are
// drawn at one position of the picture unit (lines drawn late, by the step
// that passes them, see one memory): one comparison then covers them all,
// and costs less than drawing them. After a comparison that found a change,
// none is made again in that frame. The comparison goes a KiB at a time and
// notes the version at which each KiB last changed; a line is kept when
// none of the KiBs it reads changed since its drawing. A bitmap line read
// along one row of its bitmap reads that row's KiBs only, so a game that
// writes a few rows of its bitmap a frame has only those lines drawn again;
// a tiled background reads all of the background VRAM. A line drawn at
// its own HBlank, where no comparison of all the memory is made, is kept
// when it reads one bitmap row and no objects, and that row and palette RAM
// are as they were at its drawing (a copy of the row is kept with it).
#pragma once

#include <array>
#include <cstdint>

namespace gba {

class LineReuse {
 public:
  static constexpr uint32_t kLines = 160;
  static constexpr uint32_t kRegisterBytes = 0x60;

  // Forgets every line's drawing and the memory copy.
  void reset();
  // Forgets one line's drawing (it was drawn otherwise, or filled).
  void forget_line(uint32_t line) {
    lines_[line].memory = 0;
    lines_[line].row_kept = false;
    lines_[line].both_buffers = false;
  }
  // Whether both picture buffers hold the line's last drawing (it was left
  // as drawn in the frame before: the finished frame's row was copied into
  // the one being drawn, and the buffers have traded places since).
  bool in_both_buffers(uint32_t line) const { return lines_[line].both_buffers; }
  void set_in_both_buffers(uint32_t line) { lines_[line].both_buffers = true; }

  // The memory's version at `position` (the picture unit's frame above bit
  // 20, the cycle in it below): one the copy has, or 0 (unknown) where no
  // comparison was made at this position and none is made now (`compare`
  // does not ask for one, or one found a change earlier in the frame).
  uint32_t memory_version(uint64_t position, bool compare, const uint8_t* vram, const uint8_t* oam,
                          const uint8_t* palette) {
    return position == compared_at_ ? version_ : compare_memory(position, compare, vram, oam, palette);
  }
  // Whether `line` was last drawn from these registers.
  bool same_registers(uint32_t line, uint16_t dispcnt, const uint8_t* regs) const;
  // Whether `line` was last drawn from memory that, in all it reads, is
  // this memory (`memory` not 0).
  bool same_memory(uint32_t line, uint32_t memory) const {
    const uint32_t drawn = lines_[line].memory;
    return memory != 0 && drawn != 0 && (drawn == memory || unchanged_reads(line));
  }
  // `line`, found the same, now stands for this memory.
  void keep(uint32_t line, uint32_t memory) { lines_[line].memory = memory; }
  // `line` was drawn from these inputs (`memory` 0: not known).
  void note(uint32_t line, uint16_t dispcnt, const uint8_t* regs, uint32_t memory);
  // `line` was drawn from the registers of its last drawing and this memory.
  void note_memory(uint32_t line, uint32_t memory) {
    lines_[line].memory = memory;
    lines_[line].row_kept = false;
    lines_[line].both_buffers = false;
  }

  // For a line drawn at its own HBlank, from the registers of its last
  // drawing: whether the bitmap row it reads and palette RAM are as they
  // were then (false where it reads more, or its row was not kept).
  bool same_row(uint32_t line, const uint8_t* vram, const uint8_t* palette);
  // `line` is drawn now at its own HBlank (after `note` or `note_memory`):
  // keeps a copy of its row where it reads at most one bitmap row and no
  // objects.
  void note_row(uint32_t line, const uint8_t* vram, const uint8_t* palette);

  // Lines left as they were drawn, since the start.
  uint64_t reused = 0;

 private:
  // The KiBs of VRAM the backgrounds of a line read, [first, last] (none
  // when first > last), and whether its objects are shown (they read OAM
  // and the object tiles).
  // Whether the backgrounds read at most one bitmap row, and that row:
  // `row_bytes` from `row_at` (0 bytes: none, the backdrop shows).
  struct Reads {
    uint8_t first = 1, last = 0;
    bool objects = false;
    bool one_row = true;
    uint32_t row_at = 0, row_bytes = 0;
  };
  static constexpr uint32_t kMaxRowBytes = 480;
  struct Drawing {
    std::array<uint8_t, kRegisterBytes> regs{};
    uint16_t dispcnt = 0;
    uint32_t memory = 0;  // 0: nothing kept
    bool both_buffers = false;
    // Whether the row as drawn at the line's own HBlank is kept, and the
    // palette's version then.
    bool row_kept = false;
    uint32_t row_at = 0, row_bytes = 0, palette_seen = 0;
    std::array<uint8_t, kMaxRowBytes> row{};
  };
  static constexpr uint32_t kPaletteBytes = 0x400, kVramBytes = 0x18000, kOamBytes = 0x400;
  // The copy's KiBs: palette RAM, then VRAM, then OAM.
  static constexpr uint32_t kVramKibs = kVramBytes / 0x400, kKibs = 1 + kVramKibs + 1;
  static constexpr uint32_t kPaletteKib = 0, kFirstVramKib = 1, kOamKib = kKibs - 1;

  static Reads line_reads(uint32_t line, uint16_t dispcnt, const uint8_t* regs);
  // memory_version at a position other than the last comparison's.
  uint32_t compare_memory(uint64_t position, bool compare, const uint8_t* vram, const uint8_t* oam,
                          const uint8_t* palette);
  // Palette RAM's version for lines drawn at their own HBlank, its copy
  // brought up to date.
  uint32_t palette_version(const uint8_t* palette);
  // Whether no KiB `line` reads changed since its drawing.
  bool unchanged_reads(uint32_t line) const;
  // Copies into the memory copy whatever differs, noting `version` as the
  // last change of each KiB that did; true if anything did.
  bool refresh_copy(const uint8_t* vram, const uint8_t* oam, const uint8_t* palette, uint32_t version);

  std::array<Drawing, kLines> lines_{};
  // Palette RAM, VRAM and OAM as of the last comparison, and their version.
  std::array<uint8_t, kPaletteBytes + kVramBytes + kOamBytes> copy_{};
  uint32_t version_ = 0;  // 0: no copy
  std::array<uint32_t, kKibs> changed_at_{};
  std::array<uint8_t, kPaletteBytes> palette_copy_{};
  uint32_t palette_seen_ = 0;  // 0: no copy
  uint64_t compared_at_ = UINT64_MAX;
  uint64_t changed_in_frame_ = UINT64_MAX;
};

}  // namespace gba
