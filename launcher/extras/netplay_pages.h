// The netplay pages as the main window draws them: the lobby list (view 3),
// the lobby room (view 7) with the footer's action bar, the mode choice
// (view 8), and the dialogs drawn every frame. Each draws nothing without a
// netplay provider.
#pragma once

#include <cstdint>

#include "launcher/shell/netplay_provider.h"
#include "launcher/shell/theme.h"

struct LauncherModel;
struct ImGuiInputTextCallbackData;
struct LobbySnapshot;

// The four chat operations a page hands to the chat widget.
struct ChatSource {
  void* context;
  int (*send)(void* context, const char* text);
  int (*count)(void* context);
  int (*get)(void* context, int index, NetplayChatLine* line);
};

void draw_chat(LauncherModel* model, const LauncherTheme& theme, const ChatSource& source, const char* id,
               const char* title, const char* empty_text, const char* hint, const char* failure_text, char* input,
               int32_t* last_sequence, bool* refocus);
int chat_input_callback(ImGuiInputTextCallbackData* data);
void chat_input_rewrite(ImGuiInputTextCallbackData* data);
// Sends a typed line (blanks trimmed, emoji restored); true when taken.
bool chat_send(const ChatSource& source, char* input, const char* failure_text);

// Registers views 3, 7 and 8 with the main window (start-up glue, once).
void register_netplay_pages();

void draw_lobby_list(LauncherModel* model, const LauncherTheme& theme);
void draw_lobby_view(LauncherModel* model, const LauncherTheme& theme);
void draw_lobby_header(LauncherModel* model, const LauncherTheme& theme, float x, float y, float width);
// The lobby list's footer: back to the mode choice, refresh, automatch and
// "Host Lobby".
void draw_lobby_list_footer(LauncherModel* model, const LauncherTheme& theme, float x, float y, float width);
void open_lobby_game_picker(LauncherModel* model);
// Who takes the game file chosen from the lobby (the launcher's game panel).
using LobbyGameFileHandler = void (*)(LauncherModel* model, const char* path);
void set_lobby_game_file_handler(LobbyGameFileHandler handler);
void draw_lobby_mods_modal(LauncherModel* model, const LauncherTheme& theme, const LauncherNetplayProvider* provider,
                           bool is_room_host);
// A download from the host runs the host's code here: the dialog's buttons
// only ask (an entry index, or -1 for every missing mod); the download starts
// when the player confirms.
void lobby_mods_ask_download(int index);
int lobby_mods_download_asked();  // -2 none, -1 all, else the entry
void lobby_mods_confirm_download(LauncherModel* model, const LauncherNetplayProvider* provider);
void lobby_mods_cancel_download();
void draw_mod_files_needed_modal(LauncherModel* model, const LauncherTheme& theme,
                                 const LauncherNetplayProvider* provider, bool is_host);
// The key of a missing-file list and whether the prompt opens for it: a
// longer key than the last one opens it; an empty list closes it.
bool mod_files_prompt_update(const char* key);
void draw_room_address_box(LauncherModel* model, const LauncherTheme& theme, const LauncherNetplayProvider* provider);

struct LobbySeatTable {
  const NetplayLobbyMember* members;
  const uint8_t* taken;
  int32_t count;
  int32_t first_seat;
  bool spectator;
  const char* prefix;
};
void draw_lobby_member_rows(LauncherModel* model, const LauncherTheme& theme, const LauncherNetplayProvider* provider,
                            const LobbySeatTable& table, int row, const LobbySeatTable* tables, int table_count,
                            bool local_is_host, float font_size);
// What dropping the row of seat S on the row of seat T asks of the provider.
void lobby_member_drop(LauncherModel* model, const LauncherNetplayProvider* provider, const LobbySeatTable& target,
                       int target_row, int dropped_seat, const LobbySeatTable* tables, int table_count,
                       bool local_is_host);

void draw_netplay_mode_choice(LauncherModel* model, const LauncherTheme& theme);
void draw_player_name_view(LauncherModel* model, const LauncherTheme& theme);
void draw_host_lobby_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_automatch_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_player_menu(LauncherModel* model, const LauncherTheme& theme, const char* account_id,
                      const char* display_name, const char* message_id);
void draw_report_message_modal(LauncherModel* model, const LauncherTheme& theme);

// The online card's state and description on the mode choice.
struct OnlineCardState {
  bool enabled;
  const char* description;
};
OnlineCardState netplay_online_card(const LauncherModel* model, double now);
