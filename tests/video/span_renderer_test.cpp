// The span renderer against the record renderers on random scenes: every
// mode, window, effect and sprite kind must give the same bytes. A hook that
// changes nothing (a sprite X fallback that never chooses) keeps a line on
// the record path, so both paths draw the same scene.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/video/scene.h"
#include "video/extended_view.h"
#include "video/line_renderer.h"
#include "video/palette_words.h"
#include "video/span_columns.h"
#include "video/span_compose.h"
#include "video/span_renderer.h"
#include "video/sprite_lists.h"

namespace videotest {
namespace {

int32_t never_chooses(uint32_t, int32_t*) { return 0; }

struct RandomScene {
  Scene s;
  explicit RandomScene(uint32_t seed) {
    std::mt19937 rng(seed);
    const auto bits = [&](uint32_t n) { return uint32_t(rng()) & ((1u << n) - 1); };
    for (auto& b : s.vram) b = uint8_t(rng());
    for (auto& b : s.palette) b = uint8_t(rng());
    for (auto& b : s.oam) b = uint8_t(rng());
    // Sparse texels and transparent map areas show the layers underneath.
    for (size_t i = 0; i < s.vram.size(); ++i)
      if (bits(2) == 0) s.vram[i] = 0;
    // Most sprites on screen, a few hidden or as OBJ-window shapes.
    for (uint32_t i = 0; i < 128; ++i) {
      uint16_t a0 = uint16_t(bits(16) & ~0x0200u);
      if (bits(3) == 0) a0 |= 0x0200;  // hidden, or double size when affine
      a0 = uint16_t((a0 & ~0xFFu) | (bits(8) % 200));
      s.sprite(i, a0, uint16_t(bits(16)), uint16_t(bits(16)));
    }
    const uint32_t mode = bits(3) % 6;
    uint16_t dispcnt = uint16_t(mode | (bits(16) & 0xFF70));
    s.reg(0x00, dispcnt);
    for (uint32_t bg = 0; bg < 4; ++bg) {
      s.reg(0x08 + 2 * bg, uint16_t((bits(16) & ~0x2000u) | (bits(1) << 13)));
      s.reg(0x10 + 4 * bg, uint16_t(bits(9)));
      s.reg(0x12 + 4 * bg, uint16_t(bits(9)));
    }
    for (uint32_t a = 0x20; a <= 0x30; a += 0x10) {
      s.reg(a, uint16_t(int16_t(bits(9)) - 256));
      s.reg(a + 2, uint16_t(int16_t(bits(9)) - 256));
      s.reg(a + 4, uint16_t(int16_t(bits(9)) - 256));
      s.reg(a + 6, uint16_t(int16_t(bits(9)) - 256));
      s.reg32(a + 8, bits(20));
      s.reg32(a + 12, bits(20));
    }
    for (uint32_t r = 0x40; r <= 0x46; r += 2) s.reg(r, uint16_t(bits(16)));
    s.reg(0x48, uint16_t(bits(16)));
    s.reg(0x4A, uint16_t(bits(16)));
    s.reg(0x50, uint16_t(bits(16)));
    s.reg(0x52, uint16_t(bits(16) & 0x1F1F));
    s.reg(0x54, uint16_t(bits(5)));
    // Half the bitmap scenes sample BG2 one texel per column, from a point
    // that may start left of or above the bitmap, shown through window 0
    // and taking part in an effect.
    if (mode >= 3 && bits(1)) {
      s.reg(0x00, uint16_t(s.dispcnt() | 0x2400));
      uint16_t bldcnt = uint16_t(s.io[0x50] | s.io[0x51] << 8 | 0x04);
      if (!(bldcnt & 0xC0)) bldcnt |= 0x80;
      s.reg(0x50, bldcnt);
      s.reg(0x20, 0x100);
      s.reg(0x24, 0);
      s.reg32(0x28, uint32_t(int32_t(bits(9)) - 256) << 8 | bits(8));
      s.reg32(0x2C, uint32_t(int32_t(bits(8)) - 64) << 8 | bits(8));
    }
  }
};

std::vector<uint8_t> extended_frame(const Scene& s, uint32_t width, uint32_t x_offset) {
  std::vector<uint8_t> out(size_t(width) * 160 * 3, 0xAB);
  for (int32_t l = 0; l < 160; ++l)
    gba::ppu_render_line_extended(out.data(), l, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(),
                                  s.palette.data(), width, x_offset, 0, nullptr, nullptr);
  return out;
}

// The frame as the native line renderer draws it, line by line.
std::vector<uint8_t> native_frame(const Scene& s) {
  std::vector<uint8_t> out(240 * 160 * 3, 0xAB);
  for (uint32_t l = 0; l < 160; ++l)
    gba::ppu_render_line(out.data(), l, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
  return out;
}

struct SpanRendererTest : ::testing::Test {
  void TearDown() override {
    gba::g_extended_view_hooks = gba::ExtendedViewHooks{};
    gba::ppu_span_use_vector_paths(true);
  }
};

// The widest vector copies of the span paths the CPU has, the SSSE3 and
// SSE4.1 ones, then the plain copies: all must give the same bytes.
struct VectorPaths {
  bool use, wide;
  const char* name;
};
const VectorPaths kVectorPaths[] = {
    {true, true, "widest vector"}, {true, false, "SSE4.1 vector"}, {false, false, "plain"}};

TEST_F(SpanRendererTest, NativeLinesMatchTheRecordPath) {
  for (const VectorPaths& paths : kVectorPaths) {
    gba::ppu_span_use_vector_paths(paths.use, paths.wide);
    for (uint32_t seed = 1; seed <= 150; ++seed) {
      const RandomScene r(seed);
      gba::g_extended_view_hooks = gba::ExtendedViewHooks{};
      const std::vector<uint8_t> spans = native_frame(r.s);
      gba::g_extended_view_hooks.sprite_x_fallback = never_chooses;
      const std::vector<uint8_t> records = extended_frame(r.s, 240, 0);
      ASSERT_EQ(spans, records) << paths.name << " paths, seed " << seed << " dispcnt " << std::hex << r.s.dispcnt();
    }
  }
}

// Lines on which no blend or brightness change can show, drawn from words
// that carry the output bytes: every sprite opaque or an OBJ-window shape,
// some entries repeating a lower one, with and without windows.
TEST_F(SpanRendererTest, LinesWithoutEffectsMatchTheRecordPath) {
  struct Case {
    const char* what;
    uint16_t effect;  // BLDCNT bits 6-7
    bool windows, sprites;
  };
  const Case cases[] = {
      {"no effect", 0x00, false, true},
      {"no effect, windows", 0x00, true, true},
      {"brightening by 0", 0x80, false, true},
      {"darkening by 0, windows", 0xC0, true, true},
      {"no effect, no sprites", 0x00, false, false},
  };
  for (const VectorPaths& paths : kVectorPaths) {
    gba::ppu_span_use_vector_paths(paths.use, paths.wide);
    for (const Case& c : cases) {
      for (uint32_t seed = 900; seed < 930; ++seed) {
        RandomScene r(seed);
        Scene& s = r.s;
        s.reg(0x50, uint16_t((s.io[0x50] | s.io[0x51] << 8) & ~0xC0u) | c.effect);
        s.reg(0x54, 0);
        uint16_t dispcnt = uint16_t(s.dispcnt() & ~0x1000u);
        if (!c.windows) dispcnt &= 0x1FFF;
        if (c.sprites) dispcnt |= 0x1000;
        s.reg(0x00, dispcnt);
        for (uint32_t i = 0; i < 128; ++i) {
          uint8_t* e = s.oam.data() + i * 8;
          if (i % 4 == 3) std::memcpy(e, e - 8 * (1 + i % 3), 6);
          if (((e[1] >> 2) & 3) == 1) e[1] &= ~0x04;  // not semi-transparent
        }
        // A wider frame, and one with the picture between black bars.
        for (const uint32_t width : {240u, 480u, 300u}) {
          gba::g_extended_view_hooks = gba::ExtendedViewHooks{};
          gba::g_extended_view_hooks.pillarbox = width == 300;
          const std::vector<uint8_t> spans = extended_frame(s, width, (width - 240) / 2);
          gba::g_extended_view_hooks.sprite_x_fallback = never_chooses;
          const std::vector<uint8_t> records = extended_frame(s, width, (width - 240) / 2);
          ASSERT_EQ(spans, records) << paths.name << " paths, " << c.what << ", width " << width << ", seed " << seed
                                    << " dispcnt " << std::hex << s.dispcnt();
        }
        ASSERT_EQ(native_frame(s), extended_frame(s, 240, 0)) << c.what << ", seed " << seed;
      }
    }
  }
}

// Lines that keep two words a column (alpha blending, semi-transparent
// sprites) with runs of OAM entries that repeat a lower one, twice and more,
// as unused entries left alike do: the repeats behind two alike words draw
// nothing, the first one can be a column's second word.
TEST_F(SpanRendererTest, RepeatedSpritesOnBlendedLinesMatchTheRecordPath) {
  struct Case {
    const char* what;
    uint16_t bldcnt;
    bool semi_transparent, windows;
  };
  const Case cases[] = {
      {"alpha blend", 0x3F5F, false, false},
      {"alpha blend, windows", 0x3F5F, false, true},
      {"semi-transparent sprites, no effect", 0x3F00, true, false},
      {"semi-transparent sprites, brightening", 0x3F9F, true, true},
  };
  for (const VectorPaths& paths : kVectorPaths) {
    gba::ppu_span_use_vector_paths(paths.use, paths.wide);
    for (const Case& c : cases) {
      for (uint32_t seed = 1200; seed < 1220; ++seed) {
        RandomScene r(seed);
        Scene& s = r.s;
        std::mt19937 rng(seed);
        s.reg(0x50, c.bldcnt);
        s.reg(0x52, 0x0A06);
        s.reg(0x54, 0x0007);
        uint16_t dispcnt = uint16_t((s.dispcnt() & 0x1F4F) | 0x1000 | (c.windows ? 0x6000 : 0));
        if (seed % 2) dispcnt = uint16_t((dispcnt & ~7u) | 0x0F00);  // mode 0, all text backgrounds
        s.reg(0x00, dispcnt);
        for (uint32_t i = 0; i < 128;) {
          uint8_t* e = s.oam.data() + i * 8;
          e[1] = uint8_t((e[1] & ~0x0Cu) | (c.semi_transparent && rng() % 2 ? 0x04 : 0));
          // Entries after it alike, up to five of them.
          const uint32_t run = std::min<uint32_t>(127 - i, rng() % 6);
          for (uint32_t k = 1; k <= run; ++k) std::memcpy(e + 8 * k, e, 6);
          i += run + 1;
        }
        gba::g_extended_view_hooks = gba::ExtendedViewHooks{};
        const std::vector<uint8_t> spans = native_frame(s);
        gba::g_extended_view_hooks.sprite_x_fallback = never_chooses;
        ASSERT_EQ(spans, extended_frame(s, 240, 0)) << paths.name << " paths, " << c.what << ", seed " << seed;
      }
    }
  }
}

TEST_F(SpanRendererTest, ExtendedLinesMatchTheRecordPath) {
  struct Case {
    const char* what;
    uint32_t width, x_offset;
    int32_t extended_view_on, clip_sprites, pillarbox, black_bar_left, black_bar_right;
  };
  const Case cases[] = {
      {"plain wide frame", 480, 120, 0, 0, 0, 0, 0},
      {"extended view fills the margins", 400, 60, 1, 0, 0, 0, 0},
      {"sprites clipped to the view", 320, 40, 1, 1, 0, 0, 0},
      {"pillarbox", 300, 30, 0, 0, 1, 0, 0},
      {"one black bar, uneven margins", 290, 10, 0, 0, 0, 0, 1},
      {"widest frame", 1280, 520, 1, 0, 0, 1, 0},
  };
  for (const VectorPaths& paths : kVectorPaths) {
    gba::ppu_span_use_vector_paths(paths.use, paths.wide);
    for (const Case& c : cases) {
      for (uint32_t seed = 500; seed < 540; ++seed) {
        const RandomScene r(seed);
        gba::ExtendedViewHooks hooks;
        hooks.extended_view_on = c.extended_view_on;
        hooks.clip_sprites_to_view = c.clip_sprites;
        hooks.pillarbox = c.pillarbox;
        hooks.black_bar_left = c.black_bar_left;
        hooks.black_bar_right = c.black_bar_right;
        gba::g_extended_view_hooks = hooks;
        const std::vector<uint8_t> spans = extended_frame(r.s, c.width, c.x_offset);
        gba::g_extended_view_hooks.sprite_x_fallback = never_chooses;
        const std::vector<uint8_t> records = extended_frame(r.s, c.width, c.x_offset);
        ASSERT_EQ(spans, records) << paths.name << " paths, " << c.what << ", seed " << seed;
      }
    }
  }
}

// Runs of BGR555 colours stored as RGB pixels, every colour (bit 15 set
// and clear) in runs of each length that splits the wide steps differently:
// each pixel is rgb_word's, and no byte past the run is written.
TEST_F(SpanRendererTest, StoredColoursAreTheWidenedChannels) {
  std::vector<uint8_t> colors(2 * 0x10000);
  for (uint32_t c = 0; c < 0x10000; ++c) {
    const uint32_t v = (c * 40503u) & 0xFFFF;  // every value once, neighbours apart
    colors[2 * c] = uint8_t(v), colors[2 * c + 1] = uint8_t(v >> 8);
  }
  for (const VectorPaths& paths : kVectorPaths) {
    gba::ppu_span_use_vector_paths(paths.use, paths.wide);
    for (const uint32_t n : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 19u, 31u, 32u, 33u, 47u, 48u, 224u, 239u, 240u}) {
      std::vector<uint8_t> out(3 * 240 + 64);
      for (uint32_t first = 0; first + n <= 0x10000; first += n ? n : 0x10000) {
        std::fill(out.begin(), out.end(), uint8_t(0xAB));
        gba::ppu_span_store_colors(out.data(), colors.data() + 2 * first, n, gba::span::has_ssse3);
        for (uint32_t i = 0; i < n; ++i) {
          const uint32_t want = gba::rgb_word(uint32_t(colors[2 * (first + i)] | colors[2 * (first + i) + 1] << 8));
          const uint32_t got = uint32_t(out[3 * i] | out[3 * i + 1] << 8 | out[3 * i + 2] << 16);
          ASSERT_EQ(got, want) << paths.name << " paths, run of " << n << ", colour " << first + i;
        }
        for (size_t i = 3 * n; i < out.size(); ++i)
          ASSERT_EQ(out[i], 0xAB) << paths.name << " paths, run of " << n << ": byte " << i << " written";
      }
    }
  }
}

// Lines of a 256-colour bitmap shown alone (no sprites, windows or effects)
// whose rows start at each column that splits the wide steps differently,
// from left of the bitmap to past its right edge, in both of its frames:
// the same bytes as the record path.
TEST_F(SpanRendererTest, BitmapRowsOfEveryStartMatchTheRecordPath) {
  for (const VectorPaths& paths : kVectorPaths) {
    gba::ppu_span_use_vector_paths(paths.use, paths.wide);
    for (const uint16_t frame : {uint16_t(0), uint16_t(0x10)}) {
      for (const int32_t x :
           {-300, -239, -237, -100, -13, -9, -8, -1, 0, 1, 2, 3, 5, 100, 226, 229, 230, 232, 239, 240}) {
        RandomScene r(77);
        Scene& s = r.s;
        s.reg(0x00, uint16_t(0x0404 | frame));
        s.reg(0x50, 0);
        s.reg(0x20, 0x100);
        s.reg(0x22, 0);
        s.reg(0x24, 0);
        s.reg(0x26, 0x100);
        s.reg32(0x28, uint32_t(x) << 8);
        s.reg32(0x2C, 3 << 8);
        gba::g_extended_view_hooks = gba::ExtendedViewHooks{};
        const std::vector<uint8_t> spans = native_frame(s);
        gba::g_extended_view_hooks.sprite_x_fallback = never_chooses;
        ASSERT_EQ(spans, extended_frame(s, 240, 0)) << paths.name << " paths, frame " << frame << ", x " << x;
      }
    }
  }
}

// The per-line sprite lists follow OAM and the display mode between lines.
TEST_F(SpanRendererTest, SpriteListsFollowOamAndModeChanges) {
  RandomScene r(7);
  Scene& s = r.s;
  s.reg(0x00, 0x1000);  // mode 0, sprites only
  std::vector<uint8_t> a(240 * 160 * 3), b(240 * 160 * 3);
  const auto draw = [&](std::vector<uint8_t>& out, uint32_t line) {
    gba::ppu_render_line(out.data(), line, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
  };
  const auto reference = [&](std::vector<uint8_t>& out, uint32_t line) {
    gba::g_extended_view_hooks.sprite_x_fallback = never_chooses;
    gba::ppu_render_line_extended(out.data(), int32_t(line), s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(),
                                  s.palette.data(), 240, 0, 0, nullptr, nullptr);
    gba::g_extended_view_hooks = gba::ExtendedViewHooks{};
  };
  for (uint32_t line = 0; line < 160; ++line) {
    if (line == 40) s.sprite(3, uint16_t(30), uint16_t(0x4000 | 50), 0);  // moved between lines
    if (line == 80) s.reg(0x00, 0x1403);                                  // bitmap mode: low sprite tiles hidden
    draw(a, line);
    reference(b, line);
    ASSERT_EQ(0, std::memcmp(a.data() + line * 720, b.data() + line * 720, 720)) << "line " << line;
  }
}

// The palette words and sprite lists are built again after a change of
// any one byte of palette RAM or OAM, wherever it lies in the 1 KiB.
TEST_F(SpanRendererTest, TablesFollowAChangeOfAnyByte) {
  RandomScene r(11);
  Scene& s = r.s;
  for (const uint32_t offset : {0u, 1u, 31u, 32u, 255u, 256u, 511u, 512u, 700u, 767u, 768u, 1022u, 1023u}) {
    ASSERT_EQ(0, std::memcmp(gba::ppu_palette_words(s.palette.data()).palette, s.palette.data(), 1024));
    ASSERT_EQ(0, std::memcmp(gba::ppu_sprite_line_lists(s.oam.data(), 0).oam, s.oam.data(), 1024));
    s.palette[offset] ^= 0x21;
    s.oam[offset] ^= 0x84;
    EXPECT_EQ(0, std::memcmp(gba::ppu_palette_words(s.palette.data()).palette, s.palette.data(), 1024))
        << "palette byte " << offset;
    EXPECT_EQ(0, std::memcmp(gba::ppu_sprite_line_lists(s.oam.data(), 0).oam, s.oam.data(), 1024))
        << "OAM byte " << offset;
  }
}

}  // namespace
}  // namespace videotest
