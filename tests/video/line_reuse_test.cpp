// Lines left as drawn: on a still picture the unit draws nothing again,
// whether its lines are drawn late (every line at one position, as the step
// that passes a halted CPU's lines draws them) or each at its own HBlank (as
// where the CPU runs through the frame), and any one change to what a line
// reads shows in the next frame byte for byte as a unit with no history
// draws it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/video/scene.h"
#include "video/ppu.h"

namespace videotest {
namespace {

using gba::GbaPpu;
using Picture = std::vector<uint8_t>;

// Mode 1: a text BG0 blended over an affine BG2, sprites and window 0, so
// that every kind of input takes part in the picture.
Scene still_scene() {
  Scene s;
  fill_standard_palettes(s);
  fill_marker_tiles4(s, 0x0000, 64);
  fill_marker_tiles8(s, 0x4000, 32);
  for (uint32_t i = 0; i < 32 * 32; ++i) s.vram16(0xE000 + 2 * i, uint16_t((i * 7) % 64 | ((i / 32) % 4) << 12));
  for (uint32_t i = 0; i < 16 * 16; ++i) s.vram[0xF000 + i] = uint8_t(i % 31 + 1);
  fill_marker_tiles4(s, 0x10000, 16);
  for (uint32_t i = 0; i < 8; ++i)
    s.sprite(i, uint16_t(20 + 15 * i), uint16_t(0x4000 | (10 + 25 * i)), uint16_t(4 * i));
  for (uint32_t i = 8; i < 128; ++i) s.sprite(i, 0x0200, 0, 0);  // hidden
  s.reg(0x08, 0x1C00);                                           // BG0: char 0, screen 28
  s.reg(0x0C, 0x1E84);                                           // BG2: char 1, screen 30, 8 bpp, 128 x 128
  s.reg(0x10, 3);
  s.reg(0x12, 5);
  s.reg(0x20, 0x0100);  // BG2 PA
  s.reg(0x26, 0x0100);  // BG2 PD
  s.reg32(0x28, 0x0800);
  s.reg32(0x2C, 0x0400);
  s.reg(0x40, 40 << 8 | 200);  // WIN0H
  s.reg(0x44, 30 << 8 | 130);  // WIN0V
  s.reg(0x48, 0x003F);         // inside: everything
  s.reg(0x4A, 0x0015);         // outside: BG0, BG2, OBJ, no effects
  s.reg(0x50, 0x0441);         // alpha: BG0 over BG2
  s.reg(0x52, 0x0A06);
  s.reg(0x00, 0x3541);  // mode 1, BG0, BG2, OBJ, WIN0, 1D objects
  return s;
}

void draw(GbaPpu& ppu, const Scene& s, uint32_t first, uint32_t last) {
  for (uint32_t l = first; l <= last; ++l)
    ppu.render_scanline(l, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
}

// Puts the unit at a position of frame `frame`, as the machine leaves it
// where it draws the lines it passed.
void stand_at(GbaPpu& ppu, uint64_t frame, uint32_t line, uint32_t dot) {
  ppu.frame_counter = frame;
  ppu.line = line;
  ppu.vcount = uint16_t(line);
  ppu.dot = dot;
  ppu.leftover_cycles = 0;
}

Picture shown(const GbaPpu& ppu) { return Picture(ppu.front_buffer(), ppu.front_buffer() + 240 * 160 * 3); }

// The scene as line l sees it: registers written between lines (by HBlank
// DMA or an interrupt), or none.
using PerLine = std::function<void(Scene&, uint32_t)>;

// Every line drawn at its own HBlank of frame `frame`, as where the CPU
// runs through the frame; `per_line` writes registers between lines, and a
// write to an affine reference point is seen by the unit as the I/O block
// reports it.
void hblank_frame(GbaPpu& ppu, const Scene& s, uint64_t frame, const PerLine& per_line = nullptr) {
  Scene now = s;
  for (uint32_t l = 0; l < 160; ++l) {
    if (per_line) {
      const Scene before = now;
      now = s;
      per_line(now, l);
      for (uint32_t bg = 2; bg <= 3; ++bg)
        for (const bool y : {false, true}) {
          const uint32_t at = bg == 2 ? 0x28u : 0x38u;
          const uint32_t o = at + (y ? 4u : 0u);
          if (l > 0 && !std::equal(now.io.begin() + o, now.io.begin() + o + 4, before.io.begin() + o))
            ppu.latch_reference_write(bg, y);
        }
    }
    stand_at(ppu, frame, l, gba::kPpuHBlankDot);
    draw(ppu, now, l, l);
  }
  ppu.finish_frame();
}

// The frame as a unit with no history draws it (each line at its HBlank).
Picture fresh(const Scene& s, const PerLine& per_line = nullptr) {
  GbaPpu ppu;
  hblank_frame(ppu, s, 1, per_line);
  return shown(ppu);
}

// All 160 lines drawn late, at the VBlank of frame `frame`.
void late_frame(GbaPpu& ppu, const Scene& s, uint64_t frame) {
  stand_at(ppu, frame, 160, 0);
  draw(ppu, s, 0, 159);
  ppu.finish_frame();
}

struct Change {
  const char* what;
  std::function<void(Scene&)> apply;
  std::function<void(Scene&)> base = nullptr;  // the still picture made fit for the change first
  uint32_t most_drawn = 160;                   // lines drawn again in the frame of the change
  // Registers written between lines, before the change and after it (then
  // the frames are drawn at each line's HBlank only).
  PerLine per_line = nullptr, changed_per_line = nullptr;
};

// BG0's horizontal scroll written at each HBlank, a wave down the picture.
void scroll_wave(Scene& s, uint32_t line) { s.reg(0x10, uint16_t(3 + (line * 5) % 11)); }

TEST(LineReuse, AStillPictureIsNotDrawnAgainAndEveryInputChangeShows) {
  const Change changes[] = {
      {"a palette colour", [](Scene& s) { s.bg_color(16 + 15, bgr(31, 0, 7)); }},
      {"the backdrop colour", [](Scene& s) { s.bg_color(0, bgr(3, 30, 3)); }},
      {"an object colour", [](Scene& s) { s.obj_color(15, bgr(0, 9, 31)); }},
      {"a text tile byte", [](Scene& s) { s.vram[0x0000 + 32 * 7 + 9] ^= 0x5A; }},
      // Map rows 0..15 of BG0 (lines 0..122 under its scroll of 5) share
      // the KiB.
      {"a text map entry", [](Scene& s) { s.vram16(0xE000 + 2 * (32 * 3 + 4), 0x0011); }, nullptr, 123},
      {"an affine tile byte", [](Scene& s) { s.vram[0x4000 + 64 * 5 + 20] ^= 0x0F; }},
      {"an affine map byte", [](Scene& s) { s.vram[0xF000 + 16 * 2 + 3] = 9; }},
      // Only the lines of sprites, 20..140, read the object tiles.
      {"a sprite tile byte", [](Scene& s) { s.vram[0x10000 + 32 * 4 + 10] ^= 0x33; }, nullptr, 121},
      {"a sprite's x", [](Scene& s) { s.oam[8 * 2 + 2] += 3; }},
      {"a sprite's y", [](Scene& s) { s.oam[8 * 3] += 2; }},
      {"a sprite's tile", [](Scene& s) { s.oam[8 * 1 + 4] = 8; }},
      {"a hidden sprite shown", [](Scene& s) { s.sprite(20, 70, 100, 1); }},
      {"DISPCNT", [](Scene& s) { s.reg(0x00, 0x3441); }},
      {"DISPCNT: objects off", [](Scene& s) { s.reg(0x00, 0x2541); }},
      {"BG0CNT", [](Scene& s) { s.reg(0x08, 0x1C04); }},
      {"BG2CNT", [](Scene& s) { s.reg(0x0C, 0x3E84); }},
      {"BG0HOFS", [](Scene& s) { s.reg(0x10, 4); }},
      {"BG0VOFS", [](Scene& s) { s.reg(0x12, 6); }},
      {"BG2PA", [](Scene& s) { s.reg(0x20, 0x0080); }},
      {"BG2PB", [](Scene& s) { s.reg(0x22, 0x0010); }},
      {"BG2PC", [](Scene& s) { s.reg(0x24, 0x0010); }},
      {"BG2PD", [](Scene& s) { s.reg(0x26, 0x0180); }},
      {"BG2X", [](Scene& s) { s.reg32(0x28, 0x0900); }},
      {"BG2Y", [](Scene& s) { s.reg32(0x2C, 0x0500); }},
      {"WIN0H", [](Scene& s) { s.reg(0x40, 41 << 8 | 200); }},
      {"WIN0V", [](Scene& s) { s.reg(0x44, 31 << 8 | 130); }},
      {"WININ", [](Scene& s) { s.reg(0x48, 0x001F); }},
      {"WINOUT", [](Scene& s) { s.reg(0x4A, 0x0014); }},
      {"BLDCNT", [](Scene& s) { s.reg(0x50, 0x0481); }},
      {"BLDALPHA", [](Scene& s) { s.reg(0x52, 0x0A07); }},
      {"BLDY", [](Scene& s) { s.reg(0x54, 0x0009); },
       [](Scene& s) {
         s.reg(0x50, 0x0081);  // brighten BG0
         s.reg(0x54, 0x0004);
       }},
      {"BG0HOFS written at each HBlank: one line's value", nullptr, nullptr, 1, scroll_wave,
       [](Scene& s, uint32_t line) {
         scroll_wave(s, line);
         if (line == 77) s.reg(0x10, 40);
       }},
      {"BG0HOFS written at each HBlank: a tile byte", [](Scene& s) { s.vram[0x0000 + 32 * 7 + 9] ^= 0x5A; }, nullptr,
       160, scroll_wave},
      {"BG2X written from line 80 on: its value", nullptr, nullptr, 80,
       [](Scene& s, uint32_t line) {
         if (line >= 80) s.reg32(0x28, 0x3000);
       },
       [](Scene& s, uint32_t line) {
         if (line >= 80) s.reg32(0x28, 0x3100);
       }},
  };
  for (const Change& c : changes)
    for (const bool own_hblank : {false, true}) {
      if (c.per_line && !own_hblank) continue;  // writes between lines stop at each HBlank
      const std::string what = std::string(c.what) + (own_hblank ? ", lines at their HBlank" : ", lines late");
      const PerLine changed_per_line = c.changed_per_line ? c.changed_per_line : c.per_line;
      const auto frame_of = [&](GbaPpu& ppu, const Scene& s, uint64_t frame, const PerLine& per_line) {
        if (own_hblank)
          hblank_frame(ppu, s, frame, per_line);
        else
          late_frame(ppu, s, frame);
      };
      Scene still = still_scene();
      if (c.base) c.base(still);
      const Picture before = fresh(still, c.per_line);
      // The first frame shows the registers, the second the memory, to be
      // the same; from the third on no line is drawn again.
      GbaPpu ppu;
      frame_of(ppu, still, 1, c.per_line);
      frame_of(ppu, still, 2, c.per_line);
      ASSERT_TRUE(shown(ppu) == before) << what;
      const uint64_t reused = ppu.lines_reused();
      frame_of(ppu, still, 3, c.per_line);
      EXPECT_EQ(ppu.lines_reused() - reused, 160u) << what << ": a still frame draws no line again";
      ASSERT_TRUE(shown(ppu) == before) << what;

      Scene changed = still;
      if (c.apply) c.apply(changed);
      const Picture after = fresh(changed, changed_per_line);
      if (after == before) {
        ADD_FAILURE() << what << " must change the picture";
        continue;
      }
      for (uint64_t frame = 4; frame < 7; ++frame) {
        const uint64_t kept = ppu.lines_reused();
        frame_of(ppu, changed, frame, changed_per_line);
        EXPECT_TRUE(shown(ppu) == after) << what << ", frame " << frame;
        if (frame == 4) {
          EXPECT_LE(160 - (ppu.lines_reused() - kept), c.most_drawn) << what;
        }
      }
      frame_of(ppu, still, 7, c.per_line);
      EXPECT_TRUE(shown(ppu) == before) << what << " undone";
    }
}

// Memory that no line reads may change without a look (the comparison of
// a frame's memory covers what its lines read): once a line comes to read
// it, each frame still shows it byte for byte, and a change to it after that
// too. Frame by frame from the still picture: a change nothing reads
// (nothing is drawn again), the change that makes lines read it, and a
// change to it once read.
TEST(LineReuse, MemoryThatLinesComeToReadShowsAsItIs) {
  using Step = std::function<void(Scene&)>;
  const struct Case {
    const char* what;
    Step unread, read, changed_again;
  } cases[] = {
      {"a BG0 tile no map entry names, then an entry naming it",
       [](Scene& s) {
         for (uint32_t i = 0; i < 32; ++i) s.vram[0x0C80 + i] = uint8_t(0x31 + 7 * i);  // tile 100
       },
       [](Scene& s) { s.vram16(0xE000 + 2 * (32 * 3 + 4), 100); },
       [](Scene& s) { s.vram[0x0C80 + 4 * 3 + 1] ^= 0x66; }},
      {"an object tile no sprite shows, then a sprite showing it",
       [](Scene& s) {
         for (uint32_t i = 0; i < 128; ++i) s.vram[0x10800 + i] = uint8_t(0x12 + 5 * i);  // tiles 64..67
       },
       [](Scene& s) { s.oam[8 * 2 + 4] = 64; }, [](Scene& s) { s.vram[0x10800 + 32 * 2 + 9] ^= 0x0F; }},
      {"object tiles of a hidden sprite, then the sprite shown",
       [](Scene& s) {
         for (uint32_t i = 0; i < 32; ++i) s.vram[0x10000 + 32 * 80 + i] = uint8_t(0x21 + 3 * i);  // tile 80
       },
       [](Scene& s) { s.sprite(20, 70, 100, 80); }, [](Scene& s) { s.vram[0x10000 + 32 * 80 + 4 * 5 + 2] ^= 0x77; }},
  };
  for (const Case& c : cases)
    for (const bool own_hblank : {false, true}) {
      const std::string what = std::string(c.what) + (own_hblank ? ", lines at their HBlank" : ", lines late");
      Scene s = still_scene();
      GbaPpu ppu;
      const auto frame_of = [&](uint64_t frame) {
        own_hblank ? hblank_frame(ppu, s, frame) : late_frame(ppu, s, frame);
        return shown(ppu) == fresh(s);
      };
      for (uint64_t frame = 1; frame <= 3; ++frame) ASSERT_TRUE(frame_of(frame)) << what;
      const Picture still = shown(ppu);
      c.unread(s);
      ASSERT_TRUE(fresh(s) == still) << what << ": the first change is read by no line";
      const uint64_t reused = ppu.lines_reused();
      EXPECT_TRUE(frame_of(4)) << what;
      EXPECT_EQ(ppu.lines_reused() - reused, 160u) << what << ": a change no line reads draws nothing again";
      c.read(s);
      ASSERT_TRUE(fresh(s) != still) << what << ": the lines come to read it";
      EXPECT_TRUE(frame_of(5)) << what << ", once read";
      EXPECT_TRUE(frame_of(6)) << what << ", the frame after";
      const Picture read = shown(ppu);
      c.changed_again(s);
      ASSERT_TRUE(fresh(s) != read) << what << ": the last change shows";
      EXPECT_TRUE(frame_of(7)) << what << ", changed again";
      EXPECT_TRUE(frame_of(8)) << what << ", the frame after that";
    }
}

// A bitmap in `mode` (3, 4 or 5, frame 0) whose every row differs, BG2
// unscaled, objects off.
Scene bitmap_scene(uint16_t mode) {
  Scene s;
  fill_standard_palettes(s);
  for (uint32_t i = 0; i < 0x14000; ++i) s.vram[i] = uint8_t(i * 7 + i / 480);
  s.reg(0x20, 0x0100);  // BG2 PA
  s.reg(0x26, 0x0100);  // BG2 PD
  s.reg(0x00, uint16_t(0x0400 | mode));
  return s;
}

// A bitmap line read along one row of its bitmap is drawn again only where
// a KiB of that row changed, and one with a sprite only where the sprite's
// tiles did; one read otherwise still shows every change. Each change shows byte for byte as a unit with no history
// draws it, in the frame after it and the one after that.
TEST(LineReuse, ABitmapLineIsDrawnAgainOnlyWhereItsRowChanged) {
  const struct Case {
    const char* what;
    uint16_t mode;
    std::function<void(Scene&)> base;
    std::function<void(Scene&)> apply;
    uint32_t most_drawn;  // lines drawn again in the frame of the change
  } cases[] = {
      {"mode 3: a pixel of row 77", 3, nullptr, [](Scene& s) { s.vram16(77 * 480 + 2 * 100, 0x7C1F); }, 3},
      {"mode 3: the last pixel", 3, nullptr, [](Scene& s) { s.vram16(159 * 480 + 2 * 239, 0x03E0); }, 3},
      {"mode 3: a byte no line reads", 3, nullptr, [](Scene& s) { s.vram[0x13000] ^= 0xFF; }, 0},
      {"mode 4: a pixel of row 10 of frame 1", 4, [](Scene& s) { s.reg(0x00, 0x0414); },
       [](Scene& s) { s.vram[0xA000 + 10 * 240 + 7] ^= 0x55; }, 6},
      {"mode 4: a pixel of the frame not shown", 4, nullptr, [](Scene& s) { s.vram[0xA000 + 10 * 240 + 7] ^= 0x55; },
       0},
      {"mode 4: a palette colour", 4, nullptr, [](Scene& s) { s.bg_color(0x37, bgr(31, 31, 0)); }, 160},
      {"mode 5: a pixel of row 100", 5, nullptr, [](Scene& s) { s.vram16(100 * 320 + 2 * 5, 0x1234); }, 4},
      {"mode 5: a byte past the bitmap", 5, nullptr, [](Scene& s) { s.vram[0x9FFF + 1] ^= 0xFF; }, 0},
      {"mode 3 scaled to half height: a pixel of row 40", 3, [](Scene& s) { s.reg(0x26, 0x0080); },
       [](Scene& s) { s.vram16(40 * 480 + 2 * 3, 0x7FFF); }, 12},
      {"mode 3 from row 16 on: a pixel of row 20", 3, [](Scene& s) { s.reg32(0x2C, 16 << 8); },
       [](Scene& s) { s.vram16(20 * 480, 0x0001); }, 3},
      {"mode 3 rotated: a pixel of row 50", 3, [](Scene& s) { s.reg(0x24, 0x0040); },
       [](Scene& s) { s.vram16(50 * 480 + 2 * 60, 0x4321); }, 160},
      {"mode 3 with a sprite: a byte of its tile", 3,
       [](Scene& s) {
         s.reg(0x00, 0x1443);
         for (uint32_t i = 0; i < 128; ++i) s.sprite(i, 0x0200, 0, 0);  // hidden
         s.sprite(0, 0x0040, 0x4050, 512);                              // 16 x 16 at (80, 64), 4 bpp tile 512
         fill_marker_tiles4(s, 0x14000, 16);
       },
       [](Scene& s) { s.vram[0x14000 + 32 * 1 + 5] ^= 0x77; }, 16},
  };
  for (const Case& c : cases)
    for (const bool own_hblank : {false, true}) {
      const std::string what = std::string(c.what) + (own_hblank ? ", lines at their HBlank" : ", lines late");
      const auto frame_of = [own_hblank](GbaPpu& ppu, const Scene& s, uint64_t frame) {
        own_hblank ? hblank_frame(ppu, s, frame) : late_frame(ppu, s, frame);
      };
      Scene still = bitmap_scene(c.mode);
      if (c.base) c.base(still);
      GbaPpu ppu;
      for (uint64_t frame = 1; frame <= 3; ++frame) frame_of(ppu, still, frame);
      ASSERT_TRUE(shown(ppu) == fresh(still)) << what;

      Scene changed = still;
      c.apply(changed);
      const Picture after = fresh(changed);
      EXPECT_EQ(after == fresh(still), c.most_drawn == 0) << what << ": the change shows where lines read it";
      for (uint64_t frame = 4; frame <= 5; ++frame) {
        const uint64_t reused = ppu.lines_reused();
        frame_of(ppu, changed, frame);
        EXPECT_TRUE(shown(ppu) == after) << what << ", frame " << frame;
        const uint64_t drawn = 160 - (ppu.lines_reused() - reused);
        EXPECT_LE(drawn, frame == 4 ? c.most_drawn : 0u) << what << ", frame " << frame;
      }
    }
}

// Where lines are drawn at several positions of a frame, each position sees
// the memory as it is there: a change between two runs of late lines, and
// a change before every line drawn at its own HBlank (a raster effect).
TEST(LineReuse, EachPositionSeesTheMemoryAsItIsThere) {
  const Scene still = still_scene();
  Scene changed = still;
  changed.bg_color(16 + 15, bgr(31, 0, 7));
  changed.vram[0x4000 + 64 * 5 + 20] ^= 0x0F;

  GbaPpu reference;
  stand_at(reference, 1, 80, 0);
  draw(reference, still, 0, 79);
  stand_at(reference, 1, 160, 0);
  draw(reference, changed, 80, 159);
  reference.finish_frame();
  const Picture split = shown(reference);
  ASSERT_TRUE(split != fresh(still));
  ASSERT_TRUE(split != fresh(changed));

  GbaPpu ppu;
  for (uint64_t frame = 1; frame <= 4; ++frame) {
    late_frame(ppu, still, 2 * frame);
    stand_at(ppu, 2 * frame + 1, 80, 0);
    draw(ppu, still, 0, 79);
    stand_at(ppu, 2 * frame + 1, 160, 0);
    draw(ppu, changed, 80, 159);
    ppu.finish_frame();
    EXPECT_TRUE(shown(ppu) == split) << "frame " << frame;
  }

  // Per line: the glyph colour of bank 1 takes the line's number.
  const auto raster = [&](GbaPpu& unit, uint64_t frame) {
    Scene s = still;
    for (uint32_t l = 0; l < 160; ++l) {
      s.bg_color(16 + 15, uint16_t(l * 0x0421 & 0x7FFF));
      stand_at(unit, frame, l, gba::kPpuHBlankDot);
      draw(unit, s, l, l);
    }
    unit.finish_frame();
  };
  GbaPpu lines;
  raster(lines, 1);
  const Picture expected = shown(lines);
  for (uint64_t frame = 20; frame < 23; ++frame) {
    late_frame(ppu, still, frame);
    raster(ppu, frame + 100);
    EXPECT_TRUE(shown(ppu) == expected) << "frame " << frame;
  }
}

// An affine reference point written between two runs of a frame's lines is
// latched for the lines after it: a frame without the write must show the
// run after it as it was drawn before the write was first seen.
TEST(LineReuse, AReferencePointWrittenMidFrameIsPartOfTheLinesAfterIt) {
  const Scene still = still_scene();
  Scene moved = still;
  moved.reg32(0x28, 0x3000);
  const auto frame = [](GbaPpu& ppu, const Scene& a, const Scene* b, uint64_t n) {
    stand_at(ppu, n, 70, 0);
    draw(ppu, a, 0, 69);
    if (b) ppu.latch_reference_write(2, false);
    stand_at(ppu, n, 160, 0);
    draw(ppu, b ? *b : a, 70, 159);
    ppu.finish_frame();
    return shown(ppu);
  };
  GbaPpu one;
  const Picture with_write = frame(one, still, &moved, 1);
  GbaPpu two;
  const Picture without = frame(two, still, nullptr, 1);
  ASSERT_TRUE(with_write != without);

  GbaPpu ppu;
  for (uint64_t n = 1; n <= 3; ++n) EXPECT_TRUE(frame(ppu, still, &moved, n) == with_write) << n;
  EXPECT_TRUE(frame(ppu, still, nullptr, 4) == without);
  EXPECT_TRUE(frame(ppu, still, &moved, 5) == with_write);
}

}  // namespace
}  // namespace videotest
