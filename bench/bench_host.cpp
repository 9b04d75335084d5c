// Cost of presenting one frame through the host window: HQx smoothing, the
// LCD colour model and packing, the texture upload, drawing and the present,
// at the native 240 columns and on a 480-wide extended frame. The window is
// a hidden one on SDL's off-screen "dummy" video driver with its software
// renderer unless SDL_VIDEODRIVER names another; one iteration is one frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "host/host_window.h"
#include "host/hqx_loader.h"
#include "platform/switches.h"

namespace {

// A picture like a game's: 8 x 8 tiles of flat colour from a small palette,
// each with a diagonal shape in a second colour, so that every tile has
// straight and diagonal edges for the smoothing to work on.
std::vector<uint8_t> pixel_art(uint32_t width) {
  static const uint8_t palette[6][3] = {{24, 40, 96},    {200, 180, 40}, {40, 160, 60},
                                        {230, 230, 230}, {120, 60, 20},  {0, 0, 0}};
  std::vector<uint8_t> frame(size_t(width) * 160 * 3);
  for (uint32_t y = 0; y < 160; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t tile = (y / 8) * 61 + (x / 8) * 7;
      const uint32_t u = x % 8, v = y % 8;
      const bool shape = u + v < 6 || (u > 3 && v > 4 && u - 3 > v - 4);
      const uint8_t* c = palette[(tile + (shape ? 3 : 0)) % 6];
      uint8_t* out = &frame[(size_t(y) * width + x) * 3];
      out[0] = c[0];
      out[1] = c[1];
      out[2] = c[2];
    }
  return frame;
}

// args: view width, HQx scale (0 off), LCD model on (1) or raw (0).
void BM_PresentFrame(benchmark::State& state) {
  const int32_t width = int32_t(state.range(0));
  const int scale = int(state.range(1));
  const bool lcd = state.range(2) != 0;
  velmorant::HostWindow window;
  if (!window.create(2, width, 160, "bench", lcd ? "backlit" : nullptr, false, false, false, false, 65536)) {
    state.SkipWithError("no window");
    return;
  }
  const std::vector<uint8_t> frame = pixel_art(uint32_t(width));
  hqx_set_scale(scale);
  for (auto _ : state) {
    window.present(frame.data());
    benchmark::ClobberMemory();
  }
  hqx_set_scale(0);
  state.SetLabel(std::string(scale ? "hq" + std::to_string(scale) + "x" : "no hqx") + (lcd ? ", lcd" : ", raw"));
}
BENCHMARK(BM_PresentFrame)->ArgsProduct({{240, 480}, {0, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The smoothing alone: RGB24 in, the library's filter, RGB24 out.
void BM_HqxScale(benchmark::State& state) {
  const uint32_t width = uint32_t(state.range(0));
  const int scale = int(state.range(1));
  const std::vector<uint8_t> frame = pixel_art(width);
  HqxBuffers buffers;
  for (auto _ : state) benchmark::DoNotOptimize(hqx_scale_frame(buffers, frame.data(), width, 160, scale));
}
BENCHMARK(BM_HqxScale)->ArgsProduct({{240, 480}, {2, 3, 4}})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (!platform::switch_text("VELMORANT_WINDOW_HIDDEN")) platform::set_switch("VELMORANT_WINDOW_HIDDEN", "1");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
