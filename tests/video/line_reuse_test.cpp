// Lines left as drawn: on a still picture drawn late (every line at one
// position, as the step that passes a halted CPU's lines draws them) the
// unit draws nothing again, and any one change to what a line reads shows
// in the next frame byte for byte as a unit with no history draws it.
#include <gtest/gtest.h>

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

// The frame as a unit with no history draws it (each line at its HBlank).
Picture fresh(const Scene& s) {
  GbaPpu ppu;
  for (uint32_t l = 0; l < 160; ++l) {
    stand_at(ppu, 1, l, gba::kPpuHBlankDot);
    draw(ppu, s, l, l);
  }
  ppu.finish_frame();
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
};

TEST(LineReuse, AStillPictureIsNotDrawnAgainAndEveryInputChangeShows) {
  const Change changes[] = {
      {"a palette colour", [](Scene& s) { s.bg_color(16 + 15, bgr(31, 0, 7)); }},
      {"the backdrop colour", [](Scene& s) { s.bg_color(0, bgr(3, 30, 3)); }},
      {"an object colour", [](Scene& s) { s.obj_color(15, bgr(0, 9, 31)); }},
      {"a text tile byte", [](Scene& s) { s.vram[0x0000 + 32 * 7 + 9] ^= 0x5A; }},
      {"a text map entry", [](Scene& s) { s.vram16(0xE000 + 2 * (32 * 3 + 4), 0x0011); }},
      {"an affine tile byte", [](Scene& s) { s.vram[0x4000 + 64 * 5 + 20] ^= 0x0F; }},
      {"an affine map byte", [](Scene& s) { s.vram[0xF000 + 16 * 2 + 3] = 9; }},
      {"a sprite tile byte", [](Scene& s) { s.vram[0x10000 + 32 * 4 + 10] ^= 0x33; }},
      {"a sprite's x", [](Scene& s) { s.oam[8 * 2 + 2] += 3; }},
      {"a hidden sprite shown", [](Scene& s) { s.sprite(20, 70, 100, 1); }},
      {"DISPCNT", [](Scene& s) { s.reg(0x00, 0x3441); }},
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
  };
  for (const Change& c : changes) {
    Scene still = still_scene();
    if (c.base) c.base(still);
    const Picture before = fresh(still);
    // The first frame shows the registers, the second the memory, to be
    // the same; from the third on no line is drawn again.
    GbaPpu ppu;
    late_frame(ppu, still, 1);
    late_frame(ppu, still, 2);
    ASSERT_TRUE(shown(ppu) == before) << c.what;
    const uint64_t reused = ppu.lines_reused();
    late_frame(ppu, still, 3);
    EXPECT_EQ(ppu.lines_reused() - reused, 160u) << "a still frame draws no line again";
    ASSERT_TRUE(shown(ppu) == before) << c.what;

    Scene changed = still;
    c.apply(changed);
    const Picture after = fresh(changed);
    if (after == before) {
      ADD_FAILURE() << c.what << " must change the picture";
      continue;
    }
    for (uint64_t frame = 4; frame < 7; ++frame) {
      late_frame(ppu, changed, frame);
      EXPECT_TRUE(shown(ppu) == after) << c.what << ", frame " << frame;
    }
    late_frame(ppu, still, 7);
    EXPECT_TRUE(shown(ppu) == before) << c.what << " undone";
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

// Every line drawn at its own HBlank, as where the CPU runs through the
// frame.
void hblank_frame(GbaPpu& ppu, const Scene& s, uint64_t frame) {
  for (uint32_t l = 0; l < 160; ++l) {
    stand_at(ppu, frame, l, gba::kPpuHBlankDot);
    draw(ppu, s, l, l);
  }
  ppu.finish_frame();
}

// A bitmap line read along one row of its bitmap is drawn again only where
// a KiB of that row changed (drawn late) or the row did (drawn at its own
// HBlank); one read otherwise, or with objects shown, still shows every
// change. Each change shows byte for byte as a unit with no history draws
// it, in the frame after it and the one after that.
TEST(LineReuse, ABitmapLineIsDrawnAgainOnlyWhereItsRowChanged) {
  const struct Case {
    const char* what;
    uint16_t mode;
    std::function<void(Scene&)> base;
    std::function<void(Scene&)> apply;
    uint32_t most_drawn;               // lines drawn again in the frame of the change
    bool drawn_at_hblank_kept = true;  // false: such lines are always drawn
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
       [](Scene& s) { s.vram16(50 * 480 + 2 * 60, 0x4321); }, 160, false},
      {"mode 3 with a sprite: a byte of its tile", 3,
       [](Scene& s) {
         s.reg(0x00, 0x1443);
         for (uint32_t i = 0; i < 128; ++i) s.sprite(i, 0x0200, 0, 0);  // hidden
         s.sprite(0, 0x0040, 0x4050, 512);                              // 32 x 32 at (80, 64), 4 bpp tile 512
         fill_marker_tiles4(s, 0x14000, 16);
       },
       [](Scene& s) { s.vram[0x14000 + 32 * 1 + 5] ^= 0x77; }, 160, false},
  };
  for (const Case& c : cases)
    for (const bool own_hblank : {false, true}) {
      const std::string what = std::string(c.what) + (own_hblank ? ", lines at their HBlank" : ", lines late");
      const auto frame_of = own_hblank ? hblank_frame : late_frame;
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
        if (!own_hblank || c.drawn_at_hblank_kept)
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
