// The "Installed packages" page: the package list with its search, the
// selected package's details, install, remove and version rollback, and in
// package mode the package switch and package-level options.
#include <string>
#include <vector>

#include "launcher/extras/mod_listing.h"
#include "launcher/extras/mod_option_rows.h"
#include "launcher/extras/mod_page_widgets.h"
#include "launcher/extras/mod_pages.h"
#include "launcher/extras/mod_service_slots.h"
#include "launcher/shell/imgui_compat.h"
#include "launcher/shell/model.h"
#include "launcher/shell/text_buffer.h"
#include "launcher/shell/theme.h"

namespace {

constexpr const char* kDefaultExtension = ".rireda";
constexpr const char* kDefaultDescription = "Corvane mod package (.rireda)";

void package_list(LauncherModel* model, const TovrekLauncherCModProvider* s, bool feature_mode,
                  const LauncherTheme& theme) {
  ModPageState& page = mod_page_state();
  const int n = s->package_count(s->context);
  if (n < 1) {
    mod_colored_text(theme, 12, ui_text("No matching packages."));
    return;
  }
  int first_listed = -1;
  bool selection_seen = false;
  bool any_row = false;
  const float width = ImGui::GetContentRegionAvail().x;
  for (int i = 0; i < n; ++i) {
    TovrekLauncherCModPackage p{};
    if (!s->get_package(s->context, i, &p) || !mod_package_listed(s, p.id)) continue;
    if (first_listed < 0) first_listed = i;
    if (i == page.package_index) selection_seen = true;
    if (!mod_search_match(page.search_text, p)) continue;
    any_row = true;
    ImGui::PushID(i);
    char text[320];
    if (feature_mode)
      launcher_text::format(text, "%s\n%s", p.name, p.version);
    else
      launcher_text::format(text, "%s\n%s  %s", p.name, p.version, p.enabled ? "[enabled]" : "[disabled]");
    if (ImGui::Selectable(text, i == page.package_index, 0, ImVec2(width, 52))) page.package_index = i;
    if (p.needs_attention) mod_colored_text(theme, 14, p.status);
    ImGui::PopID();
  }
  if (!any_row) mod_colored_text(theme, 12, ui_text("No matching packages."));
  if (!selection_seen && first_listed >= 0) page.package_index = first_listed;
}

void remove_modal(LauncherModel* model, const TovrekLauncherCModProvider* s, const TovrekLauncherCModPackage& p) {
  if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::Text("Remove %s %s from this installation?", p.name, p.version);
  if (ImGui::Button(ui_text("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  if (ImGui::Button("Remove", ImVec2(110, 0))) {
    mod_pages_changed();
    if (s->remove_package && s->remove_package(s->context, p.id, p.version)) {
      if (mod_page_state().package_index > 0) --mod_page_state().package_index;
    } else {
      lm_take_mod_error(model);
    }
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Draws the combo (after the line's earlier control, if any); true when drawn.
bool version_combo(LauncherModel* model, const TovrekLauncherCModProvider* s, const TovrekLauncherCModPackage& p,
                   bool same_line) {
  if (!s->package_version_count || !s->get_package_version || !s->select_package_version) return false;
  const int m = s->package_version_count(s->context, p.id);
  if (m <= 1) return false;
  if (same_line) ImGui::SameLine();
  ImGui::SetNextItemWidth(170);
  if (ImGui::BeginCombo("##mod_version", p.version)) {
    for (int j = 0; j < m; ++j) {
      TovrekLauncherCModVersion v{};
      if (!s->get_package_version(s->context, p.id, j, &v)) continue;
      ImGui::PushID(j);
      if (ImGui::Selectable(v.version, v.selected != 0)) {
        mod_pages_changed();
        if (!s->select_package_version(s->context, p.id, v.version)) lm_take_mod_error(model);
      }
      if (v.selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select an installed version (rollback)");
  return true;
}

void package_options(LauncherModel* model, const TovrekLauncherCModProvider* s, const TovrekLauncherCModPackage& p,
                     const LauncherTheme& theme) {
  const char* search = mod_page_state().search_text;
  std::string group;
  for (int j = 0; j < int(p.option_count); ++j) {
    TovrekLauncherCModOption o{};
    if (!s->get_package_option || !s->get_package_option(s->context, p.id, j, &o)) continue;
    if (search[0]) {
      TovrekLauncherCModPackage copy = p;
      launcher_text::copy(copy.name, o.label);
      const std::string description = std::string(o.description) + " " + o.group;
      launcher_text::copy(copy.description, description.c_str());
      if (!mod_search_match(search, copy)) continue;
    }
    if (group != o.group) {
      group = o.group;
      ImGui::Spacing();
      mod_colored_text(theme, 7, group.empty() ? ui_text("General") : group.c_str());
      ImGui::Separator();
    }
    draw_mod_package_option(model, p.id, o);
  }
}

void package_detail(LauncherModel* model, const TovrekLauncherCModProvider* s, bool feature_mode,
                    const LauncherTheme& theme) {
  TovrekLauncherCModPackage p{};
  if (!s->get_package(s->context, mod_page_state().package_index, &p) || !mod_package_listed(s, p.id)) {
    mod_colored_text(theme, 12, ui_text("Install or select a package to configure it."));
    return;
  }
  mod_colored_text(theme, 10, p.name);
  ImGui::SameLine();
  mod_colored_text(theme, 12, p.version);
  if (p.author[0]) draw_mod_author_line(p.author, p.author_links, int(p.author_link_count), theme);
  if (p.description[0]) ImGui::TextWrapped("%s", p.description);
  if (p.source_url[0]) {
    mod_colored_text(theme, 12, ui_text("Source: "));
    ImGui::SameLine(0, 0);
    draw_mod_link(p.source_label[0] ? p.source_label : ui_text("Project page"), p.source_url, theme);
  }
  if (p.license[0]) {
    char text[96];
    launcher_text::format(text, "License: %s", p.license);
    mod_colored_text(theme, 12, text);
  }
  ImGui::Spacing();
  bool on_line = false;
  if (!feature_mode) {
    on_line = true;
    bool enabled = p.enabled != 0;
    if (ImGui::Checkbox("Enabled", &enabled)) {
      if (!s->set_package_enabled || !s->set_package_enabled(s->context, p.id, enabled ? 1 : 0))
        lm_take_mod_error(model);
      mod_after_change_bios_check(model);
    }
  }
  on_line = version_combo(model, s, p, on_line) || on_line;
  if (p.removable) {
    if (on_line) ImGui::SameLine();
    if (ImGui::Button("Remove")) ImGui::OpenPopup("Remove mod package?");
    remove_modal(model, s, p);
  }
  ImGui::Separator();
  if (!feature_mode) package_options(model, s, p, theme);
}

}  // namespace

void mod_request_install(LauncherModel* model, bool translate_success) {
  if (!model || !model->mod_provider) return;
  const TovrekLauncherCModProvider* s = model->mod_provider;
  const std::string extension = launcher_text::empty(s->package_extension) ? kDefaultExtension : s->package_extension;
  const char* description = launcher_text::empty(s->package_type_name) ? kDefaultDescription : s->package_type_name;
  std::vector<std::string> patterns{("*" + extension).substr(0, 63)};
  mod_file_picker()(model, ui_text("Install Mod Package"), patterns, description,
                    [model, s, translate_success](const char* path) {
                      if (path == nullptr) return;
                      mod_pages_changed();
                      if (s->install_package && s->install_package(s->context, path)) {
                        const char* done = "Package installed. Changes apply when you press PLAY.";
                        launcher_text::copy(model->mod_message, translate_success ? ui_text(done) : done);
                      } else {
                        lm_take_mod_error(model);
                      }
                    });
}

namespace {

void install_button(LauncherModel* model) {
  const TovrekLauncherCModProvider* s = model->mod_provider;
  const char* extension = launcher_text::empty(s->package_extension) ? kDefaultExtension : s->package_extension;
  char label[96];
  launcher_text::format(label, "%s %s", ui_text("Install"), extension);
  if (ImGui::Button(label)) mod_request_install(model, false);
}

}  // namespace

void draw_mod_packages(LauncherModel* model, const LauncherTheme& theme) {
  if (!model || model->job_busy || !model->mod_provider) return;
  const TovrekLauncherCModProvider* s = model->mod_provider;
  if (!s->package_count || !s->get_package) return;
  const bool feature_mode = mod_feature_mode(s);
  install_button(model);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  ModPageState& page = mod_page_state();
  ImGui::InputTextWithHint("##mod_search", "Search mods and options...", page.search_text, sizeof page.search_text);
  if (model->mod_message[0]) {
    ImGui::SameLine();
    mod_colored_text(theme, 14, model->mod_message);
  }
  ImGui::Spacing();
  if (ImGui::BeginChild("##mod_list", ImVec2(300, 0), true)) package_list(model, s, feature_mode, theme);
  ImGui::EndChild();
  ImGui::SameLine();
  if (ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true)) package_detail(model, s, feature_mode, theme);
  ImGui::EndChild();
}
