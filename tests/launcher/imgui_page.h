// Runs launcher pages in a Dear ImGui context without a window: each frame
// draws the page into one full-size window, records the text it showed, and
// can move, press and release the mouse over an item found by its ID.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

namespace launcher_test {

class ImGuiPage {
 public:
  explicit ImGuiPage(float width = 900, float height = 700) {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.IniFilename = nullptr;
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels;
    int w, h;
    io.Fonts->AddFontDefault();
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    // Logged text is handed over as clipboard text: a tooltip's window ends
    // the log when it closes, and what was logged up to there still arrives.
    io.ClipboardUserData = &log_;
    io.SetClipboardTextFn = [](void* user, const char* text) { *static_cast<std::string*>(user) += text; };
  }
  ~ImGuiPage() { ImGui::DestroyContext(ctx_); }
  ImGuiPage(const ImGuiPage&) = delete;
  ImGuiPage& operator=(const ImGuiPage&) = delete;

  // One frame with the mouse away from the page; returns the text it
  // showed, lines joined by '\n'.
  std::string frame(const std::function<void()>& draw) {
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    return frame_here(draw);
  }
  // One frame with the mouse where it is: a hovered item's tooltip shows,
  // and the text ends with it.
  std::string frame_here(const std::function<void()>& draw) {
    log_.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::LogToClipboard();
    draw();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
    last_hovered_ = ImGui::GetCurrentContext()->HoveredId;
    return log_;
  }

  // The ID seed of the child window whose own ID is `child` (the first one
  // whose name ends in "/child_XXXXXXXX"), or of the page window.
  static ImGuiID scope(const char* child = nullptr) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* w : g.Windows) {
      if (child == nullptr) {
        if (std::strcmp(w->Name, "page") == 0) return w->ID;
        continue;
      }
      const std::string name = w->Name;
      const std::string part = std::string("/") + child + "_";
      const size_t at = name.rfind(part);
      if (at != std::string::npos && name.size() == at + part.size() + 8) return w->ID;
    }
    return 0;
  }
  // The ID of an item under a chain of pushed labels.
  static ImGuiID id(ImGuiID seed, std::initializer_list<const char*> labels) {
    ImGuiID v = seed;
    for (const char* l : labels) v = ImHashStr(l, 0, v);
    return v;
  }
  static ImGuiID id_int(ImGuiID seed, int n) { return ImHashData(&n, sizeof n, seed); }

  // Sweeps the mouse until the item is hovered, then clicks it.
  bool click(const std::function<void()>& draw, ImGuiID item, int button = 0) {
    if (!hover(draw, item)) return false;
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDown[button] = true;
    frame_here(draw);
    io.MouseDown[button] = false;
    frame_here(draw);
    return true;
  }
  bool hover(const std::function<void()>& draw, ImGuiID item) {
    ImGuiIO& io = ImGui::GetIO();
    for (float y = 2; y < io.DisplaySize.y; y += 4)
      for (float x = 2; x < io.DisplaySize.x; x += 10) {
        io.MousePos = ImVec2(x, y);
        frame_here(draw);
        if (last_hovered_ == item) return true;
      }
    return false;
  }

 private:
  ImGuiContext* ctx_;
  std::string log_;
  ImGuiID last_hovered_ = 0;
};

// The labels appear in `text` in this order.
inline bool in_order(const std::string& text, std::initializer_list<const char*> labels) {
  size_t at = 0;
  for (const char* l : labels) {
    const size_t found = text.find(l, at);
    if (found == std::string::npos) return false;
    at = found + std::strlen(l);
  }
  return true;
}

}  // namespace launcher_test
