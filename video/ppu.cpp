#include "video/ppu.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "video/hd_frame.h"
#include "video/line_renderer.h"

namespace gba {

namespace {

int32_t read_s16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void write_u32(uint8_t* p, uint32_t v) {
  // One store where the host's order is the registers' (the compiler's
  // merging of the byte stores of two neighbouring words costs more).
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof v);
    return;
  }
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

constexpr uint32_t kLineCycles = kPpuDotsPerLine * kPpuCyclesPerDot;

int32_t sign_extend_28(uint32_t v) { return int32_t(v << 4) >> 4; }

// Register offsets of one affine background's latch inputs.
struct LatchOffsets {
  uint32_t x, y, pb, pd;
};
constexpr LatchOffsets kBg2Latch{0x28, 0x2C, 0x22, 0x26};
constexpr LatchOffsets kBg3Latch{0x38, 0x3C, 0x32, 0x36};

// Takes the reference point from the registers where line `line` starts
// anew: the frame's first line, a first use, or a write since the last line.
[[gnu::always_inline]] inline void relatch_if_due(ReferenceLatch& latch, const LatchOffsets& o, const uint8_t* regs,
                                                  uint32_t line) {
  if (line == 0 || !latch.x_valid || latch.x_relatch) {
    latch.x = sign_extend_28(read_u32(regs + o.x));
    latch.x_valid = true;
  }
  if (line == 0 || !latch.y_valid || latch.y_relatch) {
    latch.y = sign_extend_28(read_u32(regs + o.y));
    latch.y_valid = true;
  }
  latch.x_relatch = false;
  latch.y_relatch = false;
}

// The latch after `count` lines from `first` whose registers do not change:
// a write between them would have made them separate calls.
void step_latch(ReferenceLatch& latch, const LatchOffsets& o, const uint8_t* regs, uint32_t first, uint32_t count) {
  relatch_if_due(latch, o, regs, first);
  latch.x = int32_t(uint32_t(latch.x) + count * uint32_t(read_s16(regs + o.pb)));
  latch.y = int32_t(uint32_t(latch.y) + count * uint32_t(read_s16(regs + o.pd)));
}

// The flags of a latch that steps on from its line before: both points
// taken, neither written since.
constexpr uint32_t steady_flags() { return std::endian::native == std::endian::little ? 0x00000101u : 0x01010000u; }
static_assert(offsetof(ReferenceLatch, y_valid) == offsetof(ReferenceLatch, x_valid) + 1 &&
              offsetof(ReferenceLatch, x_relatch) == offsetof(ReferenceLatch, x_valid) + 2 &&
              offsetof(ReferenceLatch, y_relatch) == offsetof(ReferenceLatch, x_valid) + 3);

// Every line of every frame, so worked on a copy of the latch that the
// byte stores into the register copy cannot alias: relatch_if_due, one
// line's step, and the reference point the renderers are to use. A latch
// that steps on (every line but the first, mostly) is told by its four
// flags at once and leaves them as they are.
[[gnu::always_inline]] inline void update_one_latch(ReferenceLatch& latch, const LatchOffsets& o, uint8_t* regs,
                                                    uint32_t line) {
  ReferenceLatch l = latch;
  uint32_t flags;
  std::memcpy(&flags, &l.x_valid, sizeof flags);
  const bool steady = line != 0 && flags == steady_flags();
  if (!steady) [[unlikely]]
    relatch_if_due(l, o, regs, line);
  const int32_t pb = read_s16(regs + o.pb);
  const int32_t pd = read_s16(regs + o.pd);
  // The renderers compute register + line * PB; pre-subtract so they land on
  // the latched internal reference point.
  const uint32_t used_x = (uint32_t(l.x) - line * uint32_t(pb)) & 0x0FFFFFFF;
  const uint32_t used_y = (uint32_t(l.y) - line * uint32_t(pd)) & 0x0FFFFFFF;
  // A steady latch keeps its flags: only its points move.
  if (!steady) latch = l;
  latch.x = int32_t(uint32_t(l.x) + uint32_t(pb));
  latch.y = int32_t(uint32_t(l.y) + uint32_t(pd));
  write_u32(regs + o.x, used_x);
  write_u32(regs + o.y, used_y);
}

}  // namespace

GbaPpu::GbaPpu() : back_pixels(kPpuPictureBytes), front_pixels(kPpuPictureBytes) {}

GbaPpu::~GbaPpu() = default;

inline uint32_t GbaPpu::lines_to_next_start_event(uint16_t match) const {
  uint32_t lines = kPpuLinesPerFrame - line;  // the wrap
  if (line < kPpuVisibleLines) lines = kPpuVisibleLines - line;
  if (match < kPpuLinesPerFrame) {
    const uint32_t to_match = match > line ? match - line : match + kPpuLinesPerFrame - line;
    lines = std::min(lines, to_match);
  }
  return lines;
}

uint32_t GbaPpu::advance(uint32_t cycles, uint32_t vcount_setting) {
  uint64_t total = uint64_t(leftover_cycles) + cycles;
  if (total < kPpuCyclesPerDot) {
    leftover_cycles = uint32_t(total);
    return 0;
  }
  uint32_t flags = 0;
  const uint16_t match = uint16_t(vcount_setting);
  // Whole runs of dots at a time: up to the line's last dot without an
  // event but HBlank, then the step into the next line.
  while (total >= kPpuCyclesPerDot) {
    const uint64_t dots = total / kPpuCyclesPerDot;
    const uint32_t room = dot < kPpuDotsPerLine - 1 ? kPpuDotsPerLine - 1 - dot : 0;
    if (dots <= room) {
      if (dot < kPpuHBlankDot && dot + dots >= kPpuHBlankDot) flags |= kPpuEventHBlank;
      dot += uint32_t(dots);
      total -= dots * kPpuCyclesPerDot;
      break;
    }
    if (dot < kPpuHBlankDot) flags |= kPpuEventHBlank;
    total -= uint64_t(room + 1) * kPpuCyclesPerDot;
    dot = 0;
    const uint32_t old_line = line;
    if (line + 1 == kPpuLinesPerFrame) {
      line = 0;
      ++frame_counter;
      flags |= kPpuEventFrameWrap;
    } else {
      line = old_line + 1;
      if (old_line == kPpuVisibleLines - 1) flags |= kPpuEventVBlank;
    }
    vcount = uint16_t(line);
    if (uint16_t(line) == match) flags |= kPpuEventVCountMatch;
    // Whole lines whose starts have no event (no VBlank, wrap or VCount
    // match) pass at once; each passes its HBlank.
    const uint32_t skip = std::min<uint64_t>(total / kLineCycles, lines_to_next_start_event(match) - 1);
    if (skip != 0) {
      flags |= kPpuEventHBlank;
      line += skip;
      vcount = uint16_t(line);
      total -= uint64_t(skip) * kLineCycles;
    }
  }
  leftover_cycles = uint32_t(total);
  return flags;
}

uint32_t GbaPpu::cycles_to_next_event() const {
  const uint32_t target =
      dot < kPpuHBlankDot ? (kPpuHBlankDot - dot) * kPpuCyclesPerDot : (kPpuDotsPerLine - dot) * kPpuCyclesPerDot;
  return leftover_cycles < target ? target - leftover_cycles : 1;
}

uint32_t GbaPpu::cycles_to_next_stop_anew(uint16_t dispstat, bool draw_stops) const {
  constexpr uint32_t kHBlankCycles = kPpuHBlankDot * kPpuCyclesPerDot;
  const uint32_t at = dot * kPpuCyclesPerDot + leftover_cycles;  // into the line
  const bool hblank_irq = (dispstat & 0x0010) != 0;
  const uint32_t drawn_lines = draw_stops ? kPpuVisibleLines : 0;
  uint32_t best = 0xFFFFFFFFu;
  // This line's HBlank, or else the next line's.
  if (at < kHBlankCycles) {
    if (line < drawn_lines || hblank_irq) best = kHBlankCycles - at;
  } else {
    const uint32_t next = line + 1 == kPpuLinesPerFrame ? 0 : line + 1;
    if (next < drawn_lines || hblank_irq) best = kLineCycles - at + kHBlankCycles;
  }
  // The next line start that is acted on: line 160 (VBlank), line 0 (the
  // wrap) or the VCount match; `lines` counts line ends from here to it.
  // The match is acted on only when its interrupt is enabled.
  const uint16_t match = (dispstat & 0x0020) ? uint16_t(dispstat >> 8) : uint16_t(0xFFFF);
  const uint32_t lines = lines_to_next_start_event(match);
  const uint32_t start = lines * kLineCycles - at;
  if (start < best) best = start;
  const uint32_t wait = best ? best : 1;
  const uint32_t position = line * kLineCycles + at;
  stop_key_ = (dispstat & 0xFF30u) | (draw_stops ? 1u : 0u);
  stop_from_ = position;
  stop_to_ = position + wait;
  return wait;
}

uint32_t GbaPpu::phase_flags(uint32_t vcount_setting) const {
  if (leftover_cycles != 0) return 0;
  if (dot == kPpuHBlankDot) return kPpuEventHBlank;
  if (dot != 0) return 0;
  uint32_t flags = 0;
  if (line == kPpuVisibleLines) flags |= kPpuEventVBlank;
  if (line == 0) flags |= kPpuEventFrameWrap;
  if (uint16_t(line) == uint16_t(vcount_setting)) flags |= kPpuEventVCountMatch;
  return flags;
}

[[gnu::always_inline]] inline void GbaPpu::mark_row_drawn(uint32_t row) {
  if (row >= kPpuMaxFrameHeight || drawn_rows_[row]) return;
  drawn_rows_.set(row);
  ++drawn_row_count_;
}

[[gnu::always_inline]] inline void GbaPpu::update_latches(uint8_t* regs, uint32_t line_number) {
  update_one_latch(bg2_ref, kBg2Latch, regs, line_number);
  update_one_latch(bg3_ref, kBg3Latch, regs, line_number);
}

void GbaPpu::render_margin_rows(uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                                const uint8_t* palette) {
  const uint32_t w = frame_width();
  const int32_t first = -int32_t(margin_top);
  const int32_t last = 159 + int32_t(margin_bottom);
  for (int32_t r = first; r <= last; ++r) {
    if (r >= 0 && r <= 159) continue;
    ppu_render_line_extended(back_pixels.data(), r, dispcnt, io, vram, oam, palette, w, margin_left, margin_top,
                             nullptr, nullptr);
    const uint32_t row = uint32_t(r + int32_t(margin_top));
    mark_row_drawn(row);
    if (hd_frame) hd_frame->upscale_line(row, back_pixels.data() + size_t(row) * w * 3);
  }
}

[[gnu::always_inline]] inline void GbaPpu::keep_line(uint32_t row) {
  // The finished frame holds the row as its last drawing left it.
  if (!reuse_->in_both_buffers(row)) {
    std::memcpy(back_pixels.data() + size_t(row) * 720, front_pixels.data() + size_t(row) * 720, 720);
    reuse_->set_in_both_buffers(row);
  }
  mark_row_drawn(row);
  ++reuse_->reused;
}

[[gnu::always_inline]] inline uint64_t GbaPpu::reuse_position() const {
  return frame_counter << 20 | ((line * kPpuDotsPerLine + dot) * kPpuCyclesPerDot + leftover_cycles);
}

[[gnu::always_inline]] inline bool GbaPpu::reuse_line(uint32_t row, uint16_t dispcnt, const uint8_t* regs,
                                                      const uint8_t* vram, const uint8_t* oam, const uint8_t* palette,
                                                      uint64_t position) {
  if (!reuse_->same_registers(row, dispcnt, regs)) {
    // Registers that change every frame (a scrolling game) cost this and
    // no look at the memory.
    reuse_->note(row, dispcnt, regs);
    return false;
  }
  // Lines drawn at one position (late, by the step that passes them) see
  // one memory and compare each KiB once; a line drawn at its own HBlank
  // (the CPU may run between lines) compares the KiBs it reads. A
  // comparison of all the memory (about as costly as drawing three lines)
  // is worth making for eight lines drawn late at one position: the lines
  // whose HBlank the position has reached, from this one on.
  if (back_holds_older_frame_ && reuse_->stands(row, position)) {
    keep_line(row);
    return true;
  }
  const uint32_t reached = line >= kPpuVisibleLines ? kPpuVisibleLines : line + (dot >= kPpuHBlankDot ? 1 : 0);
  const bool alone = line == row && dot == kPpuHBlankDot && leftover_cycles == 0;
  if (!reuse_->same_memory_now(row, position, row + 8 <= reached, alone, back_holds_older_frame_, vram, oam, palette))
    return false;
  keep_line(row);
  return true;
}

[[gnu::always_inline]] inline bool GbaPpu::lines_reusable() const {
  const ExtendedViewHooks& hooks = g_extended_view_hooks;
  return !hd_frame && !line_observer && !margin_left && !margin_right && !margin_top && !margin_bottom &&
         !hooks.backdrop_image && !hooks.view_transform_record && !hooks.view_table_record;
}

// The plain native picture (no high-resolution frame, observer or margins):
// what render_scanline's general path comes to for it, in one place.
[[gnu::always_inline]] inline void GbaPpu::plain_line(uint32_t line_number, uint16_t dispcnt, uint8_t* regs,
                                                      const uint8_t* vram, const uint8_t* oam, const uint8_t* palette,
                                                      uint64_t position) {
  update_latches(regs, line_number);
  if (reuse_line(line_number, dispcnt, regs, vram, oam, palette, position)) return;
  mark_row_drawn(line_number);
  ppu_render_line(back_pixels.data(), line_number, dispcnt, regs, vram, oam, palette);
}

void GbaPpu::render_scanlines(uint32_t first, uint32_t last, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                              const uint8_t* oam, const uint8_t* palette) {
  if (first > last || last >= kPpuVisibleLines || !rendering_enabled || !lines_reusable()) {
    for (uint32_t l = first; l <= last; ++l) render_scanline(l, dispcnt, io, vram, oam, palette);
    return;
  }
  // One copy of the registers for the run: a line changes only its
  // reference points in it, and only the run's first line can take a latch
  // anew from them (line 0, or a write since the line before).
  uint8_t regs[0x60];
  std::memcpy(regs, io, sizeof regs);
  const uint64_t position = reuse_position();
  for (uint32_t l = first; l <= last; ++l) {
    plain_line(l, dispcnt, regs, vram, oam, palette, position);
  }
}

void GbaPpu::render_scanline(uint32_t line_number, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                             const uint8_t* oam, const uint8_t* palette) {
  uint8_t regs[0x60];
  std::memcpy(regs, io, sizeof regs);
  if (line_number < kPpuVisibleLines && rendering_enabled && lines_reusable()) [[likely]] {
    plain_line(line_number, dispcnt, regs, vram, oam, palette, reuse_position());
    return;
  }
  const uint32_t w = frame_width();
  const uint32_t h = frame_height();
  if (hd_frame) {
    hd_frame->set_presentation_size(w, h);
    if (line_number == 0) hd_frame->begin_frame();
  }
  if (line_observer) line_observer->on_scanline(*this, line_number, dispcnt, io, vram, oam, palette);

  update_latches(regs, line_number);
  if (!rendering_enabled) return;
  // A visible line here is not of the plain native picture.
  if (line_number < kPpuVisibleLines) reuse_->forget_line(line_number);

  const ExtendedViewHooks& hooks = g_extended_view_hooks;
  bool hd_line = false;
  if (hd_frame) {
    const bool plugin_pictures = hooks.backdrop_image || hooks.view_table_record;
    const HdLayerPredicate predicate = plugin_pictures ? nullptr : hd_layer_predicate;
    hd_line = hd_frame->begin_line(line_number, margin_left, margin_top, dispcnt, regs, vram, palette, predicate,
                                   hooks.affine_hook_enabled != 0);
  }

  const bool margins = margin_left || margin_right || margin_top || margin_bottom;
  if (!margins) {
    uint8_t* back = back_pixels.data();
    if (line_number < 160) mark_row_drawn(line_number);
    if (!hd_frame) {
      ppu_render_line(back, line_number, dispcnt, regs, vram, oam, palette);
    } else if (!hd_line) {
      ppu_render_line(back, line_number, dispcnt, regs, vram, oam, palette);
      hd_frame->upscale_line(line_number, back + size_t(line_number) * 720);
    } else if (hd_frame->deferred && !hooks.backdrop_image && !hooks.view_transform_record &&
               !hooks.view_table_record) {
      uint8_t fast = 0;
      ppu_render_line_extended(hd_frame->native_scratch.data(), int32_t(line_number), dispcnt, regs, vram, oam, palette,
                               240, 0, 0, hd_frame.get(), &fast);
      if (!(fast && hd_frame->raster_affine_rows_fast(back + size_t(line_number) * 720, dispcnt))) {
        ppu_render_line(back, line_number, dispcnt, regs, vram, oam, palette);
      }
    } else {
      ppu_render_line(back, line_number, dispcnt, regs, vram, oam, palette);
      ppu_render_line_extended(hd_frame->native_scratch.data(), int32_t(line_number), dispcnt, regs, vram, oam, palette,
                               w, 0, 0, hd_frame.get(), nullptr);
    }
    return;
  }

  if (line_number == 0 && (margin_top || margin_bottom)) {
    render_margin_rows(dispcnt, io, vram, oam, palette);
  }
  if (line_number < 160) mark_row_drawn(line_number + margin_top);
  if (hd_line) {
    ppu_render_line_extended(back_pixels.data(), int32_t(line_number), dispcnt, regs, vram, oam, palette, w,
                             margin_left, margin_top, hd_frame.get(), nullptr);
  } else {
    ppu_render_line_extended(back_pixels.data(), int32_t(line_number), dispcnt, regs, vram, oam, palette, w,
                             margin_left, margin_top, nullptr, nullptr);
    if (hd_frame) {
      const uint32_t row = line_number + margin_top;
      hd_frame->upscale_line(row, back_pixels.data() + size_t(row) * w * 3);
    }
  }
}

bool GbaPpu::render_blank_lines(uint32_t first, uint32_t last, uint16_t dispcnt, const uint8_t* io) {
  if (first > last || last >= kPpuVisibleLines) return false;
  if (hd_frame || line_observer || margin_left || margin_right || margin_top || margin_bottom) {
    return false;
  }
  const bool blank = (dispcnt & 0x80) != 0;
  if (rendering_enabled && !blank) return false;
  const uint32_t count = last - first + 1;
  step_latch(bg2_ref, kBg2Latch, io, first, count);
  step_latch(bg3_ref, kBg3Latch, io, first, count);
  if (!rendering_enabled) return true;
  // The forced-blank fill of ppu_render_line, row by row (the stride is
  // frame_width() * 3, 720 here).
  const size_t stride = size_t(frame_width()) * 3;
  for (uint32_t r = first; r <= last; ++r) {
    std::memset(back_pixels.data() + r * stride, 0xFF, stride);
    mark_row_drawn(r);
    reuse_->forget_line(r);
  }
  return true;
}

void GbaPpu::sync_back_buffer() {
  if (back_holds_older_frame_ && drawn_row_count_ < frame_height()) {
    const size_t stride = size_t(frame_width()) * 3;
    for (uint32_t r = 0; r < frame_height(); ++r) {
      if (!drawn_rows_[r]) std::memcpy(back_pixels.data() + r * stride, front_pixels.data() + r * stride, stride);
    }
  }
  back_holds_older_frame_ = false;
}

void GbaPpu::finish_frame() {
  if (rendering_enabled) {
    sync_back_buffer();
    std::swap(front_pixels, back_pixels);
    back_holds_older_frame_ = true;
  }
  drawn_rows_.reset();
  drawn_row_count_ = 0;
  frame_ready = true;
  if (hd_frame) hd_frame->publish_frame();
  if (line_observer) line_observer->on_frame_end();
}

void GbaPpu::render_frame(uint8_t* destination, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                          const uint8_t* oam, const uint8_t* palette) const {
  const bool margins = margin_left || margin_right || margin_top || margin_bottom;
  if (!margins) {
    for (uint32_t l = 0; l < 160; ++l) ppu_render_line(destination, l, dispcnt, io, vram, oam, palette);
    return;
  }
  const int32_t last = 159 + int32_t(margin_bottom);
  for (int32_t r = -int32_t(margin_top); r <= last; ++r) {
    ppu_render_line_extended(destination, r, dispcnt, io, vram, oam, palette, frame_width(), margin_left, margin_top,
                             nullptr, nullptr);
  }
}

void GbaPpu::copy_frame(uint8_t* destination, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                        const uint8_t* oam, const uint8_t* palette) const {
  if (frame_ready && rendering_enabled) {
    std::memcpy(destination, front_pixels.data(), size_t(frame_width()) * frame_height() * 3);
    return;
  }
  render_frame(destination, dispcnt, io, vram, oam, palette);
}

void GbaPpu::render_and_finish_frame(uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                                     const uint8_t* palette) {
  render_frame(back_pixels.data(), dispcnt, io, vram, oam, palette);
  for (uint32_t r = 0; r < frame_height(); ++r) mark_row_drawn(r);
  reuse_->reset();
  finish_frame();
}

void GbaPpu::render_scanline_with_latches(const GbaPpu& other, uint32_t line_number, uint16_t dispcnt,
                                          const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                                          const uint8_t* palette) {
  bg2_ref = other.bg2_ref;
  bg3_ref = other.bg3_ref;
  render_scanline(line_number, dispcnt, io, vram, oam, palette);
}

void GbaPpu::set_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) {
  left = std::min(left, 520u);
  right = std::min(right, 520u);
  top = std::min(top, 352u);
  bottom = std::min(bottom, 352u);
  if (left != margin_left || right != margin_right || top != margin_top || bottom != margin_bottom) {
    // The rows drawn so far belong to the old geometry.
    sync_back_buffer();
    reuse_->reset();
    drawn_rows_.reset();
    drawn_row_count_ = 0;
    frame_ready = false;
    if (hd_frame) hd_frame->drop_caches();
  }
  margin_left = left;
  margin_right = right;
  margin_top = top;
  margin_bottom = bottom;
}

void GbaPpu::set_internal_resolution(uint32_t scale, HdLayerPredicate predicate) {
  if (scale < 1 || scale > 128) {
    throw std::invalid_argument("internal resolution must be from 1 through 128");
  }
  hd_layer_predicate = predicate;
  if (hd_frame && hd_frame->scale == scale) return;
  if (scale == 1) {
    hd_frame.reset();
    return;
  }
  // Build and size the new frame completely before it replaces the old one,
  // so a scale whose buffers cannot be had leaves the old frame in place.
  auto frame = std::make_unique<GbaHighResolutionFrame>(scale);
  frame->set_deferred(deferred_raster);
  frame->set_presentation_size(frame_width(), frame_height());
  hd_frame = std::move(frame);
}

void GbaPpu::latch_reference_write(uint32_t background, bool is_y) {
  ReferenceLatch* latch = background == 2 ? &bg2_ref : background == 3 ? &bg3_ref : nullptr;
  if (!latch) return;
  (is_y ? latch->y_relatch : latch->x_relatch) = true;
}

void GbaPpu::reset() {
  if (hd_frame) hd_frame->drop_caches();
  frame_ready = false;
  leftover_cycles = 0;
  line = 0;
  dot = 0;
  vcount = 0;
  frame_counter = 0;
  bg2_ref = ReferenceLatch{};
  bg3_ref = ReferenceLatch{};
  ppu_clear_view_records();
  std::fill(back_pixels.begin(), back_pixels.end(), uint8_t(0xFF));
  std::fill(front_pixels.begin(), front_pixels.end(), uint8_t(0xFF));
  back_holds_older_frame_ = false;
  reuse_->reset();
}

void GbaPpu::set_rendering_enabled(bool enabled) {
  rendering_enabled = enabled;
  if (!enabled) {
    std::fill(back_pixels.begin(), back_pixels.end(), uint8_t(0));
    std::fill(front_pixels.begin(), front_pixels.end(), uint8_t(0));
    back_holds_older_frame_ = false;
    reuse_->reset();
  }
}

void ppu_set_backdrop_image(const uint16_t* image) { g_extended_view_hooks.backdrop_image = image; }
void ppu_set_view_transform(const ViewTransformRecord* record) { g_extended_view_hooks.view_transform_record = record; }
void ppu_set_view_table_record(const ViewTableRecord* record) { g_extended_view_hooks.view_table_record = record; }
void ppu_clear_view_records() {
  g_extended_view_hooks.backdrop_image = nullptr;
  g_extended_view_hooks.view_transform_record = nullptr;
  g_extended_view_hooks.view_table_record = nullptr;
}
const uint16_t* ppu_backdrop_image() { return g_extended_view_hooks.backdrop_image; }
const ViewTransformRecord* ppu_view_transform() { return g_extended_view_hooks.view_transform_record; }
const ViewTableRecord* ppu_view_table_record() { return g_extended_view_hooks.view_table_record; }
const char* ppu_hd_backend_name() { return "HLE (cached indexed affine surface)"; }

}  // namespace gba
