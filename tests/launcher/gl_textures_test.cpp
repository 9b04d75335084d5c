// The launcher's pictures through OpenGL: a window with its GL context on a
// display of its own, Dear ImGui's OpenGL 3 back-end, a picture made into a
// GL texture, drawn and read back from the drawable.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "launcher/shell/draw_backend.h"
#include "launcher/shell/imgui_compat.h"
#include "launcher/shell/platform.h"
#include "launcher/shell/textures.h"
#include "launcher/shell/theme.h"
#include "tests/support/leak_check.h"

namespace {

TEST(GlTextures, APictureIsDrawnAndReadBackThroughOpenGl) {
  // The display and GL driver libraries keep what they set up and what
  // they build at the first draw; the textures' own accounting is checked by
  // the renderer tests.
  const testsupport::LeakCheckOff driver_libraries;
  LauncherPlatform p{};
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ASSERT_EQ(platform_open(&p, "textures", 320, 240), 1);
  ASSERT_NE(p.gl_context, nullptr) << "no GL context: " << SDL_GetError();
  ASSERT_TRUE(draw_backend_open(p));
  EXPECT_TRUE(draw_backend_uses_gl());
  EXPECT_GE(textures_max_side(), 1024);

  // A 4 x 4 picture of one colour, and one larger than any picture may be.
  std::vector<uint8_t> pixels(4 * 4 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 200;
    pixels[i + 1] = 40;
    pixels[i + 2] = 90;
    pixels[i + 3] = 255;
  }
  LauncherTexture t = texture_from_rgba(pixels.data(), 4, 4);
  ASSERT_NE(t.id, 0u);
  ASSERT_NE(launcher_texture_handle(t), nullptr);
  EXPECT_EQ(texture_from_rgba(pixels.data(), 5000, 4000).id, 0u);

  const LauncherColor black{0, 0, 0, 1};
  std::vector<uint8_t> shot(size_t(p.drawable_width) * p.drawable_height * 4);
  for (int frame = 0; frame < 2; ++frame) {
    draw_backend_new_frame();
    ImGui::GetIO().DisplaySize = ImVec2(float(p.drawable_width), float(p.drawable_height));
    ImGui::NewFrame();
    ImGui::GetForegroundDrawList()->AddImage(launcher_texture_handle(t), ImVec2(20, 20), ImVec2(60, 60));
    ImGui::Render();
    draw_backend_render(p, black, ImGui::GetDrawData());
    ASSERT_TRUE(draw_backend_read_rgba(p, p.drawable_width, p.drawable_height, shot.data()));
    platform_swap(&p);
  }
  // Top row first: the picture's middle, and the cleared corner.
  const uint8_t* mid = &shot[(size_t(40) * p.drawable_width + 40) * 4];
  EXPECT_EQ(mid[0], 200);
  EXPECT_EQ(mid[1], 40);
  EXPECT_EQ(mid[2], 90);
  const uint8_t* corner = &shot[(size_t(p.drawable_height - 2) * p.drawable_width + 2) * 4];
  EXPECT_EQ(corner[0] + corner[1] + corner[2], 0);

  texture_release(&t);
  EXPECT_EQ(t.id, 0u);
  textures_release_all();
  draw_backend_close();
  EXPECT_FALSE(draw_backend_uses_gl());
  ImGui::DestroyContext();
  platform_close(&p);
}

}  // namespace
