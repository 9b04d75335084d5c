#include "launcher/extras/mod_option_draw_widgets.h"
#include "launcher/shell/imgui_compat.h"
#include "launcher/shell/text_buffer.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>


void mod_draw_option_label(const char* label) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label ? label : "");
  ImGui::SameLine();
}

bool mod_draw_number_option(const TovrekLauncherCModOption& option, char (&buffer)[128], bool) {
  mod_draw_option_label(option.label);
  int64_t value = std::strtoll(option.value, nullptr, 10);
  const int64_t step = option.step > 0 ? option.step : 1;
  ImGui::SetNextItemWidth(150);
  if (!ImGui::InputScalar("##number", ImGuiDataType_S64, &value, &step, &step, "%" PRId64,
                          ImGuiInputTextFlags_EnterReturnsTrue))
    return false;
  if (value < option.min) value = option.min;
  if (value > option.max) value = option.max;
  launcher_text::format(buffer, "%" PRId64, value);
  return true;
}

bool mod_draw_key_binding_option(const TovrekLauncherCModOption& option, char (&buffer)[128]) {
  mod_draw_option_label(option.label);
  ImGui::SetNextItemWidth(150);
  return ImGui::InputText("##binding", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue);
}
