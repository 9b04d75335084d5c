#include "launcher/settings/option_widgets.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "launcher/shell/frame_loop.h"
#include "launcher/shell/text_buffer.h"

namespace {

struct NumberEdit {
  int64_t value = 0;
  std::string seed;
  bool seeded = false;
};

// Keyed by the field's ImGui ID; an entry lives for the process and is
// reseeded when the option's text changes under it.
std::unordered_map<ImGuiID, NumberEdit>& number_edits() {
  static std::unordered_map<ImGuiID, NumberEdit> table;
  return table;
}

template <typename... Args>
void write_out(char (&out)[kOptionTextCapacity], const char* pattern, Args... args) {
  launcher_text::format(out, pattern, args...);
}

// The ID `label` has in the current scope, computed without GetID: in this
// ImGui, GetID marks the ID alive, and taking the field's ID that way before
// the field is drawn trips the edit check of a field being typed into.
ImGuiID scoped_id(const char* label) { return ImHashStr(label, 0, ImGui::GetCurrentWindow()->IDStack.back()); }

// Keys pressed in another window must not land in a binding.
bool window_has_focus() {
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetKeyboardFocus() == nullptr) return false;
  return ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows | ImGuiFocusedFlags_AnyWindow);
}

// The frame at which the armed widget was last drawn.
int g_armed_frame = 0;

}  // namespace

void cancel_option_binding_capture() {
  shortcut_capture() = ShortcutCapture{};
  g_armed_frame = 0;
}

void draw_option_label(const char* label) {
  const float x0 = ImGui::GetCursorPosX();
  const float avail = ImGui::GetContentRegionAvail().x;
  const float width = ImGui::CalcTextSize(label).x;
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(label);
  ImGui::PopTextWrapPos();
  if (avail >= 490.0f && width <= 240.0f) ImGui::SameLine(x0 + 260.0f);
  ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x, 1.0f, 230.0f));
}

bool draw_audio_buffer_slider(const char* id, int* milliseconds) {
  const int v = *milliseconds;
  int position = audio_buffer_position(v);
  const std::string shown = audio_buffer_text(v);
  bool changed = false;
  ImGui::PushID(id);
  if (ImGui::SliderInt(id, &position, 0, 32, shown.c_str(), ImGuiSliderFlags_NoInput | ImGuiSliderFlags_AlwaysClamp)) {
    *milliseconds = audio_buffer_ms(position);
    changed = true;
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip(
        "20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. Below 70 ms: "
        "Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. This is not measured speaker latency.");
  if (ImGui::SmallButton("Reset to Defaults")) {
    *milliseconds = kAudioBufferDefaultMs;
    changed = true;
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Reset Audio Buffer to 70 ms. Applies at the next game start; other settings are unchanged.");
  ImGui::PopID();
  return changed;
}

bool draw_number_option(const OptionView& option, char (&out)[kOptionTextCapacity], bool allow_audio_buffer) {
  draw_option_label(option.label.c_str());
  const int64_t clamped =
      clamp_option_number(parse_option_number(option.value, option.minimum), option.minimum, option.maximum);
  if (allow_audio_buffer && is_audio_buffer_option(option)) {
    int ms = static_cast<int>(clamped);
    if (!draw_audio_buffer_slider("##audio_buffer", &ms)) return false;
    write_out(out, "%d", ms);
    return true;
  }
  NumberEdit& edit = number_edits()[scoped_id("##integer")];
  if (!edit.seeded || edit.seed != option.value) {
    edit.value = clamped;
    edit.seed = option.value;
    edit.seeded = true;
  }
  const int64_t step = option.step < 1 ? 1 : option.step;
  const int64_t before = edit.value;
  switch (number_control_for(option)) {
    case NumberControl::IntegerSlider:
      ImGui::SliderScalar("##integer", ImGuiDataType_S64, &edit.value, &option.minimum, &option.maximum, "%lld");
      break;
    case NumberControl::ScaledSlider: {
      const double scale = static_cast<double>(option.display_scale);
      double shown = static_cast<double>(edit.value) / scale;
      const double lo = static_cast<double>(option.minimum) / scale, hi = static_cast<double>(option.maximum) / scale;
      char format[16];
      std::snprintf(format, sizeof format, "%%.%df", scaled_decimals(option.display_scale));
      if (ImGui::SliderScalar("##integer", ImGuiDataType_Double, &shown, &lo, &hi, format,
                              ImGuiSliderFlags_AlwaysClamp))
        edit.value = scaled_to_number(shown, option.display_scale);
      break;
    }
    case NumberControl::InputField:
      ImGui::InputScalar("##integer", ImGuiDataType_S64, &edit.value, &step, nullptr);
      break;
  }
  const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (edit.value != before && !ImGui::IsItemActive());
  if (!commit) return false;
  edit.value = commit_option_number(edit.value, option.minimum, option.maximum, step);
  write_out(out, "%lld", static_cast<long long>(edit.value));
  edit.seed = out;
  return true;
}

bool draw_key_binding_option(const OptionView& option, char (&out)[kOptionTextCapacity]) {
  ShortcutCapture& capture = shortcut_capture();
  const int frame = ImGui::GetFrameCount();
  if (capture.id != 0 && (frame - g_armed_frame > 1 || !window_has_focus())) cancel_option_binding_capture();
  const ImGuiID id = scoped_id("##binding");
  BindingSlots slots = split_binding_text(option.value);
  bool changed = false;
  if (capture.id == id) {
    g_armed_frame = frame;
    if (capture.text[0]) {
      slots.slot[std::clamp(capture.index, 0, 2)] = capture.text;
      cancel_option_binding_capture();
      changed = true;
    }
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(option.label.c_str());
  ImGui::SameLine(260.0f);
  for (int i = 0; i < 3; ++i) {
    ImGui::PushID(i);
    const bool pressing = capture.id == id && capture.index == i;
    const std::string text = pressing ? "Press..." : binding_token_label(slots.slot[i]);
    if (ImGui::Button(text.c_str(), ImVec2(120, 0))) {
      capture = ShortcutCapture{};
      capture.id = id;
      capture.index = i;
      capture.wheel = option.wheel_allowed;
      g_armed_frame = frame;
    }
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s\nClick to rebind; right-click to clear. Escape cancels.%s", text.c_str(),
                        option.wheel_allowed ? " Wheel input is allowed." : "");
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !pressing) {
        slots.slot[i] = "none";
        changed = true;
      }
    }
    ImGui::PopID();
    ImGui::SameLine();
  }
  if (ImGui::SmallButton("Reset")) {
    cancel_option_binding_capture();
    launcher_text::copy(out, option.default_value.c_str());
    return true;
  }
  if (!changed) return false;
  launcher_text::copy(out, join_binding_slots(slots).c_str());
  return true;
}
