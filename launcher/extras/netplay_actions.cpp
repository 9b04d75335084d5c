#include "launcher/extras/netplay_actions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/extras/lobby_snapshot.h"
#include "launcher/extras/netplay_addresses.h"
#include "launcher/extras/netplay_state.h"
#include "launcher/shell/content_accessors.h"
#include "launcher/shell/display_accessors.h"
#include "launcher/shell/model.h"
#include "launcher/shell/readiness.h"
#include "launcher/shell/seat_accessors.h"
#include "platform/log.h"

namespace {

struct ServerError {
  const char* code;
  const char* message;
};

// Codes whose message goes to the status line as it is.
constexpr ServerError kStatusErrors[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy tovrek-net-server main."},
    {"connect_timeout_ice",
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

constexpr const char* kNameRejected = "That name can't be used. Please pick another one.";
constexpr const char* kLobbyNameRejected = "That lobby name can't be used. Please rename the lobby.";

void set_status(const char* text) { copy_text(netplay_pages().netplay_status, text); }

std::string printf_text(const char* format, const char* a, const char* b = "") {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

bool connected(const LauncherNetplayProvider* p) { return p->is_connected && p->is_connected(p->context); }

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr double kModCheckFirstWait = 1.0, kModCheckLongestWait = 30.0;

}  // namespace

void netplay_connect_lobby_server(LauncherModel* model) {
  LauncherNetplayProvider* p = netplay_provider_of(model);
  if (!p) return;
  NetplayPageState& s = netplay_pages();
  if (p->set_player_name && s.player_name[0]) p->set_player_name(p->context, s.player_name);
  if (connected(p)) {
    if (p->request_lobby_list) p->request_lobby_list(p->context);
    s.lobby_connect_requested = true;
    return;
  }
  if (!(p->is_connecting && p->is_connecting(p->context)) && p->connect_lobby_server)
    p->connect_lobby_server(p->context);
  if (p->request_lobby_list) p->request_lobby_list(p->context);
  s.lobby_connect_requested = true;
  set_status("Connecting to lobby server…");
}

const char* netplay_error_text(const char* code, bool guest_connected) {
  if (!code || !code[0]) return nullptr;
  if (std::strcmp(code, "ice_not_connected") == 0)
    return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
           "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the host.";
  if (std::strcmp(code, "host_relay_unproven") == 0)
    return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
           "connected, then press Play again.";
  if (std::strcmp(code, "host_relay_spectators") == 0)
    return "A match carried by the host can't include spectators. Remove them and press Play again.";
  if (std::strcmp(code, "relay_unavailable") == 0)
    return guest_connected ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each "
                             "seat to show connected and remove any spectators."
                           : "Couldn't start through the host. A guest can't reach your port, or no public endpoint "
                             "was found. Check port forwarding/UPnP and remove any spectators.";
  return nullptr;
}

void netplay_show_server_error(LauncherModel* model, const LauncherNetplayProvider* p) {
  if (!model || !p || !p->last_server_error) return;
  const char* raw = p->last_server_error(p->context);
  if (!raw || !raw[0]) return;
  const std::string code = raw;  // the provider may reuse its buffer
  NetplayPageState& s = netplay_pages();
  if (code == "name_rejected") {
    copy_text(s.name_error, kNameRejected);
    s.player_name[0] = '\0';
    s.name_prompt_open = true;
    s.name_prompt_shown = true;
  } else if (code == "lobby_name_rejected") {
    copy_text(s.lobby_name_error, kLobbyNameRejected);
    s.host_modal_open = true;
  } else if (netplay_error_text(code.c_str(), false)) {
    const bool guest_connected = p->relay_guest_connected && p->relay_guest_connected(p->context);
    set_status(netplay_error_text(code.c_str(), guest_connected));
  } else if (code == "cooldown") {
    const char* message = p->matchmaking_message ? p->matchmaking_message(p->context) : nullptr;
    set_status(printf_text("Matchmaking: %s", message && message[0] ? message : "Cooldown For Declining").c_str());
  } else {
    const ServerError* found = nullptr;
    for (const ServerError& e : kStatusErrors)
      if (code == e.code) found = &e;
    set_status(found ? found->message : printf_text("Lobby error: %s", code.c_str()).c_str());
  }
  if (p->clear_server_error) p->clear_server_error(p->context);
}

const char* lobby_play_gate(const LobbySnapshot& snapshot) {
  if (snapshot.seated < 2) return "Waiting for another player to join";
  if (snapshot.game_missing) return "Select your copy of the game first";
  if (snapshot.own_files_count > 0) return "Select the files this lobby's mods need first";
  if (snapshot.waiting_count > 0)
    return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
  if (snapshot.files_waiting_count > 0) return "Waiting for every player to select the files this lobby's mods need";
  return nullptr;
}

int lobby_auto_input_delay(int latency, bool rollback) {
  if (!rollback) return latency < 1 ? 4 : std::min((latency + 32) / 33 + 3, 20);
  if (latency < 50) return 4;
  if (latency < 80) return 5;
  if (latency < 120) return 7;
  if (latency < 160) return 8;
  if (latency < 200) return 9;
  return 10;
}

int lobby_auto_rollback_window(int input_delay) { return input_delay < 2 ? 6 : std::min(input_delay + 4, 16); }

void lobby_start_match(LauncherModel* model) {
  LauncherNetplayProvider* p = netplay_provider_of(model);
  if (!p) return;
  NetplayPageState& s = netplay_pages();
  void* c = p->context;
  if (p->set_rollback) p->set_rollback(c, s.rollback ? 1 : 0);
  int highest = 0;
  const int n = p->member_count ? p->member_count(c) : 0;
  for (int i = 0; i < n && p->get_member; ++i) {
    NetplayLobbyMember m{};
    if (p->get_member(c, i, &m) && !m.is_self) highest = std::max(highest, m.latency_ms);
  }
  if (!s.manual_input_delay && p->set_input_delay) {
    s.input_delay = lobby_auto_input_delay(highest, s.rollback);
    p->set_input_delay(c, s.input_delay);
  }
  if (s.rollback && !s.manual_rollback_window && p->set_rollback_window) {
    s.rollback_window = lobby_auto_rollback_window(s.input_delay);
    p->set_rollback_window(c, s.rollback_window);
  }
  if (p->set_mods_ready) p->set_mods_ready(c, !p->mod_plan_missing || p->mod_plan_missing(c, 1) == 0 ? 1 : 0);
  if (p->start_match && p->start_match(c, &model->settings) == 0) {
    s.netplay_status[0] = '\0';
    if (p->match_pending && p->match_pending(c)) {
      netplay_launch_match(model);
      return;
    }
    set_status("Starting match…");
  } else {
    set_status("Could not start lobby (need at least two players, or server rejected start).");
  }
}

void lobby_leave(LauncherModel* model) {
  LauncherNetplayProvider* p = netplay_provider_of(model);
  if (!p) return;
  NetplayPageState& s = netplay_pages();
  s.game_rom_prompt_dismissed = false;
  s.room_is_direct = false;
  s.lobby_settings_open = false;
  s.lobby_mods_open = false;
  s.room_max_players = 0;
  if (p->leave_lobby) p->leave_lobby(p->context, 0);
  lm_set_view(model, kViewLobbies);
  s.lobby_connect_requested = false;
}

void netplay_launch_match(LauncherModel* model) {
  LauncherNetplayProvider* p = netplay_provider_of(model);
  if (!p || !p->take_pending_match) return;
  NetplayPageState& s = netplay_pages();
  if (s.mod_check_retry_at > 0 && now_seconds() < s.mod_check_retry_at) return;
  NetplaySession session{};
  if (!p->take_pending_match(p->context, &session)) return;
  uint32_t first;
  std::memcpy(&first, session.bytes, sizeof first);
  if (first == 0) return;
  const char* noun = netplay_media_noun(model);
  if (!lm_can_play(model)) {
    platform::netplay_log.err("launch refused: no verified %s selected\n", noun);
    set_status(printf_text("Cannot start: select your %s first.", noun).c_str());
    if (p->ack_pending_match) p->ack_pending_match(p->context);
    return;
  }
  const TovrekLauncherCModProvider* mods = model->mod_provider;
  if (mods && mods->apply_match_mods && !mods->apply_match_mods(mods->context, lm_game_path(model))) {
    // Checking the mods is heavy work: a match that stays pending is checked
    // again after a wait that doubles, not on every frame.
    s.mod_check_backoff =
        std::min(s.mod_check_backoff > 0 ? s.mod_check_backoff * 2 : kModCheckFirstWait, kModCheckLongestWait);
    s.mod_check_retry_at = now_seconds() + s.mod_check_backoff;
    const char* error = mods->last_error ? mods->last_error(mods->context) : nullptr;
    copy_text(model->mod_message, error && error[0] ? error : "The mod operation failed.");
    // The match stays pending and is tried again on the next frame.
    set_status(printf_text("Cannot start: %s", model->mod_message[0]
                                                   ? model->mod_message
                                                   : "this lobby's mods could not be applied on this machine.")
                   .c_str());
    return;
  }
  s.mod_check_retry_at = s.mod_check_backoff = 0;
  static_assert(sizeof model->settings.netplay_session == kNetplaySessionBytes);
  std::memcpy(model->settings.netplay_session, session.bytes, kNetplaySessionBytes);
  if (p->ack_pending_match) p->ack_pending_match(p->context);
  model->exit_action = kExitPlay;
}

void open_host_lobby_modal(LauncherModel* model) {
  if (!model) return;
  NetplayPageState& s = netplay_pages();
  if (!lm_can_netplay(model)) {
    copy_text(s.netplay_status, s.content_netplay_message && s.content_netplay_message[0]
                                    ? s.content_netplay_message
                                    : "Mount the supported .cue dump before hosting.");
    return;
  }
  if (!netplay_local_player_name(model)[0]) {
    s.name_edit[0] = '\0';
    s.name_error[0] = '\0';
    s.name_prompt_open = true;
    return;
  }
  s.host_lan_only = s.netplay_mode == kNetplayModeLan;
  if (!s.host_lan_only) netplay_connect_lobby_server(model);
  netplay_refresh_host_addresses(model);
  if (!s.host_lobby_name[0])
    copy_text(s.host_lobby_name, printf_text("%s's Lobby", netplay_local_player_name(model)).c_str());
  s.host_password[0] = '\0';
  s.host_modal_open = true;
}

bool host_port_text_valid(const char* text) {
  if (!text || !text[0]) return false;
  long value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
    if (value > 65535) return false;
  }
  return value >= 1;
}

bool host_lobby_can_create(const LauncherModel* model) {
  const NetplayPageState& s = netplay_pages();
  return host_port_text_valid(s.host_port) && s.host_address[0] && std::strcmp(s.host_address, "Unavailable") != 0 &&
         std::strcmp(s.host_address, "Detecting...") != 0 && lm_can_netplay(model);
}

void host_lobby_create(LauncherModel* model) {
  NetplayPageState& s = netplay_pages();
  LauncherNetplayProvider* p = netplay_provider_of(model);
  if (model && model->netplay_provider && model->netplay_provider->name_rejected && s.host_lobby_name[0] &&
      model->netplay_provider->name_rejected(model->netplay_provider->context, s.host_lobby_name)) {
    copy_text(s.lobby_name_error, kLobbyNameRejected);
    return;
  }
  if (!p || !p->create_lobby) return;
  if (!s.host_lan_only) netplay_connect_lobby_server(model);
  char address[96];
  std::snprintf(address, sizeof address, "%s:%s", s.host_address[0] ? s.host_address : "127.0.0.1",
                s.host_port[0] ? s.host_port : "7777");
  const int port = netplay_address_port(address);
  const std::string port_text = std::to_string(port);
  const std::string lan_taken =
      printf_text("Port %s is already in use. Choose a different port for this LAN lobby.", port_text.c_str());
  const std::string none_free = printf_text("No free UDP port near %s. Try again.", port_text.c_str());
  if (s.host_lan_only) {
    if (!netplay_udp_port_free(port)) {
      copy_text(s.host_dialog_message, lan_taken.c_str());
      return;
    }
  } else {
    const int free_port = netplay_find_free_udp_port(port, kNetplayPortWindow);
    if (free_port < 0 || (free_port != port && netplay_format_address(address, sizeof address, free_port) != 0)) {
      copy_text(s.host_dialog_message, none_free.c_str());
      return;
    }
  }
  const char* name = s.host_lobby_name[0] ? s.host_lobby_name : "Netplay Lobby";
  s.host_max_players = std::min(std::clamp(s.host_max_players, 2, 8), lm_netplay_max_players(model, s.host_lan_only));
  void* c = p->context;
  if (p->set_rollback) p->set_rollback(c, s.rollback ? 1 : 0);
  if (p->set_rollback_window) p->set_rollback_window(c, s.rollback_window);
  if (p->set_input_delay) p->set_input_delay(c, s.input_delay);
  const int result =
      p->create_lobby(c, name, address, s.host_password, &model->settings, s.host_lan_only ? 1 : 0, s.host_max_players);
  if (result == -4) {
    copy_text(s.host_dialog_message, (s.host_lan_only ? lan_taken : none_free).c_str());
    return;
  }
  if (result != 0) {
    copy_text(s.host_dialog_message, "Could not create lobby.");
    return;
  }
  const char* colon = std::strrchr(address, ':');
  copy_text(s.host_port, colon ? colon + 1 : "");
  copy_text(s.room_address, address);
  copy_text(s.preferred_address, s.host_address);
  save_netplay_network_settings(model);
  s.room_max_players = s.host_max_players;
  s.host_dialog_message[0] = '\0';
  s.room_is_direct = s.host_lan_only || !connected(p);
  s.host_modal_open = false;
}

void netplay_join_lobby(LauncherModel* model) {
  LauncherNetplayProvider* p = netplay_provider_of(model);
  if (!p) return;
  NetplayPageState& s = netplay_pages();
  if (model->selected_lobby < 0) {
    set_status("Select a lobby from the server list.");
    return;
  }
  NetplayLobby lobby{};
  if (!p->get_lobby || !p->get_lobby(p->context, model->selected_lobby, &lobby)) {
    set_status("Selected lobby is no longer available.");
    return;
  }
  lobby.address[sizeof lobby.address - 1] = '\0';
  if (lobby.locked) {
    s.join_password[0] = '\0';
    s.join_modal_open = true;
    return;
  }
  if (!p->join_lobby) return;
  char bind[32];
  if (netplay_pick_lan_address(bind, sizeof bind) != 0) {
    set_status("No free UDP port near 7778. Try again.");
    return;
  }
  const int result = p->join_lobby(p->context, &lobby, "", bind);
  if (result == -3) {
    set_status("No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    return;
  }
  if (result != 0) {
    set_status("Could not join lobby.");
    return;
  }
  netplay_note_joined(model, lobby.address, lobby.max_players);
}

void netplay_note_joined(LauncherModel* model, const char* address, int max_players) {
  NetplayPageState& s = netplay_pages();
  if (text_begins(address, "lan:")) {
    s.room_is_direct = true;
    copy_text(s.room_address, address + 4);
  } else {
    s.room_is_direct = false;
    s.room_address[0] = '\0';
  }
  s.room_max_players = max_players > 1 ? max_players : lm_netplay_max_players(model, s.room_is_direct);
}

void netplay_join_automatch(LauncherModel* model, const char* queue_id) {
  LauncherNetplayProvider* p = netplay_provider_of(model);
  if (!p || !p->join_automatch) return;
  if (p->join_automatch(p->context, queue_id ? queue_id : "") != 0) {
    const char* message = p->matchmaking_message ? p->matchmaking_message(p->context) : nullptr;
    set_status(message && message[0] ? message : "Could not join the automatch queue.");
  } else {
    netplay_pages().netplay_status[0] = '\0';
  }
}

const ReportReason kReportReasons[kReportReasonCount] = {
    {"harassment", "Harassment"},
    {"hate_speech", "Hate speech"},
    {"threats", "Threats"},
    {"sexual_content", "Sexual content"},
    {"spam", "Spam"},
    {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

bool netplay_send_report(LauncherModel* model) {
  LauncherNetplayProvider* p = netplay_provider_of(model);
  NetplayPageState& s = netplay_pages();
  if (!p || !p->report_message || !s.report_message_id[0]) return false;
  if (s.report_reason < 0 || s.report_reason >= kReportReasonCount) s.report_reason = 0;
  const char* ids[1] = {s.report_message_id};
  if (p->report_message(p->context, ids, 1, kReportReasons[s.report_reason].code, s.report_note) == 0) {
    s.report_open = false;
    set_status("Report sent to the moderation queue.");
    return true;
  }
  copy_text(s.report_error, "Could not send the report. Are you still connected?");
  return false;
}

bool netplay_save_player_name(LauncherModel* model) {
  NetplayPageState& s = netplay_pages();
  if (!s.name_edit[0]) return false;
  LauncherNetplayProvider* p = model ? model->netplay_provider : nullptr;
  if (p && p->name_rejected && p->name_rejected(p->context, s.name_edit)) {
    copy_text(s.name_error, kNameRejected);
    return false;
  }
  const bool signed_in = p && p->sign_in_state && p->sign_in_state(p->context) == 2;
  if (signed_in) {
    if (p->set_account_name && p->set_account_name(p->context, s.name_edit) != 0) {
      copy_text(s.name_error, kNameRejected);
      return false;
    }
    if (p->set_player_name) p->set_player_name(p->context, s.name_edit);
  } else {
    const std::string old_default = printf_text("%s's Lobby", s.player_name);
    const bool custom_lobby_name = s.host_lobby_name[0] && old_default != s.host_lobby_name;
    copy_text(s.player_name, s.name_edit);
    if (!custom_lobby_name)
      copy_text(s.host_lobby_name, printf_text("%s's Lobby", netplay_local_player_name(model)).c_str());
    LauncherNetplayProvider* on = netplay_provider_of(model);
    if (on && on->set_player_name) on->set_player_name(on->context, s.player_name);
  }
  s.name_prompt_open = false;
  s.name_error[0] = '\0';
  return true;
}
