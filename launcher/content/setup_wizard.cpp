#include "launcher/content/setup_wizard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/content/ascii_text.h"
#include "launcher/content/file_browser.h"
#include "launcher/content/file_pickers.h"
#include "launcher/content/game_panel.h"
#include "launcher/shell/content_hooks.h"
#include "launcher/shell/imgui_compat.h"
#include "launcher/shell/jobs.h"
#include "launcher/shell/readiness.h"
#include "launcher/shell/widgets.h"

namespace {

const char* noun_of(const LauncherModel* m) { return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM"; }
const char* title_of(const LauncherModel* m) { return m->title && m->title[0] ? m->title : "This game"; }

void wrapped(const LauncherTheme& t, int slot, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t, slot));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

bool inline_browser_open() {
  const BuiltinBrowserState& b = builtin_browser();
  return b.open && b.inline_in_setup;
}

// Two wrapped lines of the current width.
bool fits_two_lines(const std::string& text, float width) {
  return ImGui::CalcTextSize(text.c_str(), nullptr, false, width).y <= 2 * ImGui::GetTextLineHeight() + 1;
}

void ok_or_needed(const LauncherTheme& t, bool ok) {
  ImGui::TextColored(theme_color(t, ok ? 13 : 14), "%s", ui_text(ok ? "OK" : "Needed"));
  ImGui::SameLine();
}

void path_text(const LauncherTheme& t, const char* path, float width, const char* empty) {
  if (path && path[0]) {
    char fitted[220];
    fit_text_left_ellipsis(path, width, fitted, sizeof fitted);
    ImGui::TextColored(theme_color(t, 11), "%s", fitted);
  } else {
    ImGui::TextColored(theme_color(t, 12), "%s", ui_text(empty));
  }
}

void request_bios_picker(LauncherModel* m, const char* title) {
  std::vector<std::string> patterns;
  for (int i = 0; m->bios_patterns && i < m->bios_pattern_count; ++i)
    patterns.push_back(m->bios_patterns[i] ? m->bios_patterns[i] : "");
  FilePickerRequest r = build_bios_request(title, patterns, m->bios_filter_label, m->settings.bios_path, true);
  r.on_done = [m](const char* path) {
    if (path && launcher_content_hooks().select_bios_file) launcher_content_hooks().select_bios_file(m, path);
  };
  run_file_picker(std::move(r), m->game_path);
}

void content_page(LauncherModel* m, const LauncherTheme& t) {
  const int family = setup_console_family(m->platform_label);
  const bool system = m->offers_system_panel;
  char text[512];
  if (lm_bios_needs_prepare(m) && lm_has_bios_prepare(m)) {
    wrapped(t, 7, lm_bios_prepare_title(m));
    wrapped(t, 12, lm_bios_prepare_help(m));
  } else if (lm_generate_available(m)) {
    std::snprintf(text, sizeof text, system ? "Confirm BIOS and %s" : "Confirm %s", noun_of(m));
    wrapped(t, 7, text);
    std::snprintf(text, sizeof text,
                  system ? "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                           "previous picks were cleared from settings."
                         : "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick "
                           "was cleared from settings.",
                  noun_of(m));
    wrapped(t, 12, text);
  } else {
    wrapped(t, 7, ui_text("Setup required"));
    if (family == 1)
      std::snprintf(text, sizeof text, "%s needs a %s to launch. You must legally own the dumps.", title_of(m),
                    noun_of(m));
    else if (family == 2 && system)
      std::snprintf(text, sizeof text,
                    "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below "
                    "(you must legally own these dumps).",
                    title_of(m), noun_of(m));
    else if (system && family != 3)
      std::snprintf(text, sizeof text,
                    "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                    "legally own these dumps).",
                    title_of(m), noun_of(m));
    else
      std::snprintf(text, sizeof text, "%s needs a playable %s before you can launch.", title_of(m), noun_of(m));
    wrapped(t, 12, text);
  }
  ImGui::Dummy(ImVec2(0, 10));
  if (system) {
    const char* heading = family == 2 ? "1. GBA BIOS (required)" : family == 1 ? "1. PlayStation BIOS (optional)" : "1. BIOS";
    const char* picker = family == 2   ? "Select GBA BIOS (gba_bios.bin)"
                         : family == 1 ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                       : "Select BIOS file";
    ImGui::TextColored(theme_color(t, 7), "%s", ui_text(heading));
    ok_or_needed(t, m->bios_usable);
    path_text(t, m->settings.bios_path, 300, family == 1 ? "OpenBIOS" : "(none selected)");
    ImGui::SameLine();
    if (ImGui::Button(ui_text("Browse BIOS##setup"), ImVec2(120, 32))) request_bios_picker(m, picker);
    ImGui::Dummy(ImVec2(0, 10));
  }
  std::snprintf(text, sizeof text, "%s. %s image", system ? "2" : "1", noun_of(m));
  ImGui::TextColored(theme_color(t, 7), "%s", text);
  const bool content_ok = m->game_selected && std::strcmp(m->game_size_text, "--") != 0 &&
                          !(m->profile && m->profile->uses_discs && (m->disc_check_state == 0 || m->disc_check_state == 3));
  ok_or_needed(t, content_ok);
  path_text(t, m->game_path, 360, "(none selected)");
  ImGui::SameLine();
  if (ImGui::Button(ui_text("Browse##setup_content"), ImVec2(120, 32))) {
    std::vector<const char*> patterns;
    for (int i = 0; m->rom_patterns && i < m->rom_pattern_count; ++i) patterns.push_back(m->rom_patterns[i]);
    char title[64];
    std::snprintf(title, sizeof title, "Select %s", noun_of(m));
    request_rom_picker(m, title, patterns.data(), int(patterns.size()), m->rom_filter_label, true);
  }
  if (m->job_status[0]) {
    ImGui::Dummy(ImVec2(0, 8));
    wrapped(t, 13, m->job_status);
  }
  if (m->job_message[0]) {
    ImGui::Dummy(ImVec2(0, 6));
    wrapped(t, 14, m->job_message);
  }
  ImGui::Dummy(ImVec2(0, 14));
  if (m->offers_toolchain && ImGui::Button(ui_text("Back"), ImVec2(100, 34))) {
    m->setup_step = 0;
    m->toolchain_update_skipped = false;
    m->job_message[0] = m->job_status[0] = '\0';
  }
  if (m->offers_toolchain) ImGui::SameLine();
  if (m->requires_prepared_disc) {
    if (lm_setup_ready(m) && m->exit_action != kExitRelaunch) lm_finish_setup(m);
  } else {
    const bool ready = lm_setup_ready(m);
    ImGui::BeginDisabled(!ready);
    if (ImGui::Button(ui_text("Continue to launcher"), ImVec2(220, 34)) && ready) lm_finish_setup(m);
    ImGui::EndDisabled();
    if (!ready && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      std::snprintf(text, sizeof text, m->job_busy ? "Wait for the current job to finish" : "Select a %s first",
                    noun_of(m));
      ImGui::SetTooltip("%s", text);
    }
  }
  ImGui::SameLine();
  if (ImGui::Button(ui_text("Quit"), ImVec2(100, 34))) m->exit_action = kExitClose;
}

void toolchain_page(LauncherModel* m, const LauncherTheme& t) {
  const bool update = m->toolchain_ready && m->toolchain_update_available && !m->toolchain_update_skipped;
  wrapped(t, 7, ui_text(update ? "Toolchain update" : "Build tools"));
  wrapped(t, 12, ui_text("This title builds its game on this machine. Install the portable cmake/clang pack, or "
                         "provide a matching zip for offline setup."));
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::Checkbox(ui_text(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
                  &m->toolchain_auto_download);
  if (!m->toolchain_auto_download) {
    ok_or_needed(t, m->toolchain_zip_path[0] != '\0');
    path_text(t, m->toolchain_zip_path, 320, "(none selected)");
  }
  ImGui::Dummy(ImVec2(0, 14));
  const bool done = lm_toolchain_step_done(m);
  ImGui::BeginDisabled(!done);
  if (ImGui::Button(ui_text(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140, 34)) && done)
    lm_start_toolchain_job(m);
  ImGui::EndDisabled();
  if (!done && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", ui_text("Enable automatic download or select a toolchain zip"));
  if (update) {
    ImGui::SameLine();
    if (ImGui::Button(ui_text("Skip for now##tc_skip"), ImVec2(140, 34))) lm_skip_toolchain_update(m);
  }
  ImGui::SameLine();
  if (ImGui::Button(ui_text("Quit"), ImVec2(100, 34))) m->exit_action = kExitClose;
}

}  // namespace

int setup_console_family(const char* label) {
  const std::string l = label ? label : "";
  if (ascii_icontains(l, "PLAYSTATION") || ascii_icontains(l, "PSX") || ascii_icontains(l, "PS1")) return 1;
  if (ascii_icontains(l, "GAME BOY ADVANCE") || ascii_icontains(l, "GBA")) return 2;
  if (ascii_icontains(l, "SUPER NINTENDO") || ascii_icontains(l, "SNES")) return 3;
  return 0;
}

std::string fit_status_lines(const std::string& status, bool (*fits)(const std::string&, float), float width) {
  if (fits(status, width)) return status;
  size_t lo = 0, hi = std::min<size_t>(status.size(), 259);
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    const size_t cut = utf8_prefix_length(status.data(), status.size(), mid);
    if (fits(status.substr(0, cut) + "\xE2\x80\xA6", width)) lo = mid;
    else hi = mid - 1;
  }
  return status.substr(0, utf8_prefix_length(status.data(), status.size(), lo)) + "\xE2\x80\xA6";
}

void draw_setup_progress(LauncherModel* m, const LauncherTheme& t) {
  const char* name = "Setup progress";
  if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480, 0));
  if (!ImGui::BeginPopupModal(name, nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                  ImGuiWindowFlags_AlwaysAutoResize))
    return;
  wrapped(t, 7, m->job_title[0] ? m->job_title : m->prepare_action_label && m->prepare_action_label[0] ? m->prepare_action_label : "Setup");
  char text[512];
  std::snprintf(text, sizeof text, "Please wait \xE2\x80\x94 %s is working. Do not close this window.", title_of(m));
  wrapped(t, 12, text);
  ImGui::Dummy(ImVec2(0, 14));
  const std::string status = m->job_status[0] ? m->job_status : "Working\xE2\x80\xA6";
  const float width = ImGui::GetContentRegionAvail().x;
  const bool warning = m->job_status[0] && (std::strncmp(m->job_status, "WARNING", 7) == 0 ||
                                            std::strstr(m->job_status, "Do not close") != nullptr);
  const std::string shown = fit_status_lines(status, fits_two_lines, width);
  const int slot = (warning && shown == status) || status.find("DO NOT") != std::string::npos ? 14 : 7;
  const float top = ImGui::GetCursorPosY();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextColored(theme_color(t, slot), "%s", shown.c_str());
  ImGui::PopTextWrapPos();
  ImGui::SetCursorPosY(top + 2 * ImGui::GetTextLineHeight() + 1);
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::ProgressBar(m->job_fraction >= 0 ? m->job_fraction : m->job_spinner, ImVec2(-1, 14), "");
  if (m->job_message[0]) {
    ImGui::Dummy(ImVec2(0, 8));
    wrapped(t, 14, m->job_message);
  }
  if (inline_browser_open()) draw_builtin_file_browser(t, false);
  if (!m->job_busy) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& t) {
  if (!((m->has_disc_services && m->setup_open) || m->job_busy)) return;
  lm_poll_job(m);
  if (m->job_busy) {
    draw_setup_progress(m, t);
    return;
  }
  if (!m->setup_open) return;
  const char* name = "First-run setup";
  if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, vp->WorkSize.y * 0.92f));
  ImGui::SetNextWindowSize(ImVec2(inline_browser_open() ? 720.0f : 640.0f, 0));
  if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    if (inline_browser_open()) draw_builtin_file_browser(t, false);
    else if (m->offers_toolchain && m->setup_step == 0) toolchain_page(m, t);
    else content_page(m, t);
    if (!m->setup_open || m->job_busy) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}
