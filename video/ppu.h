// The picture unit: dot and line position of the LCD controller, the events
// it reports to the machine-time advance, the per-line render into the back
// buffer at HBlank, the front buffer published at VBlank, the BG2/BG3
// reference-point latches, the extended-frame margins and the optional
// high-resolution frame.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/snapshot_cursor.h"
#include "video/extended_view.h"
#include "video/line_reuse.h"

namespace gba {

class GbaHighResolutionFrame;
class GbaPpu;

// The game's choice of affine backgrounds (2 or 3) to re-rasterise at high
// resolution on a line; `affine_block` is that background's 16-byte block
// (PA, PB, PC, PD as i16, reference X and Y as u32) of the register copy.
using HdLayerPredicate = bool (*)(uint32_t background, uint32_t line, const uint8_t* affine_block);

// Optional observer of lines and frames; nothing in the system installs one.
class PpuLineObserver {
 public:
  virtual ~PpuLineObserver() = default;
  virtual void on_scanline(GbaPpu& ppu, uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                           const uint8_t* oam, const uint8_t* palette) = 0;
  virtual void on_frame_end() = 0;
};

// Snapshot byte source: the shared cursor over a section body.
using PpuByteSource = ::SnapshotCursor;

// Event flags returned by GbaPpu::advance.
inline constexpr uint32_t kPpuEventVBlank = 1u << 0;
inline constexpr uint32_t kPpuEventHBlank = 1u << 8;
inline constexpr uint32_t kPpuEventVCountMatch = 1u << 16;
inline constexpr uint32_t kPpuEventFrameWrap = 1u << 24;

inline constexpr uint32_t kPpuCyclesPerDot = 4;
inline constexpr uint32_t kPpuDotsPerLine = 308;
inline constexpr uint32_t kPpuHBlankDot = 252;
inline constexpr uint32_t kPpuLinesPerFrame = 228;
inline constexpr uint32_t kPpuVisibleLines = 160;

inline constexpr uint32_t kPpuMaxFrameWidth = 1280;
inline constexpr uint32_t kPpuMaxFrameHeight = 864;
inline constexpr size_t kPpuPictureBytes = size_t(kPpuMaxFrameWidth) * kPpuMaxFrameHeight * 3;
inline constexpr size_t kPpuStateBodyBytes = 23 + 240 * 160 * 3;

// Bytes that start as zero without being written: the picture buffers are
// sized for the largest extended frame (3.3 MB each), of which a native
// frame uses 115 KB, and calloc hands out fresh zero pages that are never
// touched where they are never drawn.
template <typename T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  // Value-initialising construction leaves the zero bytes calloc gave (the
  // buffers are made at their size once and never resized: a resize within
  // the capacity would keep the bytes there); every other construction is
  // the usual one.
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const ZeroedAllocator<U>&) const {
    return true;
  }
};
using PictureBytes = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;

struct ReferenceLatch {
  int32_t x = 0;
  int32_t y = 0;
  bool x_valid = false;
  bool y_valid = false;
  bool x_relatch = false;
  bool y_relatch = false;
};

class GbaPpu {
 public:
  GbaPpu();
  ~GbaPpu();
  GbaPpu(const GbaPpu&) = delete;
  GbaPpu& operator=(const GbaPpu&) = delete;

  // Moves the dot/line position by `cycles`; returns kPpuEvent* flags.
  // `vcount_setting` is DISPSTAT bits 8..15.
  uint32_t advance(uint32_t cycles, uint32_t vcount_setting);
  // Cycles until the next HBlank or line end; never 0.
  uint32_t cycles_to_next_event() const;
  // Cycles until the next phase something acts on, given DISPSTAT: the
  // HBlank of a visible line (the line is drawn), the VBlank, the frame's
  // wrap, and the HBlank or VCount match its interrupt enable asks for.
  // The phases between only move the position; never 0. With
  // `draw_stops` false the visible lines' HBlanks are not stops in
  // themselves (their lines are drawn after the step that passes them).
  uint32_t cycles_to_next_stop(uint16_t dispstat, bool draw_stops = true) const {
    // The stop is the first phase acted on after the position, so a stop
    // worked out for the same DISPSTAT bits from an earlier position of the
    // frame holds until it is reached.
    const uint32_t position = (line * kPpuDotsPerLine + dot) * kPpuCyclesPerDot + leftover_cycles;
    const uint32_t key = (dispstat & 0xFF30u) | (draw_stops ? 1u : 0u);
    if (key == stop_key_ && position >= stop_from_ && position < stop_to_) return stop_to_ - position;
    return cycles_to_next_stop_anew(dispstat, draw_stops);
  }
  // The kPpuEvent* flags of the phase the position stands on (none between
  // phases). `vcount_setting` is DISPSTAT bits 8..15.
  uint32_t phase_flags(uint32_t vcount_setting) const;

  // Renders visible line `line` (called at its HBlank, or by the step that
  // passes it, after it: lines drawn at one position see one memory). `io` is
  // the I/O register bytes from offset 0 (at least 0x60 bytes). A line whose
  // inputs are those of its last drawing is not drawn again: its row is
  // taken from the finished frame (see LineReuse).
  void render_scanline(uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                       const uint8_t* palette);
  // Renders visible lines first..last (in order, last < 160) as render_scanline
  // would for each, drawn late at one position (so from one memory and one
  // register state): what is the same for all of them is worked out once.
  void render_scanlines(uint32_t first, uint32_t last, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                        const uint8_t* oam, const uint8_t* palette);
  // Renders visible lines first..last (in order, last < 160) as render_scanline
  // would, for a picture that shows nothing of memory: DISPCNT's forced blank
  // is set or line rendering is off. The affine latches step over the lines at
  // once and drawn rows get the blank fill. Does nothing and returns false
  // where lines need their own call (a line observer, a high-resolution
  // frame, margins, or a picture that is shown).
  bool render_blank_lines(uint32_t first, uint32_t last, uint16_t dispcnt, const uint8_t* io);
  // Publishes the finished picture (called at VBlank).
  void finish_frame();
  // Renders every line of the frame into `destination` from the registers as
  // they are; reads no latch and changes no field.
  void render_frame(uint8_t* destination, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                    const uint8_t* palette) const;
  // The picture to present or dump (frame_width() x frame_height(), RGB888):
  // the finished frame as its lines were drawn at HBlank, so that effects
  // changed from line to line stay; while no finished frame of the current
  // geometry is held (before the first VBlank, after a change of margins or
  // with line rendering off) the whole frame is drawn now with render_frame.
  void copy_frame(uint8_t* destination, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                  const uint8_t* palette) const;
  void render_and_finish_frame(uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                               const uint8_t* palette);
  void render_scanline_with_latches(const GbaPpu& other, uint32_t line, uint16_t dispcnt, const uint8_t* io,
                                    const uint8_t* vram, const uint8_t* oam, const uint8_t* palette);

  // Lines left as they were drawn, since the unit was made.
  uint64_t lines_reused() const { return reuse_->reused; }

  const uint8_t* front_buffer() const { return front_pixels.data(); }
  uint8_t* back_buffer() { return back_pixels.data(); }
  uint32_t frame_width() const { return 240 + margin_left + margin_right; }
  uint32_t frame_height() const { return 160 + margin_top + margin_bottom; }

  void set_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);
  // Scale 1..128 (1 = no high-resolution frame); other values throw
  // std::invalid_argument and change nothing.
  void set_internal_resolution(uint32_t scale, HdLayerPredicate predicate);
  // Called by the I/O block for every write to BG2X/BG2Y/BG3X/BG3Y.
  void latch_reference_write(uint32_t background, bool is_y);

  // PPU0 section body.
  void save_state(std::vector<uint8_t>& sink) const;
  void load_state(PpuByteSource& source);

  void reset();
  void set_rendering_enabled(bool enabled);

  // Fields, in the unit's documented order.
  std::unique_ptr<GbaHighResolutionFrame> hd_frame;
  bool deferred_raster = false;
  HdLayerPredicate hd_layer_predicate = nullptr;
  PpuLineObserver* line_observer = nullptr;
  bool rendering_enabled = true;
  uint32_t line = 0;
  uint32_t dot = 0;
  uint32_t leftover_cycles = 0;
  uint16_t vcount = 0;
  uint64_t frame_counter = 0;
  PictureBytes back_pixels;
  PictureBytes front_pixels;
  bool frame_ready = false;
  ReferenceLatch bg2_ref;
  ReferenceLatch bg3_ref;
  uint32_t margin_left = 0;
  uint32_t margin_right = 0;
  uint32_t margin_top = 0;
  uint32_t margin_bottom = 0;

 private:
  // cycles_to_next_stop worked out from the position, and kept.
  uint32_t cycles_to_next_stop_anew(uint16_t dispstat, bool draw_stops) const;
  // The last stop worked out: from which frame position (cycles since the
  // frame's start), to which, for which DISPSTAT bits and draw stops.
  mutable uint32_t stop_from_ = 0xFFFFFFFFu;
  mutable uint32_t stop_to_ = 0;
  mutable uint32_t stop_key_ = 0;
  // The finished frame trades places with the back buffer, which then holds
  // the frame before: a row not drawn again before the next frame ends is
  // brought back from the front buffer first, so that each buffer reads as
  // if the back buffer had been copied to the front.
  void mark_row_drawn(uint32_t row);
  void sync_back_buffer();
  std::bitset<kPpuMaxFrameHeight> drawn_rows_;
  uint32_t drawn_row_count_ = 0;
  bool back_holds_older_frame_ = false;

  // The plain native picture with no hook, observer, margins or
  // high-resolution frame: where a line may be left as drawn.
  bool lines_reusable() const;
  // A line left as drawn: the row of the finished frame, where the frame
  // being drawn does not hold it.
  void keep_line(uint32_t row);
  // Takes row `line` as the finished frame has it, when its inputs are those
  // of its last drawing; else notes what it is now drawn from (false).
  // `position` is reuse_position().
  bool reuse_line(uint32_t line, uint16_t dispcnt, const uint8_t* regs, const uint8_t* vram, const uint8_t* oam,
                  const uint8_t* palette, uint64_t position);
  // The frame position reuse_line keys on: the frame above bit 20, the
  // cycle in it below.
  uint64_t reuse_position() const;
  // A line of the plain native picture: latches, reuse, drawing.
  void plain_line(uint32_t line, uint16_t dispcnt, uint8_t* regs, const uint8_t* vram, const uint8_t* oam,
                  const uint8_t* palette, uint64_t position);
  std::unique_ptr<LineReuse> reuse_ = std::make_unique<LineReuse>();

  void update_latches(uint8_t* regs, uint32_t line);
  // Line ends from the current line to the next line start that raises an
  // event (VBlank, the wrap, the VCount match `match`); at least 1.
  [[gnu::always_inline]] inline uint32_t lines_to_next_start_event(uint16_t match) const;
  void render_margin_rows(uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                          const uint8_t* palette);
};

// Plugin view-record setters (mod host interface) and getters.
void ppu_set_backdrop_image(const uint16_t* image);
void ppu_set_view_transform(const ViewTransformRecord* record);
void ppu_set_view_table_record(const ViewTableRecord* record);
void ppu_clear_view_records();
const uint16_t* ppu_backdrop_image();
const ViewTransformRecord* ppu_view_transform();
const ViewTableRecord* ppu_view_table_record();
const char* ppu_hd_backend_name();

}  // namespace gba
