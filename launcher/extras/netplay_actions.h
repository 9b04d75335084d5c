// The netplay pages' actions that draw nothing: connecting to the lobby
// server, turning the provider's error codes into messages, hosting, joining,
// automatch, reports, the PLAY gate with its delay formulas, the match start
// and the hand-over of a settled match to the game.
#pragma once

#include <cstdint>

#include "launcher/shell/netplay_provider.h"

struct LauncherModel;
struct LobbySnapshot;

void netplay_connect_lobby_server(LauncherModel* model);
void netplay_show_server_error(LauncherModel* model, const LauncherNetplayProvider* provider);
// The text of a relay or connection code, or null for other codes.
const char* netplay_error_text(const char* code, bool guest_connected);

// The reason the host's PLAY is disabled, or null when the room can start.
const char* lobby_play_gate(const LobbySnapshot& snapshot);
// The input delay the host sets from the highest peer latency.
int lobby_auto_input_delay(int highest_latency_ms, bool rollback);
// The prediction window for an input delay.
int lobby_auto_rollback_window(int input_delay);
// The host pressed PLAY: settle delay and window, then ask for the start.
void lobby_start_match(LauncherModel* model);
// Leaves the room and goes back to the lobby list.
void lobby_leave(LauncherModel* model);

// Takes a settled match from the provider and ends the launcher with PLAY.
void netplay_launch_match(LauncherModel* model);

void open_host_lobby_modal(LauncherModel* model);
// Digits only, 1..65535.
bool host_port_text_valid(const char* text);
// Whether "Create Lobby" is enabled.
bool host_lobby_can_create(const LauncherModel* model);
// Creates the room (the dialog's "Create Lobby"); the outcome is in the state.
void host_lobby_create(LauncherModel* model);
void netplay_join_lobby(LauncherModel* model);
// Remembers the room just joined: a "lan:" address is a direct room at the
// address after the prefix; a maximum of 1 or less means the game's own.
void netplay_note_joined(LauncherModel* model, const char* address, int max_players);

void netplay_join_automatch(LauncherModel* model, const char* queue_id);

struct ReportReason {
  const char* code;
  const char* label;
};
constexpr int kReportReasonCount = 7;
extern const ReportReason kReportReasons[kReportReasonCount];
// Sends the report of the dialog; true when the provider took it.
bool netplay_send_report(LauncherModel* model);

// Saves the name typed in the "Player Name" dialog; true when the dialog may
// close.
bool netplay_save_player_name(LauncherModel* model);
