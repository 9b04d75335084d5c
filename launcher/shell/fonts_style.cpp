#include "launcher/shell/fonts_style.h"

#include <cmath>
#include <cstdio>

#include "launcher/shell/draw_backend.h"
#include "launcher/shell/emoji.h"
#include "launcher/shell/widgets.h"
#include "platform/log.h"

namespace {

bool file_opens(const char* path) {
  if (!path || !path[0]) return false;
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

constexpr ImWchar kMainRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
constexpr ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                     0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

bool g_logged = false;

}  // namespace

void apply_launcher_style(const LauncherTheme& t, ImGuiStyle& style) {
  style = ImGuiStyle();
  ImGui::StyleColorsDark(&style);
  style.WindowPadding = ImVec2(t.window_padding, t.window_padding);
  style.WindowRounding = style.ChildRounding = t.window_rounding;
  style.ChildBorderSize = style.FrameBorderSize = 1;
  style.FramePadding = ImVec2(t.panel_gap, t.spacing);
  style.ItemSpacing = ImVec2(t.panel_gap, t.spacing);
  style.FrameRounding = style.GrabRounding = t.control_rounding;
  ImVec4* c = style.Colors;
  auto slot = [&](int n) { return theme_color(t, n); };
  c[ImGuiCol_Text] = slot(11);
  c[ImGuiCol_TextDisabled] = slot(12);
  c[ImGuiCol_WindowBg] = slot(0);
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = slot(2);
  c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = slot(6);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = slot(4);
  for (ImGuiCol k : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered, ImGuiCol_Header,
                     ImGuiCol_HeaderHovered, ImGuiCol_ScrollbarGrabHovered})
    c[k] = slot(5);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = slot(7);
  c[ImGuiCol_ScrollbarBg] = slot(2);
  c[launcher_imgui::kColNavCursor] = slot(15);
}

void rebuild_fonts_and_style(const LauncherTheme& theme, float scale, const char* main_font, const char* japanese_font,
                             const char* symbol_font, const char* emoji_font, bool recreate_texture) {
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas* atlas = io.Fonts;
  atlas->Clear();
  if (scale <= 0) scale = 1;
  const float size = theme.font_size;
  // The packaged atlas has no rasteriser density: glyphs are rasterised at
  // the pixel size and drawn back at the logical size.
  ImFontConfig config;
  config.OversampleH = config.OversampleV = 2;
  config.SizePixels = size * scale;
  ImFont* main = nullptr;
  if (file_opens(main_font)) main = atlas->AddFontFromFileTTF(main_font, size * scale, &config, kMainRanges);
  if (!main) main = atlas->AddFontDefault(&config);
  ImFontConfig merge = config;
  merge.MergeMode = true;
  if (file_opens(japanese_font))
    atlas->AddFontFromFileTTF(japanese_font, size * scale, &merge, atlas->GetGlyphRangesJapanese());
  ImFontConfig snapped = merge;
  snapped.PixelSnapH = true;
  if (file_opens(symbol_font)) atlas->AddFontFromFileTTF(symbol_font, size * scale, &snapped, kSymbolRanges);
  // The monochrome emoji lie above U+FFFF, which the packaged atlas's 16-bit
  // code points cannot hold; the path is accepted and left unused.
  (void)emoji_font;

  const int px = int(std::lround(size));
  if (px != emoji_rendered_size()) emoji_render_all(px);
  std::vector<EmojiGlyph>& glyphs = emoji_glyphs();
  for (EmojiGlyph& e : glyphs) {
    e.custom_rect = -1;
    if (e.ready && main)
      e.custom_rect = atlas->AddCustomRectFontGlyph(main, ImWchar(e.code_point), e.width, e.height, float(e.width + 1),
                                                    ImVec2(0, (size - e.height) / 2));
  }
  atlas->Build();
  unsigned char* tex = nullptr;
  int tw = 0, th = 0;
  atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
  for (const EmojiGlyph& e : glyphs) {
    if (e.custom_rect < 0 || !tex) continue;
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(e.custom_rect);
    for (int y = 0; y < r->Height && y < e.height; ++y)
      for (int x = 0; x < r->Width && x < e.width; ++x)
        for (int k = 0; k < 4; ++k)
          tex[((size_t(r->Y) + y) * tw + r->X + x) * 4 + k] = e.pixels[(size_t(y) * e.width + x) * 4 + k];
  }
  io.FontGlobalScale = 1.0f / scale;
  emoji_clear_rebuild_request();
  if (!g_logged) {
    g_logged = true;
    platform::launcher_ui_log.err("color emoji backend: %s; flags: %s\n", emoji_backend_name(),
                                  flag_sheet_loaded() ? "bundled sheet" : "provider");
  }
  if (recreate_texture) draw_backend_recreate_font_texture();
  apply_launcher_style(theme, ImGui::GetStyle());
}
