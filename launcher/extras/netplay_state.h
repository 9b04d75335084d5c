// What the netplay pages remember between frames: the player's netplay
// choices, the open dialogs, the text fields and the status line. One
// process-wide record beside the launcher model, which keeps the host's
// description (provider, media noun, launch settings) that the pages read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/shell/netplay_provider.h"

struct LauncherModel;

enum NetplayMode : int32_t { kNetplayModeLan = 1, kNetplayModeOnline = 2 };

struct NetplayPageState {
  char netplay_status[160];  // the netplay pages' one status line
  char player_name[64];
  char name_edit[64];
  char name_error[128];
  bool name_prompt_open, name_prompt_shown;
  char lobby_name_error[128];
  bool host_modal_open, network_settings_open, join_modal_open, moderation_open, report_open;
  char report_message_id[40];
  char report_sender[64];
  int32_t report_reason;
  char report_note[512];
  char report_error[160];
  int32_t netplay_mode;
  bool lobby_connect_requested;
  char lobby_server_url[256];
  char host_lobby_name[96];
  char host_password[64];
  char host_port[16];
  char host_address[64];
  char preferred_address[64];
  int32_t host_address_count;
  NetplayHostAddress host_addresses[8];
  bool host_lan_only;
  int32_t host_max_players;
  bool room_is_direct;
  char room_address[96];
  int32_t room_max_players;
  char join_password[64];
  bool join_direct_open, automatch_open, match_found_shown;
  char public_address[64];
  bool public_address_asked;
  char match_relay[200];
  int32_t input_delay, rollback_window;
  bool rollback;
  char lobby_chat_input[256], server_chat_input[256];
  int32_t lobby_chat_last_sequence, server_chat_last_sequence;
  bool lobby_chat_refocus, server_chat_refocus;
  bool lobby_settings_open, lobby_mods_open, manual_input_delay, manual_rollback_window;
  const char* content_netplay_message;  // why the content cannot be used for netplay

  // Once-per-process and per-dialog memories of the pages.
  bool network_settings_loaded;
  bool game_rom_prompt_dismissed;
  bool lobby_settings_synced;
  double swap_decline_until;  // ImGui clock, seconds
  double sign_in_check_started;
  double sign_in_wait_started;  // the sign-in page's wait for the browser; 0: not waiting
  char host_dialog_message[160];
  bool blocked_list_sent;
  char blocked_list_text[10496];
  char mod_files_key[2048];
  bool mod_files_prompt;
  // A pending match whose mods failed the check is tried again only after
  // this (steady clock, seconds); the wait doubles up to half a minute.
  double mod_check_retry_at;
  double mod_check_backoff;
};

NetplayPageState& netplay_pages();
// Back to the state at launcher start (rollback on, nothing open).
void netplay_pages_reset();

// The provider when netplay is on, else null.
LauncherNetplayProvider* netplay_provider_of(const LauncherModel* model);

// The name other players see: the signed-in account's name when the
// provider reports one, else the player's own name. Never null.
const char* netplay_local_player_name(const LauncherModel* model);

// The host's word for the game file ("ROM" when it gives none).
const char* netplay_media_noun(const LauncherModel* model);

// Copies at most size - 1 bytes of text (null = empty) and terminates.
void copy_text(char* out, size_t size, const char* text);
template <size_t N>
void copy_text(char (&out)[N], const char* text) {
  copy_text(out, N, text);
}
// True when text (null = empty) begins with prefix.
bool text_begins(const char* text, const char* prefix);
