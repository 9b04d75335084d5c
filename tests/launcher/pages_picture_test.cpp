// What the player sees of the GBA settings and dashboard pages: each page is
// drawn by SDL's software renderer into a picture, written to the test
// output folder and compared with the reviewed picture beside this file.
#include <SDL.h>
#include <backends/imgui_impl_sdlrenderer.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "imgui_page.h"
#include "launcher/extras/saves_panel.h"
#include "launcher/settings/audio_page.h"
#include "launcher/settings/controller_pages.h"
#include "launcher/settings/display_page.h"
#include "launcher/settings/settings_panels.h"
#include "launcher/shell/fonts_style.h"
#include "launcher/shell/model.h"
#include "launcher/shell/seat_accessors.h"
#include "launcher/shell/theme.h"
#include "launcher/shell/widgets.h"
#include "launcher_model_support.h"
#include "tests/support/picture.h"

namespace {

using launcher_test::gba_descriptor;
using launcher_test::ImGuiPage;
using launcher_test::make_model;

std::string reviewed_dir() {
  const std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/')) + "/pictures/";
}

class PagesPictureTest : public launcher_test::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface_, nullptr) << SDL_GetError();
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    page_ = std::make_unique<ImGuiPage>(float(kWidth), float(kHeight));
    apply_launcher_style(theme_, ImGui::GetStyle());
    active_theme = &theme_;
    ImGui_ImplSDLRenderer_Init(renderer_);
    ImGui_ImplSDLRenderer_CreateDeviceObjects();
  }
  void TearDown() override {
    ImGui_ImplSDLRenderer_Shutdown();
    active_theme = nullptr;
    page_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
    ScratchFolderTest::TearDown();
  }

  testsupport::Rgb888Picture draw(const std::function<void()>& page) {
    for (int i = 0; i < 3; ++i) page_->frame(page);  // fitted regions settle
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    testsupport::Rgb888Picture pic;
    pic.width = kWidth;
    pic.height = kHeight;
    pic.pixels.resize(size_t(kWidth) * kHeight * 3);
    const uint8_t* src = static_cast<const uint8_t*>(surface_->pixels);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) pic.pixels[(size_t(y) * kWidth + x) * 3 + c] = src[y * surface_->pitch + x * 4 + c];
    return pic;
  }

  // Written for review; compared when a reviewed picture exists.
  void check(const std::string& name, const testsupport::Rgb888Picture& pic) {
    ASSERT_TRUE(testsupport::save_png(testsupport::test_output_dir() + "/launcher_" + name + ".png", pic));
    testsupport::Rgb888Picture reviewed;
    ASSERT_TRUE(testsupport::load_png(reviewed_dir() + name + ".png", reviewed)) << "no reviewed picture " << name;
    EXPECT_EQ(testsupport::count_15bit_differences(pic, reviewed), 0) << name;
  }

  static constexpr int kWidth = 640;
  static constexpr int kHeight = 600;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<ImGuiPage> page_;
  LauncherTheme theme_ = launcher_theme_for_code("gba");
};

TEST_F(PagesPictureTest, GbaSettingsPages) {
  LauncherHostDescriptor d = gba_descriptor();
  d.offers_solar_sensor = 1;
  auto m = make_model(&d);
  m->settings.scanlines = 1;
  m->settings.scanline_strength = 40;
  check("gba_display", draw([&] { panel_video(m.get(), theme_); }));
  check("gba_audio", draw([&] { panel_audio(m.get(), theme_); }));
  check("gba_system", draw([&] { panel_system(m.get(), theme_); }));
  check("gba_hotkeys", draw([&] { draw_hotkeys_panel(m.get(), theme_); }));
  m->settings.solar_fixed = 0;
  check("gba_solar", draw([&] { draw_solar_panel(m.get(), theme_); }));
}

TEST_F(PagesPictureTest, GbaDashboardPanels) {
  LauncherHostDescriptor d = gba_descriptor();
  static const char* const kShortcuts[] = {"Rewind", "Fast-forward"};
  d.shortcut_names = kShortcuts;
  d.shortcut_count = 2;
  const std::string save = (dir_ / "game.sav").string();
  d.save_path = save.c_str();
  auto m = make_model(&d);
  lm_assign_player_input(m.get(), 0, 1, 0, nullptr, nullptr);
  check("gba_controller", draw([&] { draw_controller_panel(m.get(), theme_); }));
  check("gba_controller_config", draw([&] { draw_controller_config(m.get(), theme_); }));
  check("gba_saves", draw([&] { draw_saves_panel(m.get(), theme_); }));
}

}  // namespace
