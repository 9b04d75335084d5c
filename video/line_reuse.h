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
// drawing's. Each line compares the KiBs it reads with the copy, and each
// KiB is compared once a position of the picture unit: lines drawn late, by
// the step that passes them, see one memory, while the CPU may write
// between lines drawn at their own HBlank. Where eight lines or more are
// drawn late at one position, one comparison of all the memory the lines
// noted at a version read covers them (once a frame until one finds a
// change), and a line that found nothing changed at its last drawing then
// stands without a look at its reads.
// Nothing is done on writes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gba {

class LineReuse {
 public:
  static constexpr uint32_t kLines = 160;
  static constexpr uint32_t kRegisterBytes = 0x60;

  LineReuse() { reset(); }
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

  // Whether `line` was last drawn from these registers (asked for every
  // line, so compared here, a 16-byte piece at a time where SSE2 is had).
  bool same_registers(uint32_t line, uint16_t dispcnt, const uint8_t* regs) const {
    const Drawing& d = lines_[line];
    if (d.dispcnt != dispcnt) return false;
#if defined(__SSE2__)
    __m128i same = _mm_set1_epi8(-1);
#pragma GCC unroll 6
    for (uint32_t at = 0; at < kRegisterBytes; at += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d.regs.data() + at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(regs + at));
      same = _mm_and_si128(same, _mm_cmpeq_epi8(a, b));
    }
    return _mm_movemask_epi8(same) == 0xFFFF;
#else
    return std::memcmp(d.regs.data(), regs, kRegisterBytes) == 0;
#endif
  }
  // `line` was drawn from these registers, its memory not followed.
  void note(uint32_t line, uint16_t dispcnt, const uint8_t* regs);

  // For a line drawn from the registers of its last drawing, at `position`
  // (the picture unit's frame above bit 20, the cycle in it below): whether
  // a comparison of all the memory made at this position leaves it as
  // drawn, with no look at its reads. A line noted at the version it found
  // stands, and one noted at the version before it where none of the KiBs
  // it reads are among those that changed.
  bool stands(uint32_t line, uint64_t position) {
    Drawing& d = lines_[line];
    if (position != compared_all_at_ || d.memory == 0) return false;
    if (d.memory != version_ && !(d.memory == prior_version_ && d.direct_known && (!d.more || d.dependent_known) &&
                                  !changed_now_.meets(d.direct) && !(d.more && changed_now_.meets(d.dependent))))
      return false;
    d.memory = version_;
    d.direct_changes = 0;
    return true;
  }
  // Otherwise: compares the KiBs it reads with the copy (each once a
  // position: lines drawn at one position see one memory) and tells whether
  // none changed since that drawing (and `may_keep`: the caller can take the
  // row). Where it is to be drawn, it is noted as drawn from the memory as
  // it is now. `many`: several lines are drawn at this position, so that
  // one comparison of all the memory is worth making for them; `alone`: the
  // line is drawn at its own HBlank.
  bool same_memory_now(uint32_t line, uint64_t position, bool many, bool alone, bool may_keep, const uint8_t* vram,
                       const uint8_t* oam, const uint8_t* palette);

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
    void add(const Kibs& other) {
      bits[0] |= other.bits[0];
      bits[1] |= other.bits[1];
    }
    // f(first, end) for each run of KiBs in the set, runs cut at KiBs `cut_a`
    // and `cut_b` (where the copy's areas meet).
    template <typename F>
    void each_run(uint32_t cut_a, uint32_t cut_b, F&& f) const {
      uint32_t kib = 0;
      while (kib < kKibs) {
        const uint32_t w = kib >> 6;
        const uint64_t from_here = bits[w] & (~uint64_t(0) << (kib & 63));
        if (from_here == 0) {
          kib = (w + 1) * 64;
          continue;
        }
        const uint32_t first = w * 64 + uint32_t(__builtin_ctzll(from_here));
        uint32_t end = first + 1;
        while (end < kKibs && end != cut_a && end != cut_b && (bits[end >> 6] >> (end & 63) & 1)) ++end;
        f(first, end);
        kib = end;
      }
    }
    bool meets(const Kibs& other) const { return ((bits[0] & other.bits[0]) | (bits[1] & other.bits[1])) != 0; }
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
    // For a line whose direct reads changed at its drawing before too: the
    // version they were compared at (memory is 0); and whether they changed
    // at the last drawing.
    uint32_t direct_seen = 0;
    uint8_t direct_changes = 0;
  };
  // `line` was drawn from the registers of its last drawing and this
  // memory version (0: not known).
  void note_memory(uint32_t line, uint32_t memory) {
    lines_[line].memory = memory;
    lines_[line].both_buffers = false;
    lines_[line].dependent_known = false;
  }
  // The drawing's reads, worked out where not yet known.
  const Kibs& direct_of(uint32_t line) const;
  const Kibs& dependent_of(uint32_t line, const uint8_t* vram, const uint8_t* oam) const;

  // The KiBs read by the lines noted at a memory version, worked out anew
  // (all of them where one's reads are not known).
  void gather_kept_reads();
  // Line `d`, noted at a memory version, reads what it reads.
  void add_kept_reads(const Drawing& d);
  // Compares all the memory those lines read at `position` (once a frame
  // until a change is found: a frame with one seldom has another without).
  void compare_all(uint64_t position, const uint8_t* vram, const uint8_t* oam, const uint8_t* palette);
  // Brings the copy of `kibs` up to date where not compared at `position`
  // already, noting `version` as the last change of each that differed
  // (and `changed`); tells whether none changed after `since`.
  // Compares KiB `kib` with the kept copy at `position` and takes it when it
  // changed, marking it changed at `version`; whether it changed.
  bool take_kib(uint32_t kib, uint64_t position, uint32_t version, const uint8_t* vram, const uint8_t* oam,
                const uint8_t* palette);
  bool refresh_kibs(const Kibs& kibs, uint64_t position, const uint8_t* vram, const uint8_t* oam,
                    const uint8_t* palette, uint32_t version, uint32_t since, bool* changed);
  // Past this version, all is forgotten and versions start again.
  static constexpr uint32_t kLastVersion = 0xFFFFFF00u;

  mutable std::array<Drawing, kLines> lines_{};
  // Palette RAM, VRAM and OAM as each KiB was last compared, and the
  // version of the copy.
  std::array<uint8_t, kPaletteBytes + kVramBytes + kOamBytes> copy_{};
  uint32_t version_ = 0;  // 0: no copy
  std::array<uint32_t, kKibs> changed_at_{};
  std::array<uint64_t, kKibs> compared_at_{};  // the position of each KiB's last comparison
  // The last comparison of all the memory: its position, the version
  // before it and the KiBs it found changed.
  uint64_t compared_all_at_ = UINT64_MAX;
  uint32_t prior_version_ = 0;
  Kibs changed_now_;
  uint64_t changed_in_frame_ = UINT64_MAX;
  // What the comparison of all the memory looks at: at least the KiBs the
  // lines noted at a version read, and more where it is `loose` (a line's
  // registers changed since it was worked out; reads that changed with the
  // memory are added, and leave only when it is worked out again).
  Kibs kept_reads_;
  bool kept_reads_loose_ = false;
};

}  // namespace gba
