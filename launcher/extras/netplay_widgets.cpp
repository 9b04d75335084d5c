#include "launcher/extras/netplay_widgets.h"

#include <cstdarg>
#include <cstdio>

#include "launcher/shell/model.h"

void text_in_colour(const LauncherTheme& theme, int slot, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme, slot));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

void wrapped_in_colour(const LauncherTheme& theme, int slot, float wrap_width, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme, slot));
  ImGui::PushTextWrapPos(wrap_width > 0 ? ImGui::GetCursorPosX() + wrap_width : 0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

bool draw_choice_card(const LauncherTheme& theme, const char* id, const char* title, const char* description,
                      float width, bool emphasised, bool enabled) {
  ImGui::PushID(id);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 size(width, 150);
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::InvisibleButton("##card", size);
  const bool hot = enabled && (ImGui::IsItemHovered() || ImGui::IsItemActive());
  if (!enabled) ImGui::EndDisabled();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float alpha = enabled ? 1.0f : 0.5f;
  auto colour = [&](int slot) {
    ImVec4 c = theme_color(theme, slot);
    c.w *= alpha;
    return ImGui::GetColorU32(c);
  };
  const ImVec2 q(p.x + size.x, p.y + size.y);
  draw->AddRectFilled(p, q, colour(hot ? 3 : 2), 10);
  if (hot)
    draw->AddRect(p, q, colour(emphasised ? 7 : 15), 10, 0, 2);
  else
    draw->AddRect(p, q, colour(6), 10, 0, 1);
  draw->AddText(ImVec2(p.x + 20, p.y + 18), colour(emphasised ? 10 : 11), title);
  draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p.x + 20, p.y + 50), colour(12), description, nullptr,
                width - 48);
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 164));
  ImGui::PopID();
  return clicked && enabled;
}

void draw_readonly_text_box(const char* id, char* text, size_t size, const LauncherTheme& theme) {
  ImVec4 frame = theme_color(theme, 4);
  frame.x *= 0.65f;
  frame.y *= 0.65f;
  frame.z *= 0.65f;
  ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme, 12));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
  ImGui::InputText(id, text, size, ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor(4);
}

void draw_netplay_display_combo(LauncherModel* model) {
  if (!model || !model->netplay_display_names || model->netplay_display_count < 2) return;
  int& chosen = model->settings.netplay_display_index;
  const int count = model->netplay_display_count;
  if (chosen < 0 || chosen >= count) chosen = 0;
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo("Your display##netplay_view", model->netplay_display_names[chosen])) {
    for (int i = 0; i < count; ++i)
      if (ImGui::Selectable(model->netplay_display_names[i], i == chosen)) chosen = i;
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Only changes your view. Other players can use a different size.");
  ImGui::Spacing();
}
