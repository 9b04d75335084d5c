// The netplay pages and the memory-card manager as the launcher's main window
// finds them: views 3, 7, 8 and 9, the two netplay footers, the netplay dialogs
// drawn every frame, and the card manager hosted by the frame loop.
#include <imgui.h>

#include "launcher/extras/card_manager.h"
#include "launcher/extras/netplay_main_dialogs.h"
#include "launcher/extras/netplay_pages.h"
#include "launcher/shell/panels.h"

namespace {

void lobby_list_view(LauncherModel* model, const LauncherTheme& theme, float) { draw_lobby_list(model, theme); }
void lobby_room_view(LauncherModel* model, const LauncherTheme& theme, float) { draw_lobby_view(model, theme); }
void sign_in_view(LauncherModel* model, const LauncherTheme& theme, float) {
  draw_sign_in_page(model, theme, ImGui::GetTime());
}
void mode_choice_view(LauncherModel* model, const LauncherTheme& theme, float) {
  draw_netplay_mode_choice(model, theme);
}

// The footer hands over its top-left corner as the cursor; its controls
// stand on the row below the footer's rule.
constexpr float kFooterRowOffset = 1.5f + 22.25f;

void lobby_room_footer(LauncherModel* model, const LauncherTheme& theme, float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  draw_lobby_header(model, theme, at.x, at.y + kFooterRowOffset, width);
}

void lobby_list_footer(LauncherModel* model, const LauncherTheme& theme, float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  draw_lobby_list_footer(model, theme, at.x, at.y + kFooterRowOffset, width);
}

void register_modal_once(LauncherModalDrawFn draw) {
  for (int i = 0; i < launcher_modal_count(); ++i)
    if (launcher_modal(i) == draw) return;
  launcher_register_modal(draw);
}

}  // namespace

void register_netplay_pages() {
  launcher_register_view(kViewLobbies, lobby_list_view);
  launcher_register_view(kViewLobby, lobby_room_view);
  launcher_register_view(kViewNetplayMode, mode_choice_view);
  launcher_register_view(kViewSignIn, sign_in_view);
  launcher_register_view(kFooterSlotLobby, lobby_room_footer);
  launcher_register_view(kFooterSlotLobbies, lobby_list_footer);
  // In the order the main window stacks them (the shell's table holds 8).
  register_modal_once(draw_player_name_view);
  register_modal_once(draw_network_settings_modal);
  register_modal_once(draw_host_lobby_modal);
  register_modal_once(draw_join_lobby_modal);
  register_modal_once(draw_join_direct_modal);
  register_modal_once(draw_automatch_modal);
  register_modal_once(draw_moderation_list_modal);
  register_modal_once(draw_report_message_modal);
  register_card_manager_pages();
}
