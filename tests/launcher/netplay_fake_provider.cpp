#include "netplay_fake_provider.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "tests/support/picture.h"

namespace launcher_test {
namespace {

FakeNetplay& f(void* context) { return *static_cast<FakeNetplay*>(context); }

template <typename T>
int get_from(const std::vector<T>& list, int index, T* out) {
  if (index < 0 || index >= static_cast<int>(list.size())) return 0;
  *out = list[index];
  return 1;
}

void fill(char* buffer, int size, const std::string& text) {
  std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
}

}  // namespace

bool FakeNetplay::called(const std::string& line) const {
  return std::find(calls.begin(), calls.end(), line) != calls.end();
}

LauncherNetplayProvider FakeNetplay::table() {
  LauncherNetplayProvider p{};
  p.context = this;
  p.lobby_capacity = [](void* c, int) { return f(c).capacity; };
  p.lobby_server_url = [](void* c) { return f(c).server_url.c_str(); };
  p.set_lobby_server_url = [](void* c, const char* url) {
    f(c).calls.push_back("set_lobby_server_url " + std::string(url));
  };
  p.connect_lobby_server = [](void* c) {
    f(c).calls.push_back("connect");
    return 0;
  };
  p.is_connected = [](void* c) { return f(c).connected ? 1 : 0; };
  p.is_connecting = [](void* c) { return f(c).connecting ? 1 : 0; };
  p.poll = [](void* c) { f(c).calls.push_back("poll"); };
  p.set_player_name = [](void* c, const char* name) { f(c).calls.push_back("set_player_name " + std::string(name)); };
  p.request_lobby_list = [](void* c) { f(c).calls.push_back("request_lobby_list"); };
  p.lobby_count = [](void* c) { return static_cast<int>(f(c).lobbies.size()); };
  p.get_lobby = [](void* c, int i, NetplayLobby* out) { return get_from(f(c).lobbies, i, out); };
  p.local_address = [](void* c, char* buffer, int size) {
    fill(buffer, size, f(c).local_address);
    return f(c).local_address.empty() ? 0 : 1;
  };
  p.public_address = [](void* c, char* buffer, int size) {
    fill(buffer, size, "203.0.113.7");
    (void)c;
    return 1;
  };
  p.create_lobby = [](void* c, const char* name, const char* address, const char*, const LauncherLaunchSettings*,
                      int lan_only, int players) {
    f(c).created_address = address;
    f(c).calls.push_back("create " + std::string(name) + " " + address + " lan=" + std::to_string(lan_only) +
                         " players=" + std::to_string(players));
    return f(c).create_result;
  };
  p.join_lobby = [](void* c, const NetplayLobby* lobby, const char* password, const char* bind) {
    f(c).join_bind = bind;
    f(c).join_password = password;
    f(c).calls.push_back("join " + std::string(lobby->address));
    return f(c).join_result;
  };
  p.leave_lobby = [](void* c, int) { f(c).calls.push_back("leave"); };
  p.room_open = [](void* c) { return f(c).room_open ? 1 : 0; };
  p.is_room_host = [](void* c) { return f(c).room_host ? 1 : 0; };
  p.member_count = [](void* c) { return static_cast<int>(f(c).members.size()); };
  p.get_member = [](void* c, int i, NetplayLobbyMember* out) { return get_from(f(c).members, i, out); };
  p.move_member = [](void* c, int from, int to) {
    f(c).calls.push_back("move " + std::to_string(from) + " " + std::to_string(to));
    return f(c).move_result;
  };
  p.set_mods_ready = [](void* c, int ready) { f(c).set_mods_ready_value = ready; };
  p.start_match = [](void* c, const LauncherLaunchSettings*) {
    f(c).calls.push_back("start");
    return f(c).start_result;
  };
  p.match_pending = [](void* c) { return f(c).pending ? 1 : 0; };
  p.ack_pending_match = [](void* c) {
    f(c).calls.push_back("ack");
    f(c).pending = false;
  };
  p.take_pending_match = [](void* c, NetplaySession* out) {
    if (!f(c).pending) return 0;
    *out = f(c).session;
    return 1;
  };
  p.list_host_address = [](void* c, int i, NetplayHostAddress* out) { return get_from(f(c).host_addresses, i, out); };
  p.kick_member = [](void* c, int seat) {
    f(c).calls.push_back("kick " + std::to_string(seat));
    return 0;
  };
  p.last_server_error = [](void* c) { return f(c).server_error.c_str(); };
  p.clear_server_error = [](void* c) {
    f(c).calls.push_back("clear_server_error");
    f(c).server_error.clear();
  };
  p.input_delay = [](void* c) { return f(c).input_delay; };
  p.set_input_delay = [](void* c, int v) { f(c).set_delay = v; };
  p.lobby_max_players = [](void* c) { return f(c).max_players; };
  p.rollback = [](void* c) { return f(c).rollback; };
  p.set_rollback = [](void* c, int v) { f(c).calls.push_back("set_rollback " + std::to_string(v)); };
  p.rollback_window = [](void* c) { return f(c).rollback_window; };
  p.set_rollback_window = [](void* c, int v) { f(c).set_window = v; };
  p.lobby_types_supported = [](void* c) { return f(c).lobby_type >= 0 ? 1 : 0; };
  p.lobby_type = [](void* c) { return f(c).lobby_type; };
  p.set_lobby_type = [](void* c, int v) { f(c).lobby_type = v; };
  p.mod_plan_changed = [](void* c) { f(c).calls.push_back("mod_plan_changed"); };
  p.mod_plan_count = [](void* c) { return static_cast<int>(f(c).plan.size()); };
  p.get_mod_plan_entry = [](void* c, int i, LobbyModPlanEntry* out) { return get_from(f(c).plan, i, out); };
  p.mod_plan_missing = [](void* c, int) { return f(c).mods_missing; };
  p.mods_downloadable = [](void*) { return 1; };
  p.download_mod_entry = [](void* c, int i) {
    f(c).calls.push_back("download " + std::to_string(i));
    return 0;
  };
  p.download_all_mods = [](void* c) {
    f(c).calls.push_back("download_all");
    return 0;
  };
  p.mod_entry_progress = [](void*, int) { return -1; };
  p.mod_download_progress = [](void*) { return -1; };
  p.request_seat = [](void* c, int seat) {
    f(c).calls.push_back("request_seat " + std::to_string(seat));
    return f(c).seat_result;
  };
  p.request_swap = [](void* c, int seat) {
    f(c).calls.push_back("request_swap " + std::to_string(seat));
    return f(c).swap_result;
  };
  p.pending_swap_request = [](void* c, char* name, int size, int* seat) {
    if (f(c).swap_name.empty()) return 0;
    fill(name, size, f(c).swap_name);
    *seat = f(c).swap_seat;
    return 1;
  };
  p.answer_swap_request = [](void* c, int accept) {
    f(c).calls.push_back("answer_swap " + std::to_string(accept));
    f(c).swap_name.clear();
  };
  p.own_swap_state = [](void* c) { return f(c).swap_state; };
  p.clear_swap_result = [](void* c) {
    f(c).calls.push_back("clear_swap_result");
    f(c).swap_state = 0;
  };
  p.spectators_supported = [](void* c) { return f(c).spectators ? 1 : 0; };
  p.spectator_places = [](void* c) { return f(c).spectator_places; };
  p.first_spectator_seat = [](void* c, int) { return f(c).first_spectator_seat; };
  p.set_memcard_offer = [](void* c, int ready, int offer) {
    f(c).calls.push_back("memcard_offer " + std::to_string(ready) + " " + std::to_string(offer));
  };
  p.lobby_chat_send = [](void* c, const char* text) {
    f(c).last_sent = text;
    return f(c).send_result;
  };
  p.lobby_chat_count = [](void* c) { return static_cast<int>(f(c).lobby_chat.size()); };
  p.lobby_chat_get = [](void* c, int i, NetplayChatLine* out) { return get_from(f(c).lobby_chat, i, out); };
  p.online_count = [](void* c) { return static_cast<int>(f(c).online.size()); };
  p.get_online_player = [](void* c, int i, NetplayOnlinePlayer* out) { return get_from(f(c).online, i, out); };
  p.server_chat_send = [](void* c, const char* text) {
    f(c).last_sent = text;
    return f(c).send_result;
  };
  p.server_chat_count = [](void* c) { return static_cast<int>(f(c).server_chat.size()); };
  p.server_chat_get = [](void* c, int i, NetplayChatLine* out) { return get_from(f(c).server_chat, i, out); };
  p.name_rejected = [](void* c, const char*) { return f(c).name_rejected ? 1 : 0; };
  p.sign_in_available = [](void*) { return 1; };
  p.start_sign_in = [](void* c) {
    f(c).calls.push_back("start_sign_in");
    return 0;
  };
  p.sign_in_state = [](void* c) { return f(c).sign_in; };
  p.signed_in_name = [](void* c) { return f(c).signed_in_name.c_str(); };
  p.sign_in_error = [](void* c) { return f(c).sign_in_error.c_str(); };
  p.report_message = [](void* c, const char* const* ids, int count, const char* reason, const char* note) {
    f(c).calls.push_back("report " + std::string(ids[0]) + " " + std::to_string(count) + " " + reason + " [" + note +
                         "]");
    return f(c).report_result;
  };
  p.set_blocked_accounts = [](void* c, const char* ids) {
    f(c).blocked = ids;
    f(c).calls.push_back("set_blocked [" + std::string(ids) + "]");
  };
  p.lan_scan = [](void* c, int mode) { f(c).calls.push_back("lan_scan " + std::to_string(mode)); };
  p.automatch_queue_count = [](void* c) { return static_cast<int>(f(c).queues.size()); };
  p.automatch_queue = [](void* c, int i, AutomatchQueue* out) { return get_from(f(c).queues, i, out); };
  p.join_automatch = [](void* c, const char* id) {
    f(c).calls.push_back("join_automatch " + std::string(id));
    return f(c).join_queue_result;
  };
  p.automatch_state = [](void* c) { return f(c).automatch_state; };
  p.automatch_offer = [](void* c, AutomatchOffer* out) {
    *out = f(c).offer;
    return 1;
  };
  p.answer_offer = [](void* c, int accept) { f(c).calls.push_back("answer_offer " + std::to_string(accept)); };
  p.matchmaking_message = [](void* c) { return f(c).matchmaking.c_str(); };
  p.match_relay = [](void* c, char* buffer, int size) {
    fill(buffer, size, f(c).relay_text);
    return f(c).relay_text.empty() ? 0 : 1;
  };
  p.set_game_ready = [](void* c, int ready) { f(c).calls.push_back("set_game_ready " + std::to_string(ready)); };
  p.relay_guest_connected = [](void* c) { return f(c).relay_guest ? 1 : 0; };
  p.first_use_switch_a = [](void* c, int on) { f(c).calls.push_back("switch_a " + std::to_string(on)); };
  p.first_use_switch_b = [](void* c, int on) { f(c).calls.push_back("switch_b " + std::to_string(on)); };
  return p;
}

NetplayFixture::NetplayFixture() {
  netplay_pages_reset();
  model.netplay_enabled = true;
  model.player_count = 2;
  model.game_selected = true;
  std::snprintf(model.game_path, sizeof model.game_path, "%s", "game.gba");
  std::snprintf(model.game_size_text, sizeof model.game_size_text, "%s", "8 MB");
  refresh_table();
}

void NetplayScratchTest::SetUp() {
  old_ = std::filesystem::current_path();
  // One folder per test and process: the suite's cases run side by side.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  dir_ = std::filesystem::path(testsupport::test_output_dir()) /
         (std::string(folder_) + "-" + (test ? test->name() : "case") + "-" + std::to_string(getpid()));
  testsupport::remove_tree(dir_);
  std::filesystem::create_directories(dir_);
  std::filesystem::current_path(dir_);
}

void NetplayScratchTest::TearDown() {
  std::filesystem::current_path(old_);
  testsupport::remove_tree(dir_);
}

}  // namespace launcher_test
