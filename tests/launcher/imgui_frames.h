// Dear ImGui frames without a window for page tests: a context with the
// default font, one full-screen window per frame, mouse input by position,
// and checks that every stack a page pushes is popped again.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <string>

#include "launcher/shell/theme.h"

namespace launcher_test {

class ImGuiFrames {
 public:
  explicit ImGuiFrames(ImVec2 size = ImVec2(1280, 800)) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = size;
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    theme = launcher_theme_for_code("gba");
  }
  ~ImGuiFrames() { ImGui::DestroyContext(context_); }

  // One frame with the page drawn inside a window filling the display.
  void frame(const std::function<void()>& page) {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    origin = ImGui::GetCursorScreenPos();
    const ImGuiContext& g = *GImGui;
    const int colours = g.ColorStack.Size, vars = g.StyleVarStack.Size, windows = g.CurrentWindowStack.Size;
    page();
    balanced = balanced && g.ColorStack.Size == colours && g.StyleVarStack.Size == vars &&
               g.CurrentWindowStack.Size == windows && g.CurrentWindow->IDStack.Size == 1;
    ImGui::End();
    ImGui::Render();
  }
  // One frame as frame() does, returning every text the page submitted
  // (labels, texts, buttons, its dialogs), one item per line. The log goes
  // to the clipboard because ending a dialog's window ends the log there.
  std::string text_of(const std::function<void()>& page) {
    static std::string collected;
    collected.clear();
    ImGuiIO& io = ImGui::GetIO();
    io.SetClipboardTextFn = [](void*, const char* text) { collected += text; };
    frame([&] {
      ImGui::LogToClipboard();
      page();
      ImGui::LogFinish();
    });
    return collected;
  }
  void frames(int n, const std::function<void()>& page) {
    for (int i = 0; i < n; ++i) frame(page);
  }
  // Presses and releases the left button at a point, one frame each.
  void click(ImVec2 at, const std::function<void()>& page) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame(page);
    io.MouseDown[0] = true;
    frame(page);
    io.MouseDown[0] = false;
    frame(page);
  }
  // A popup or window of that name that is showing.
  static bool showing(const char* name) {
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->Active && std::strstr(w->Name, name) != nullptr) return true;
    return false;
  }

  LauncherTheme theme{};
  ImVec2 origin{};
  bool balanced = true;

 private:
  ImGuiContext* context_;
};

}  // namespace launcher_test
