// Picture unit timing, events, margins, internal resolution, reference
// latches and the PPU0 body.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/video/scene.h"
#include "video/hd_frame.h"
#include "video/ppu.h"

namespace videotest {
namespace {

using gba::GbaPpu;

TEST(PpuTiming, AdvanceReportsEvents) {
  struct Case {
    const char* what;
    uint32_t line, dot, leftover;
    uint32_t cycles, vcount_setting;
    uint32_t flags;
    uint32_t line_after, dot_after, leftover_after;
  };
  const Case cases[] = {
      {"3 cycles are kept", 0, 0, 0, 3, 0xFF, 0, 0, 0, 3},
      {"leftover completes a dot", 0, 0, 3, 1, 0xFF, 0, 0, 1, 0},
      {"HBlank at dot 252", 0, 0, 0, 1008, 0xFF, gba::kPpuEventHBlank, 0, 252, 0},
      {"VBlank and HBlank in one call", 159, 300, 0, 32 + 1008, 0xFF, gba::kPpuEventVBlank | gba::kPpuEventHBlank, 160,
       252, 0},
      {"wrap with VCOUNT 0", 227, 307, 0, 4, 0, gba::kPpuEventFrameWrap | gba::kPpuEventVCountMatch, 0, 0, 0},
      {"VCOUNT 228 never matches", 227, 307, 0, 4, 228, gba::kPpuEventFrameWrap, 0, 0, 0},
      {"VCOUNT match on line change", 99, 307, 0, 4, 100, gba::kPpuEventVCountMatch, 100, 0, 0},
  };
  for (const Case& c : cases) {
    GbaPpu ppu;
    ppu.line = c.line;
    ppu.vcount = uint16_t(c.line);
    ppu.dot = c.dot;
    ppu.leftover_cycles = c.leftover;
    EXPECT_EQ(ppu.advance(c.cycles, c.vcount_setting), c.flags) << c.what;
    EXPECT_EQ(ppu.line, c.line_after) << c.what;
    EXPECT_EQ(ppu.vcount, c.line_after) << c.what;
    EXPECT_EQ(ppu.dot, c.dot_after) << c.what;
    EXPECT_EQ(ppu.leftover_cycles, c.leftover_after) << c.what;
  }
}

// A long step (whole lines passed at once) ends where the same cycles in
// steps of under a line end, with every event they raised.
TEST(PpuTiming, LongStepsEqualShortSteps) {
  struct Case {
    uint32_t line, dot, leftover;
    uint64_t cycles;
    uint32_t vcount_setting;
  };
  const Case cases[] = {
      {0, 0, 0, 40 * 1232 + 17, 0xFF},    {0, 100, 2, 159 * 1232, 0xFF},    {10, 300, 0, 151 * 1232 + 5, 0xFF},
      {150, 0, 0, 80 * 1232 + 999, 0xFF}, {5, 5, 1, 300 * 1232, 70},        {80, 0, 0, 5 * 1232, 83},
      {80, 0, 0, 5 * 1232, 80},           {200, 251, 3, 600 * 1232 + 1, 0}, {227, 0, 0, 1232 * 1000, 227},
      {161, 10, 0, 70 * 1232, 228},
  };
  for (const Case& c : cases) {
    GbaPpu one, many;
    for (GbaPpu* p : {&one, &many}) {
      p->line = c.line;
      p->vcount = uint16_t(c.line);
      p->dot = c.dot;
      p->leftover_cycles = c.leftover;
    }
    uint32_t flags_one = 0;
    for (uint64_t left = c.cycles; left != 0;) {
      const uint32_t step = uint32_t(std::min<uint64_t>(left, 0xFFFFFFFFu));
      flags_one |= one.advance(step, c.vcount_setting);
      left -= step;
    }
    uint32_t flags_many = 0;
    for (uint64_t left = c.cycles; left != 0;) {
      const uint32_t step = uint32_t(std::min<uint64_t>(left, 1231));
      flags_many |= many.advance(step, c.vcount_setting);
      left -= step;
    }
    const std::string what = std::to_string(c.line) + "/" + std::to_string(c.cycles);
    EXPECT_EQ(flags_one, flags_many) << what;
    EXPECT_EQ(one.line, many.line) << what;
    EXPECT_EQ(one.vcount, many.vcount) << what;
    EXPECT_EQ(one.dot, many.dot) << what;
    EXPECT_EQ(one.leftover_cycles, many.leftover_cycles) << what;
    EXPECT_EQ(one.frame_counter, many.frame_counter) << what;
  }
}

TEST(PpuTiming, FrameIs280896CyclesAndCountsWraps) {
  GbaPpu ppu;
  uint32_t hblanks = 0, vblanks = 0, wraps = 0;
  uint64_t total = 0;
  while (wraps == 0) {
    const uint32_t step = ppu.cycles_to_next_event();
    ASSERT_GT(step, 0u);
    const uint32_t f = ppu.advance(step, 0xFFFF);
    total += step;
    hblanks += (f & gba::kPpuEventHBlank) != 0;
    vblanks += (f & gba::kPpuEventVBlank) != 0;
    wraps += (f & gba::kPpuEventFrameWrap) != 0;
  }
  EXPECT_EQ(total, 280896u);
  EXPECT_EQ(hblanks, 228u);
  EXPECT_EQ(vblanks, 1u);
  EXPECT_EQ(ppu.frame_counter, 1u);
}

TEST(PpuTiming, CyclesToNextEvent) {
  GbaPpu ppu;
  ppu.advance(1008, 0);
  EXPECT_EQ(ppu.cycles_to_next_event(), 224u);
  ppu.dot = 251;
  ppu.leftover_cycles = 3;
  EXPECT_EQ(ppu.cycles_to_next_event(), 1u);
  ppu.dot = 307;
  ppu.leftover_cycles = 0;
  EXPECT_EQ(ppu.cycles_to_next_event(), 4u);
}

TEST(PpuConfiguration, MarginsAreClampedAndOnlyChangesDropTheFrame) {
  GbaPpu ppu;
  ppu.set_margins(600, 0, 400, 0);
  EXPECT_EQ(ppu.margin_left, 520u);
  EXPECT_EQ(ppu.margin_top, 352u);
  EXPECT_EQ(ppu.frame_width(), 760u);
  ppu.frame_ready = true;
  ppu.set_margins(600, 0, 400, 0);
  EXPECT_TRUE(ppu.frame_ready);
  ppu.set_margins(0, 0, 0, 0);
  EXPECT_FALSE(ppu.frame_ready);
}

bool any_layer(uint32_t, uint32_t, const uint8_t*) { return true; }

TEST(PpuConfiguration, InternalResolution) {
  GbaPpu ppu;
  EXPECT_THROW(ppu.set_internal_resolution(0, nullptr), std::invalid_argument);
  EXPECT_THROW(ppu.set_internal_resolution(129, nullptr), std::invalid_argument);
  ppu.set_internal_resolution(1, any_layer);
  EXPECT_EQ(ppu.hd_frame, nullptr);
  EXPECT_EQ(ppu.hd_layer_predicate, &any_layer);
  ppu.set_internal_resolution(4, nullptr);
  const gba::GbaHighResolutionFrame* first = ppu.hd_frame.get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 240u);
  EXPECT_EQ(first->rgb_surface.size(), 240u * 160 * 16 * 3);
  ppu.set_internal_resolution(4, nullptr);
  EXPECT_EQ(ppu.hd_frame.get(), first);
  ppu.set_internal_resolution(1, nullptr);
  EXPECT_EQ(ppu.hd_frame, nullptr);
}

// True when the host refuses a single allocation of `bytes` outright rather
// than promising it and failing later.
bool host_refuses_allocation(uint64_t bytes) {
  std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
  int mode = -1;
  if (!(overcommit >> mode) || mode == 1) return false;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kib = 0, total = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemTotal:" || key == "SwapTotal:") total += kib * 1024;
  }
  return total != 0 && total < bytes / 2;
}

TEST(PpuConfiguration, FailedScaleChangeKeepsTheOldFrame) {
#ifdef VELMORANT_SANITIZED
  // AddressSanitizer's operator new ends the program on an allocation it
  // cannot serve instead of throwing std::bad_alloc, whatever its options.
  GTEST_SKIP() << "a failed allocation aborts under AddressSanitizer";
#endif
  // 1280 x 864 at scale 128 needs over 50 GB per surface.
  if (!host_refuses_allocation(1280ull * 864 * 128 * 128 * 3)) GTEST_SKIP() << "host overcommits";
  GbaPpu ppu;
  ppu.set_internal_resolution(2, nullptr);
  const gba::GbaHighResolutionFrame* old = ppu.hd_frame.get();
  ppu.set_margins(520, 520, 352, 352);  // 1280 x 864
  EXPECT_ANY_THROW(ppu.set_internal_resolution(128, nullptr));
  EXPECT_EQ(ppu.hd_frame.get(), old);
  EXPECT_EQ(ppu.hd_frame->scale, 2u);
}

// BG2 in mode 3 over a striped bitmap: each line shows which reference point
// was used by the colour at column 0.
struct LatchFixture : ::testing::Test {
  Scene s;
  GbaPpu ppu;
  void SetUp() override {
    for (uint32_t y = 0; y < 160; ++y) s.vram16(y * 480, uint16_t(y + 1));
    s.reg(0x20, 0x100);
    s.reg(0x26, 0x100);
    s.reg(0x00, 0x0403);
  }
  uint16_t column0(uint32_t line) const {
    const uint8_t* p = ppu.back_pixels.data() + line * 720;
    return uint16_t((p[0] >> 3) | ((p[1] >> 3) << 5));
  }
  void render(uint32_t line) {
    ppu.render_scanline(line, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
  }
};

TEST_F(LatchFixture, ReferenceAdvancesByPdAndRelatchesOnWrite) {
  s.reg32(0x2C, 5 << 8);  // Y reference 5 at line 0
  for (uint32_t l = 0; l < 4; ++l) render(l);
  EXPECT_EQ(column0(0), 6);
  EXPECT_EQ(column0(3), 9);
  s.reg32(0x2C, 50 << 8);  // without a write notice the latch keeps going
  render(4);
  EXPECT_EQ(column0(4), 10);
  ppu.latch_reference_write(2, true);
  render(5);
  EXPECT_EQ(column0(5), 51);
  render(6);
  EXPECT_EQ(column0(6), 52);
  ppu.latch_reference_write(1, true);
  ppu.latch_reference_write(4, false);
  EXPECT_FALSE(ppu.bg2_ref.y_relatch || ppu.bg3_ref.y_relatch || ppu.bg2_ref.x_relatch);
}

TEST_F(LatchFixture, DisabledRenderingStillLatchesAndPublishes) {
  ppu.set_rendering_enabled(false);
  s.reg32(0x2C, 5 << 8);
  render(0);
  EXPECT_EQ(ppu.bg2_ref.y, 6 << 8);
  EXPECT_EQ(ppu.back_buffer()[0], 0);
  ppu.finish_frame();
  EXPECT_TRUE(ppu.frame_ready);
}

// The presented copy is the frame as drawn line by line; without a finished
// frame of the current geometry it is drawn from the registers as they stand.
TEST_F(LatchFixture, CopyFrameKeepsTheLinesAsDrawn) {
  for (uint32_t l = 0; l < 160; ++l) render(l);
  ppu.finish_frame();
  s.reg(0x00, 0x0080);  // forced blank after the frame: white if drawn again
  std::vector<uint8_t> copy(240 * 160 * 3);
  ppu.copy_frame(copy.data(), s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), ppu.front_buffer()));
  EXPECT_NE(copy[0], 0xFF);

  ppu.set_margins(8, 8, 0, 0);
  copy.assign(256 * 160 * 3, 0);
  ppu.copy_frame(copy.data(), s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
  EXPECT_TRUE(std::all_of(copy.begin(), copy.end(), [](uint8_t b) { return b == 0xFF; }));
}

// A frame whose lines are not all drawn keeps the lines of the frames
// before where it drew none, as a copy of the whole back buffer would.
TEST_F(LatchFixture, FramesNotDrawnInFullKeepEarlierLines) {
  const auto frame = [&](uint32_t reference_y, uint32_t first, uint32_t end) {
    s.reg32(0x2C, reference_y << 8);
    for (uint32_t l = first; l < end; ++l) render(l);
    ppu.finish_frame();
  };
  const auto shown = [&](uint32_t line) {
    const uint8_t* p = ppu.front_buffer() + line * 720;
    return uint16_t((p[0] >> 3) | ((p[1] >> 3) << 5));
  };
  frame(0, 0, 160);
  frame(5, 0, 160);
  frame(10, 0, 80);  // the first line latches the new reference
  EXPECT_EQ(shown(0), 11);
  EXPECT_EQ(shown(79), 90);
  EXPECT_EQ(shown(80), 86);
  EXPECT_EQ(shown(150), 156);
  frame(20, 120, 160);  // no line 0: the reference goes on from line 79
  EXPECT_EQ(shown(0), 11);
  EXPECT_EQ(shown(100), 106);
  EXPECT_EQ(shown(120), 91);
  // A picture loaded mid-frame stands where no line is drawn after it.
  std::vector<uint8_t> body;
  ppu.save_state(body);
  frame(0, 0, 160);
  gba::PpuByteSource src{body.data(), body.data() + body.size(), true};
  ppu.load_state(src);
  frame(30, 150, 160);
  EXPECT_EQ(shown(0), 11);
  EXPECT_EQ(shown(149), 120);
}

// Runs of blanked lines drawn at once leave the rows, the latches and the
// picture published as the lines drawn one by one; a shown picture, margins
// or a high-resolution frame are left to render_scanline.
TEST_F(LatchFixture, BlankLinesAtOnceMatchLineByLine) {
  s.reg(0x22, 0xFFF3);  // PB -13
  s.reg(0x26, 0x0107);
  s.reg(0x32, 0x0020);
  s.reg(0x36, 0x8001);  // PD -32767
  s.reg32(0x28, 0x0FFFFF00);
  s.reg32(0x2C, 0x00000500);
  s.reg32(0x38, 0x07FFFFFF);
  s.reg32(0x3C, 0x08000000);
  for (const bool enabled : {true, false}) {
    GbaPpu one, runs;
    for (GbaPpu* p : {&one, &runs}) {
      p->set_rendering_enabled(enabled);
      std::fill(p->back_pixels.begin(), p->back_pixels.end(), uint8_t(0x12));
    }
    const auto line_by_line = [&](uint32_t first, uint32_t last) {
      for (uint32_t l = first; l <= last; ++l) {
        one.render_scanline(l, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
      }
    };
    const auto expect_same = [&](const char* where) {
      EXPECT_EQ(one.bg2_ref.x, runs.bg2_ref.x) << where;
      EXPECT_EQ(one.bg2_ref.y, runs.bg2_ref.y) << where;
      EXPECT_EQ(one.bg3_ref.x, runs.bg3_ref.x) << where;
      EXPECT_EQ(one.bg3_ref.y, runs.bg3_ref.y) << where;
      std::vector<uint8_t> a, b;
      one.save_state(a);
      runs.save_state(b);
      EXPECT_EQ(a, b) << where;
      EXPECT_TRUE(one.back_pixels == runs.back_pixels) << where;
    };
    // Frame 1: drawn lines 0..9, then blank runs (a write notice in between).
    s.reg(0x00, 0x0403);
    for (uint32_t l = 0; l < 10; ++l) {
      for (GbaPpu* p : {&one, &runs}) {
        p->render_scanline(l, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
      }
    }
    if (enabled) {
      EXPECT_FALSE(runs.render_blank_lines(10, 20, s.dispcnt(), s.io.data())) << "a shown picture";
    }
    s.reg(0x00, 0x0483);
    ASSERT_TRUE(runs.render_blank_lines(10, 49, s.dispcnt(), s.io.data()));
    line_by_line(10, 49);
    expect_same("after 10..49");
    s.reg32(0x2C, 0x00000900);
    for (GbaPpu* p : {&one, &runs}) p->latch_reference_write(2, true);
    ASSERT_TRUE(runs.render_blank_lines(50, 50, s.dispcnt(), s.io.data()));
    line_by_line(50, 50);
    ASSERT_TRUE(runs.render_blank_lines(51, 159, s.dispcnt(), s.io.data()));
    line_by_line(51, 159);
    expect_same("after 50..159");
    for (GbaPpu* p : {&one, &runs}) p->finish_frame();
    // Frame 2: from line 0 at once (the latches start anew), then drawn lines.
    ASSERT_TRUE(runs.render_blank_lines(0, 99, s.dispcnt(), s.io.data()));
    line_by_line(0, 99);
    expect_same("after 0..99");
    s.reg(0x00, 0x0403);
    for (uint32_t l = 100; l < 160; ++l) {
      for (GbaPpu* p : {&one, &runs}) {
        p->render_scanline(l, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
      }
    }
    for (GbaPpu* p : {&one, &runs}) p->finish_frame();
    expect_same("frame 2");
    EXPECT_TRUE(one.front_pixels == runs.front_pixels);
  }
  s.reg(0x00, 0x0483);
  GbaPpu margins;
  margins.set_margins(4, 4, 0, 0);
  EXPECT_FALSE(margins.render_blank_lines(0, 10, s.dispcnt(), s.io.data()));
  GbaPpu high;
  high.set_internal_resolution(2, nullptr);
  EXPECT_FALSE(high.render_blank_lines(0, 10, s.dispcnt(), s.io.data()));
  EXPECT_FALSE(high.bg2_ref.y_valid);
}

// Runs of shown lines drawn at once, as the step that passes a halted CPU's
// lines draws them, leave the rows, the latches, the lines left as drawn
// and the picture published as the lines drawn one by one at that position:
// runs that split the frame, a reference point written and one latched anew
// between runs, a frame with nothing changed and one with a VRAM byte
// changed; margins and rendering turned off take the lines one by one.
TEST_F(LatchFixture, ShownLinesAtOnceMatchLineByLine) {
  s.reg(0x22, 0xFFF3);  // PB -13: the latches show in the picture
  s.reg(0x24, 0x0011);
  s.reg(0x26, 0x0107);
  s.reg32(0x28, 0x00000300);
  s.reg32(0x2C, 0x00000500);
  s.reg32(0x3C, 0x00001000);
  s.reg(0x00, 0x1403);  // sprites too: their lines read OAM
  struct Run {
    uint32_t first, last;
    bool written;  // BG2Y written before the run, and noticed
  };
  const struct Case {
    const char* what;
    std::vector<Run> runs;
    bool margins = false, disabled = false;
  } cases[] = {
      {"one run", {{0, 159, false}}},
      {"two runs, BG2Y written between", {{0, 79, false}, {80, 159, true}}},
      {"single lines at the ends", {{0, 0, false}, {1, 158, false}, {159, 159, true}}},
      {"a run from mid-frame", {{37, 159, false}}},
      {"margins", {{0, 99, false}, {100, 159, true}}, true},
      {"rendering off", {{0, 159, false}}, false, true},
  };
  for (const Case& c : cases) {
    GbaPpu one, runs;
    for (GbaPpu* p : {&one, &runs}) {
      if (c.margins) p->set_margins(8, 8, 4, 4);
      if (c.disabled) p->set_rendering_enabled(false);
    }
    for (uint64_t frame = 1; frame <= 4; ++frame) {
      Scene now = s;
      if (frame == 4) now.vram16(30 * 480 + 20, 0x7FFF);
      for (const Run& r : c.runs) {
        if (r.written) {
          now.reg32(0x2C, uint32_t(0x700 + 0x100 * frame));
          for (GbaPpu* p : {&one, &runs}) p->latch_reference_write(2, true);
        }
        for (GbaPpu* p : {&one, &runs}) {
          p->frame_counter = frame;  // drawn late, at the position past the run
          p->line = r.last + 1;
          p->dot = 0;
        }
        for (uint32_t l = r.first; l <= r.last; ++l)
          one.render_scanline(l, now.dispcnt(), now.io.data(), now.vram.data(), now.oam.data(), now.palette.data());
        runs.render_scanlines(r.first, r.last, now.dispcnt(), now.io.data(), now.vram.data(), now.oam.data(),
                              now.palette.data());
      }
      for (GbaPpu* p : {&one, &runs}) p->finish_frame();
      std::vector<uint8_t> a, b;
      one.save_state(a);
      runs.save_state(b);
      EXPECT_EQ(a, b) << c.what << ", frame " << frame;
      EXPECT_TRUE(one.front_pixels == runs.front_pixels) << c.what << ", frame " << frame;
      EXPECT_TRUE(one.back_pixels == runs.back_pixels) << c.what << ", frame " << frame;
      EXPECT_EQ(one.lines_reused(), runs.lines_reused()) << c.what << ", frame " << frame;
    }
    // Without line 0 the latches go on from the frame before: no frame is
    // like the last.
    if (!c.margins && !c.disabled && c.runs[0].first == 0)
      EXPECT_GT(runs.lines_reused(), 0u) << c.what << ": lines were left as drawn";
  }
}

TEST(PpuState, RoundTripRestoresEveryField) {
  GbaPpu a;
  a.line = 100;
  a.dot = 200;
  a.leftover_cycles = 2;
  a.vcount = 100;
  a.frame_counter = 0x123456789AULL;
  a.frame_ready = true;
  for (size_t i = 0; i < 115200; ++i) a.front_pixels[i] = uint8_t(i * 7);
  std::vector<uint8_t> body;
  a.save_state(body);
  ASSERT_EQ(body.size(), gba::kPpuStateBodyBytes);

  GbaPpu b;
  b.bg2_ref.x_valid = true;
  static const uint16_t image[240 * 160] = {};
  gba::ppu_set_backdrop_image(image);
  gba::PpuByteSource src{body.data(), body.data() + body.size(), true};
  b.load_state(src);
  EXPECT_TRUE(src.ok);
  EXPECT_EQ(src.cur, body.data() + body.size());
  EXPECT_EQ(b.line, 100u);
  EXPECT_EQ(b.dot, 200u);
  EXPECT_EQ(b.leftover_cycles, 2u);
  EXPECT_EQ(b.frame_counter, 0x123456789AULL);
  EXPECT_TRUE(b.frame_ready);
  EXPECT_TRUE(std::equal(b.front_pixels.begin(), b.front_pixels.begin() + 115200, a.front_pixels.begin()));
  EXPECT_TRUE(std::equal(b.back_pixels.begin(), b.back_pixels.begin() + 115200, a.front_pixels.begin()));
  EXPECT_FALSE(b.bg2_ref.x_valid);
  EXPECT_EQ(gba::ppu_backdrop_image(), nullptr);
}

TEST(PpuState, ShortBodyZeroFillsAndClearsOk) {
  const uint8_t body[2] = {0x34, 0x00};
  GbaPpu b;
  b.dot = 9;
  b.front_pixels[5] = 77;
  gba::PpuByteSource src{body, body + 2, true};
  b.load_state(src);
  EXPECT_FALSE(src.ok);
  EXPECT_EQ(b.line, 0x34u);
  EXPECT_EQ(b.dot, 0u);
  EXPECT_EQ(b.front_pixels[5], 0);
}

TEST(PpuState, LineCounterOutsideTheFrameIsRefused) {
  GbaPpu a;
  std::vector<uint8_t> body;
  a.save_state(body);
  body[0] = 228;
  GbaPpu b;
  b.line = 7;
  b.dot = 3;
  b.frame_ready = true;
  b.front_pixels[5] = 77;
  b.back_pixels[5] = 66;
  b.bg2_ref.x_valid = true;
  static const uint16_t image[240 * 160] = {};
  gba::ppu_set_backdrop_image(image);
  gba::PpuByteSource src{body.data(), body.data() + body.size(), true};
  b.load_state(src);
  EXPECT_FALSE(src.ok);
  EXPECT_EQ(b.line, 7u);
  EXPECT_EQ(b.dot, 3u);
  EXPECT_TRUE(b.frame_ready);
  EXPECT_EQ(b.front_pixels[5], 77);
  EXPECT_EQ(b.back_pixels[5], 66);
  EXPECT_TRUE(b.bg2_ref.x_valid);
  EXPECT_EQ(gba::ppu_backdrop_image(), image);
  gba::ppu_clear_view_records();
}

TEST(PpuState, MarginsMoveOnlyTheNativeWindow) {
  GbaPpu a;
  a.set_margins(40, 40, 0, 0);
  const uint32_t stride = a.frame_width() * 3;
  for (uint32_t r = 0; r < 160; ++r)
    for (uint32_t c = 0; c < a.frame_width(); ++c)
      a.front_pixels[r * stride + c * 3] = uint8_t(c < 40 || c >= 280 ? 0xEE : r);
  std::vector<uint8_t> body;
  a.save_state(body);
  EXPECT_EQ(body[23], 0);
  EXPECT_EQ(body[23 + 720 * 9], 9);
  EXPECT_EQ(body[23 + 717], 0);

  gba::g_extended_view_hooks = gba::ExtendedViewHooks{};
  gba::g_extended_view_hooks.black_bar_left = 1;
  GbaPpu b;
  b.set_margins(40, 40, 0, 0);
  b.frame_ready = true;
  gba::PpuByteSource src{body.data(), body.data() + body.size(), true};
  b.load_state(src);
  EXPECT_FALSE(b.frame_ready);
  EXPECT_EQ(b.back_pixels[9 * stride + 40 * 3], 9);
  EXPECT_EQ(b.back_pixels[9 * stride], 0);
  EXPECT_EQ(b.front_pixels[9 * stride + 40 * 3], 0);
  EXPECT_EQ(gba::g_extended_view_hooks.black_bar_left, 0);
  EXPECT_EQ(gba::g_extended_view_hooks.pillarbox, 1);
  gba::g_extended_view_hooks = gba::ExtendedViewHooks{};
}

}  // namespace
}  // namespace videotest
