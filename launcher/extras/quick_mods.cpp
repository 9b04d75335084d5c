// The dashboard's "Quick Mods" cell: the features pinned for it, each with
// a switch.
#include <algorithm>
#include <vector>

#include "launcher/extras/mod_listing.h"
#include "launcher/extras/mod_page_widgets.h"
#include "launcher/extras/mod_pages.h"
#include "launcher/shell/imgui_compat.h"
#include "launcher/shell/model.h"
#include "launcher/shell/readiness.h"

void draw_quick_mods(LauncherModel* model) {
  draw_section_header(ui_text("Quick Mods"));
  if (!model || !model->mod_provider) return;
  const TovrekLauncherCModProvider* s = model->mod_provider;
  if (!s->feature_count || !s->get_feature || !s->set_feature_enabled) return;
  std::vector<ModFeatureRow> rows;
  const int n = s->feature_count(s->context);
  for (int i = 0; i < n; ++i) {
    ModFeatureRow row{};
    row.index = i;
    if (s->get_feature(s->context, i, &row.feature) && row.feature.quick_mods && mod_feature_listed(s, &row.feature))
      rows.push_back(row);
  }
  std::stable_sort(rows.begin(), rows.end(), mod_row_less);
  ImGui::BeginDisabled(!lm_content_ready(model));
  if (ImGui::BeginChild("##quick_mod_list", ImVec2(0, 0), false)) {
    for (const ModFeatureRow& row : rows) {
      const TovrekLauncherCModFeature& f = row.feature;
      ImGui::PushID(f.package_id);
      ImGui::PushID(f.feature_id);
      bool enabled = f.enabled != 0;
      bool toggled = ImGui::Checkbox("##enabled", &enabled);
      bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
      ImGui::SameLine();
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(f.name);
      ImGui::PopTextWrapPos();
      hovered = hovered || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
      if (!toggled && ImGui::IsItemClicked()) {
        enabled = !enabled;
        toggled = true;
      }
      if (toggled) mod_feature_set_enabled(model, f, enabled);
      if (hovered) {
        if (f.needs_attention)
          ImGui::SetTooltip("%s", f.status);
        else if (model->mod_message[0])
          ImGui::SetTooltip("%s", model->mod_message);
      }
      ImGui::PopID();
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  ImGui::EndDisabled();
}
