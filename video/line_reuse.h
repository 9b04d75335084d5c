// What a visible line was last drawn from, so that a line whose inputs are
// unchanged is not drawn again: its register copy (the affine reference
// points as latched for it included), DISPCNT, and the KiBs of palette RAM,
// VRAM and OAM it reads. The unit keeps a copy of that memory and, a KiB at
// a time, the version at which each KiB was last seen to change; a line is
// kept when its registers are those of its drawing and none of the KiBs it
// reads changed since. What a line reads follows from its registers (the
// map row of a text background, an affine background's map and tiles, a
// bitmap's row or all of it, OAM) and from memory those KiBs hold (the tile
// rows the map row names, the tiles of the sprites on the line): the latter
// is worked out only once the former are found unchanged, so it is the
// drawing's. Where several lines are drawn at one position of the picture
// unit (lines drawn late, by the step that passes them, see one memory) one
// comparison of all the memory covers them all; after one that found a
// change, none is made again in that frame. A line drawn at its own HBlank
// (the CPU may have written between lines) compares just the KiBs it reads.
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
    lines_[line].both_buffers = false;
    lines_[line].direct_seen = 0;
    lines_[line].direct_changes = 0;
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
  // this memory (`memory` not 0, from memory_version at this position).
  bool same_memory(uint32_t line, uint32_t memory, const uint8_t* vram, const uint8_t* oam) const {
    const uint32_t drawn = lines_[line].memory;
    return memory != 0 && drawn != 0 && (drawn == memory || unchanged_reads(line, vram, oam));
  }
  // `line`, found the same, now stands for this memory.
  void keep(uint32_t line, uint32_t memory) { lines_[line].memory = memory; }
  // `line` was drawn from these inputs (`memory` 0: not known).
  void note(uint32_t line, uint16_t dispcnt, const uint8_t* regs, uint32_t memory);
  // `line` was drawn from the registers of its last drawing and this memory.
  void note_memory(uint32_t line, uint32_t memory) {
    lines_[line].memory = memory;
    lines_[line].both_buffers = false;
    lines_[line].dependent_known = false;
  }

  // For a line drawn at its own HBlank from the registers of its last
  // drawing: compares the KiBs it reads with the copy and tells whether
  // none changed since that drawing (and `may_keep`: the caller can take
  // the row). Where it is to be drawn, it is noted as drawn from the memory
  // as it is now.
  bool same_memory_now(uint32_t line, bool may_keep, const uint8_t* vram, const uint8_t* oam, const uint8_t* palette);

  // Lines left as they were drawn, since the start.
  uint64_t reused = 0;

  // KiBs of the copy: palette RAM, then VRAM, then OAM.
  static constexpr uint32_t kPaletteBytes = 0x400, kVramBytes = 0x18000, kOamBytes = 0x400;
  static constexpr uint32_t kVramKibs = kVramBytes / 0x400, kKibs = 1 + kVramKibs + 1;
  static constexpr uint32_t kPaletteKib = 0, kFirstVramKib = 1, kOamKib = kKibs - 1;

  // A set of the copy's KiBs.
  struct Kibs {
    std::array<uint64_t, 2> bits{};
    void add(uint32_t kib) { bits[kib >> 6] |= uint64_t(1) << (kib & 63); }
    // KiBs first..last of the copy.
    void add_run(uint32_t first, uint32_t last);
    // The KiBs of VRAM bytes [first, end), clipped to VRAM.
    void add_vram(uint32_t first, uint32_t end) {
      if (end > kVramBytes) end = kVramBytes;
      if (first < end) add_run(kFirstVramKib + first / 0x400, kFirstVramKib + (end - 1) / 0x400);
    }
    bool empty() const { return (bits[0] | bits[1]) == 0; }
    template <typename F>
    void each(F&& f) const {
      for (uint32_t w = 0; w < 2; ++w)
        for (uint64_t b = bits[w]; b != 0; b &= b - 1) f(w * 64 + uint32_t(__builtin_ctzll(b)));
    }
  };
  // What `line` reads under these registers: the KiBs that follow from the
  // registers alone, and whether more follows from memory (map entries,
  // OAM).
  static Kibs direct_reads(uint32_t line, uint16_t dispcnt, const uint8_t* regs, bool* more);
  // The KiBs `line` reads through memory: the tile rows its text
  // backgrounds' map rows name and the tiles of the sprites on it.
  static Kibs dependent_reads(uint32_t line, uint16_t dispcnt, const uint8_t* regs, const uint8_t* vram,
                              const uint8_t* oam);

 private:
  struct Drawing {
    std::array<uint8_t, kRegisterBytes> regs{};
    uint16_t dispcnt = 0;
    uint32_t memory = 0;  // 0: nothing kept
    bool both_buffers = false;
    // What the drawing reads, once worked out: `direct` follows from the
    // registers, `dependent` from the memory `direct` names as it was at
    // the drawing (so it holds while that memory is unchanged).
    bool direct_known = false, more = false, dependent_known = false;
    Kibs direct, dependent;
    // For a line drawn at its own HBlank whose direct reads changed in the
    // frame before too: the version they were compared at (memory is 0),
    // and whether they changed at the last drawing.
    uint32_t direct_seen = 0;
    uint8_t direct_changes = 0;
  };
  // The drawing's reads, worked out where not yet known.
  const Kibs& direct_of(uint32_t line) const;
  const Kibs& dependent_of(uint32_t line, const uint8_t* vram, const uint8_t* oam) const;

  // memory_version at a position other than the last comparison's.
  uint32_t compare_memory(uint64_t position, bool compare, const uint8_t* vram, const uint8_t* oam,
                          const uint8_t* palette);
  // Whether no KiB `line` reads changed since its drawing, by the copy as
  // the last comparison left it.
  bool unchanged_reads(uint32_t line, const uint8_t* vram, const uint8_t* oam) const;
  bool unchanged_since(const Kibs& kibs, uint32_t version) const;
  // Brings the copy of `kibs` up to date, noting `version` as the last
  // change of each that differed; true if any did.
  bool refresh_kibs(const Kibs& kibs, const uint8_t* vram, const uint8_t* oam, const uint8_t* palette,
                    uint32_t version);
  // The version a change found now takes: the one after version_, or, past
  // the last, 1 again with every line's drawing forgotten.
  uint32_t next_version();

  mutable std::array<Drawing, kLines> lines_{};
  // Palette RAM, VRAM and OAM as each KiB was last compared, and the
  // version of the copy.
  std::array<uint8_t, kPaletteBytes + kVramBytes + kOamBytes> copy_{};
  uint32_t version_ = 0;  // 0: no copy
  std::array<uint32_t, kKibs> changed_at_{};
  uint64_t compared_at_ = UINT64_MAX;
  uint64_t changed_in_frame_ = UINT64_MAX;
};

}  // namespace gba
