// The launcher window's first frame after start, and one frame's cost with
// the built-in browser open on a folder of 10,000 files (listed once per
// visit, and, for comparison, listed again every frame). Runs on SDL's
// offscreen video driver unless a display is named.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "launcher/content/file_browser.h"
#include "launcher/content/file_pickers.h"
#include "launcher/content/game_panel.h"
#include "launcher/shell/draw_backend.h"
#include "launcher/shell/fonts_style.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/imgui_compat.h"
#include "launcher/shell/main_window.h"
#include "launcher/shell/platform.h"
#include "launcher/shell/textures.h"
#include "launcher/shell/widgets.h"
#include "platform/switches.h"

namespace {

namespace fs = std::filesystem;

void use_offscreen_without_display() {
  if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

LauncherHostDescriptor gba_descriptor() {
  LauncherHostDescriptor d{};
  launcher_descriptor_gba_defaults(&d);
  d.title = "Benchmark cartridge";
  return d;
}

// From opening the window to the first presented frame (window, ImGui,
// pictures, fonts, one frame).
void BM_LauncherFirstFrame(benchmark::State& state) {
  use_offscreen_without_display();
  platform::set_switch("KVX_SMOKE_FRAMES", "1");
  register_content_pages();
  const LauncherHostDescriptor d = gba_descriptor();
  const LauncherTheme theme = launcher_theme_for_code("gba");
  double total_ms = 0;
  for (auto _ : state) {
    LauncherPlatform p{};
    const auto start = std::chrono::steady_clock::now();
    if (!platform_open(&p, "bench", 1100, 880)) {
      state.SkipWithError("no window");
      break;
    }
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    auto* model = new LauncherModel{};
    lm_init(model, nullptr, &d, nullptr);
    backend_run(&p, model, theme);
    total_ms += launcher_frame_stats().first_frame_ms;
    platform_close(&p);
    delete model;
  }
  platform::set_switch("KVX_SMOKE_FRAMES", std::nullopt);
  state.counters["first_frame_ms"] = total_ms / double(state.iterations());
}
BENCHMARK(BM_LauncherFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

struct BrowserWindow {
  fs::path folder = fs::temp_directory_path() / ("launcher_bench_10000_" + std::to_string(getpid()));
  LauncherPlatform p{};
  LauncherModel* model = new LauncherModel{};
  LauncherTheme theme = launcher_theme_for_code("gba");
  LauncherHostDescriptor d = gba_descriptor();
  bool ok = false;

  BrowserWindow() {
    use_offscreen_without_display();
    if (!fs::exists(folder / "rom_09999.gba")) {
      fs::create_directories(folder);
      for (int i = 0; i < 10000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "rom_%05d.gba", i);
        std::ofstream(folder / name) << "x";
      }
    }
    register_content_pages();
    if (!platform_open(&p, "bench", 1100, 880)) return;
    lm_init(model, nullptr, &d, nullptr);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    active_theme = &theme;
    draw_backend_open(p);
    textures_set_renderer(p.renderer);
    rebuild_fonts_and_style(theme, 1.0f, asset_path("assets/fonts/LatoLatin-Regular.ttf").c_str(), "", "", "");
    FilePickerRequest r;
    r.filters = {"*.gba"};
    r.default_path = folder.string();
    open_builtin_file_browser(r, "");
    builtin_browser().folder = folder.string();
    ok = true;
  }
  ~BrowserWindow() {
    if (ok) {
      finish_builtin_file_browser(nullptr);
      draw_backend_close();
      ImGui::DestroyContext();
      active_theme = nullptr;
      textures_set_renderer(nullptr);
    }
    platform_close(&p);
    delete model;
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  void frame() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) launcher_imgui::process_event(&e);
    draw_backend_new_frame();
    ImGui::NewFrame();
    draw_main_window(model, theme, float(p.logical_width));
    ImGui::Render();
    draw_backend_render(p, theme.colors[0], ImGui::GetDrawData());
    platform_swap(&p);
  }
};

void browser_frames(benchmark::State& state, bool relist_every_frame) {
  BrowserWindow w;
  if (!w.ok) {
    state.SkipWithError("no window");
    return;
  }
  w.frame();
  for (auto _ : state) {
    if (relist_every_frame) browser_forget_listing();
    w.frame();
  }
  state.counters["entries"] = double(browser_entries().size());
}

void BM_BrowserFrame10000Files(benchmark::State& state) { browser_frames(state, false); }
void BM_BrowserFrame10000FilesListedEveryFrame(benchmark::State& state) { browser_frames(state, true); }
BENCHMARK(BM_BrowserFrame10000Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserFrame10000FilesListedEveryFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
