// The netplay views as the launcher's main window finds them: views 3, 7
// and 8, each with the netplay dialogs that can open from it.
#include "launcher/extras/netplay_pages.h"
#include "launcher/shell/panels.h"

namespace {

void netplay_dialogs(LauncherModel* model, const LauncherTheme& theme) {
  draw_player_name_view(model, theme);
  draw_host_lobby_modal(model, theme);
  draw_automatch_modal(model, theme);
  draw_report_message_modal(model, theme);
}

void lobby_list_view(LauncherModel* model, const LauncherTheme& theme, float) {
  draw_lobby_list(model, theme);
  netplay_dialogs(model, theme);
}

void lobby_room_view(LauncherModel* model, const LauncherTheme& theme, float) {
  draw_lobby_view(model, theme);
  netplay_dialogs(model, theme);
}

void mode_choice_view(LauncherModel* model, const LauncherTheme& theme, float) {
  draw_netplay_mode_choice(model, theme);
  netplay_dialogs(model, theme);
}

}  // namespace

void register_netplay_pages() {
  launcher_register_view(kViewLobbies, lobby_list_view);
  launcher_register_view(kViewLobby, lobby_room_view);
  launcher_register_view(kViewNetplayMode, mode_choice_view);
}
