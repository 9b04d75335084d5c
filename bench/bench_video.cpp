// Frame render cost of a busy scene: four text backgrounds, 128 sprites and
// alpha blending, at the native 240 columns and on a 480-wide extended frame;
// and the picture unit's frame of it with each line drawn at its own HBlank
// (the CPU running through the frame), where lines whose inputs did not
// change are not drawn again: a still picture, one whose scroll changes every
// frame (no line is kept: the registers differ), and one whose sprites move
// every frame (no line with a sprite is kept: its memory is compared and
// differs); and the same with every line drawn late at one position, with a
// bitmap whose rows change here and there. One iteration renders one whole
// frame (160 lines), so the reported time is microseconds per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "video/extended_view.h"
#include "video/line_renderer.h"
#include "video/ppu.h"

namespace {

struct BusyScene {
  std::vector<uint8_t> io = std::vector<uint8_t>(0x400, 0);
  std::vector<uint8_t> vram = std::vector<uint8_t>(0x18000, 0);
  std::vector<uint8_t> oam = std::vector<uint8_t>(0x400, 0);
  std::vector<uint8_t> palette = std::vector<uint8_t>(0x400, 0);

  void reg(uint32_t offset, uint16_t v) {
    io[offset] = uint8_t(v);
    io[offset + 1] = uint8_t(v >> 8);
  }
  void put16(std::vector<uint8_t>& m, uint32_t offset, uint16_t v) {
    m[offset] = uint8_t(v);
    m[offset + 1] = uint8_t(v >> 8);
  }

  BusyScene() {
    for (uint32_t i = 0; i < 512; ++i) put16(palette, i * 2, uint16_t(i * 0x2F1));
    for (uint32_t i = 0; i < 0x8000; ++i) vram[i] = uint8_t((i * 37) ^ (i >> 5));  // BG tiles
    for (uint32_t i = 0x10000; i < 0x18000; ++i) vram[i] = uint8_t(i * 13);        // OBJ tiles
    for (uint32_t bg = 0; bg < 4; ++bg) {
      const uint32_t screen_block = 24 + bg * 2;
      for (uint32_t i = 0; i < 1024; ++i)
        put16(vram, screen_block * 0x800 + i * 2, uint16_t((i * 7 + bg) & 0x3FF) | uint16_t(i % 16) << 12);
      reg(0x08 + 2 * bg, uint16_t(bg | (bg & 1) << 2 | screen_block << 8));
      reg(0x10 + 4 * bg, uint16_t(bg * 13));
      reg(0x12 + 4 * bg, uint16_t(bg * 7));
    }
    for (uint32_t i = 0; i < 128; ++i) {
      const uint16_t a0 =
          uint16_t(((i * 11) % 160) | (i % 3) << 14 | (i % 5 == 0 ? 0x0400 : 0) | (i % 9 == 0 ? 0x0100 : 0));
      const uint16_t a1 = uint16_t(((i * 29) % 240) | ((i / 3) % 4) << 14);
      put16(oam, i * 8, a0);
      put16(oam, i * 8 + 2, a1);
      put16(oam, i * 8 + 4, uint16_t((i * 8) % 1024 | (i % 4) << 10 | (i % 16) << 12));
      put16(oam, i * 8 + 6, (i % 4 == 0 || i % 4 == 3) ? 0x100 : 0x20);
    }
    reg(0x50, 0x3F4F);  // alpha blend, BG0-3 first targets, all second targets
    reg(0x52, 0x0A06);
    reg(0x00, 0x1F40);  // mode 0, BG0-3 and OBJ, 1D mapping
  }
};

void BM_Frame240(benchmark::State& state) {
  gba::g_extended_view_hooks = gba::ExtendedViewHooks{};
  BusyScene s;
  std::vector<uint8_t> out(240 * 160 * 3);
  const uint16_t dispcnt = uint16_t(s.io[0] | s.io[1] << 8);
  for (auto _ : state) {
    for (uint32_t l = 0; l < 160; ++l)
      gba::ppu_render_line(out.data(), l, dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Frame240)->Unit(benchmark::kMicrosecond);

void BM_FrameExtended(benchmark::State& state) {
  gba::g_extended_view_hooks = gba::ExtendedViewHooks{};
  BusyScene s;
  const uint32_t width = uint32_t(state.range(0));
  const uint32_t x_offset = (width - 240) / 2;
  std::vector<uint8_t> out(size_t(width) * 160 * 3);
  const uint16_t dispcnt = uint16_t(s.io[0] | s.io[1] << 8);
  for (auto _ : state) {
    for (int32_t l = 0; l < 160; ++l)
      gba::ppu_render_line_extended(out.data(), l, dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data(),
                                    width, x_offset, 0, nullptr, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FrameExtended)->Arg(240)->Arg(480)->Unit(benchmark::kMicrosecond);

// What changes in the scene from one frame to the next: 0 nothing, 1 BG0's
// scroll, 2 every sprite a pixel.
void move_scene(BusyScene& s, int64_t kind, uint64_t frame) {
  if (kind == 1) s.reg(0x10, uint16_t(frame & 0x1FF));
  if (kind == 2)
    for (uint32_t i = 0; i < 128; ++i) s.oam[i * 8 + 2] = uint8_t(s.oam[i * 8 + 2] + 1);
}

// 0: a still picture; 1: BG0's scroll changes every frame; 2: every
// sprite moves a pixel every frame.
void BM_UnitFrameLinesAtHBlank(benchmark::State& state) {
  gba::g_extended_view_hooks = gba::ExtendedViewHooks{};
  BusyScene s;
  const uint16_t dispcnt = uint16_t(s.io[0] | s.io[1] << 8);
  gba::GbaPpu ppu;
  uint64_t frame = 0;
  for (auto _ : state) {
    ++frame;
    move_scene(s, state.range(0), frame);
    ppu.frame_counter = frame;
    ppu.dot = gba::kPpuHBlankDot;
    ppu.leftover_cycles = 0;
    for (uint32_t l = 0; l < 160; ++l) {
      ppu.line = l;
      ppu.vcount = uint16_t(l);
      ppu.render_scanline(l, dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
    }
    ppu.finish_frame();
    benchmark::DoNotOptimize(ppu.front_buffer());
  }
  state.counters["lines_kept_per_frame"] = double(ppu.lines_reused()) / double(frame);
}
BENCHMARK(BM_UnitFrameLinesAtHBlank)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The same frames with every line drawn late, as the step that passes a
// halted CPU's lines draws them (one run at one position, as a game that
// waits for VBlank leaves them); 3: a mode 3 bitmap of which a few rows
// change every frame, as a bitmap game moves a figure.
void BM_UnitFrameLinesLate(benchmark::State& state) {
  gba::g_extended_view_hooks = gba::ExtendedViewHooks{};
  BusyScene s;
  if (state.range(0) == 3) {
    for (uint32_t i = 0; i < 240 * 160 * 2; ++i) s.vram[i] = uint8_t(i * 7 + i / 480);
    s.reg(0x20, 0x0100);  // BG2 PA
    s.reg(0x26, 0x0100);  // BG2 PD
    s.reg(0x00, 0x0403);
  }
  const uint16_t dispcnt = uint16_t(s.io[0] | s.io[1] << 8);
  gba::GbaPpu ppu;
  uint64_t frame = 0;
  for (auto _ : state) {
    ++frame;
    move_scene(s, state.range(0), frame);
    if (state.range(0) == 3)
      for (uint32_t row = frame * 7 % 150; row < frame * 7 % 150 + 8; ++row) s.vram[row * 480 + frame % 480] ^= 0x1F;
    ppu.frame_counter = frame;
    ppu.line = gba::kPpuVisibleLines;
    ppu.vcount = uint16_t(ppu.line);
    ppu.dot = 0;
    ppu.leftover_cycles = 0;
    ppu.render_scanlines(0, gba::kPpuVisibleLines - 1, dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                         s.palette.data());
    ppu.finish_frame();
    benchmark::DoNotOptimize(ppu.front_buffer());
  }
  state.counters["lines_kept_per_frame"] = double(ppu.lines_reused()) / double(frame);
}
BENCHMARK(BM_UnitFrameLinesLate)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
