// One scripted in-memory netplay provider for every netplay page test: the
// test sets what the provider reports and reads back what the pages asked.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/extras/netplay_state.h"
#include "launcher/shell/model.h"
#include "launcher/shell/netplay_provider.h"

namespace launcher_test {

struct FakeNetplay {
  // What the provider reports.
  bool connected = false, connecting = false;
  int sign_in = 2;  // signed in
  std::string signed_in_name = "Ada", sign_in_error, server_error, matchmaking;
  bool relay_guest = false;
  bool room_open = true, room_host = true;
  int max_players = 0;  // lobby_max_players answer
  int capacity = 0;     // lobby_capacity answer
  bool spectators = false;
  int spectator_places = 0, first_spectator_seat = 0;
  int lobby_type = -1;  // -1: no lobby_type slot answer wanted (slot still present)
  std::vector<NetplayLobby> lobbies;
  std::vector<NetplayOnlinePlayer> online;
  std::vector<NetplayLobbyMember> members;
  std::vector<NetplayChatLine> lobby_chat, server_chat;
  std::vector<LobbyModPlanEntry> plan;
  std::vector<NetplayHostAddress> host_addresses;
  std::vector<AutomatchQueue> queues;
  int automatch_state = 0;
  AutomatchOffer offer{};
  bool pending = false;
  NetplaySession session{};
  int create_result = 0, join_result = 0, start_result = 0, send_result = 0, report_result = 0;
  int move_result = 0, seat_result = 0, swap_result = 0, join_queue_result = 0;
  std::string local_address;
  int mods_missing = 0;
  int input_delay = 4, rollback_window = 8, rollback = 1;
  std::string swap_name;
  int swap_seat = -1;
  int swap_state = 0;
  bool name_rejected = false;
  std::string relay_text;
  std::string server_url;  // lobby_server_url answer

  // What the pages asked, one line per call that changes something.
  std::vector<std::string> calls;
  std::string last_sent, blocked, created_address, join_bind, join_password;
  int set_delay = -1, set_window = -1, set_mods_ready_value = -1;

  LauncherNetplayProvider table();
  bool called(const std::string& line) const;
};

// A model with netplay on over the fake provider and a verified game file.
struct NetplayFixture {
  FakeNetplay fake;
  LauncherNetplayProvider table{};
  LauncherModel model{};
  NetplayFixture();
  void refresh_table() {
    table = fake.table();
    model.netplay_provider = &table;
  }
};

// A netplay test that works in a scratch folder of the test output (the
// pages write "saves/netplay/network settings" relative to it).
class NetplayScratchTest : public testing::Test {
 protected:
  explicit NetplayScratchTest(const char* folder) : folder_(folder) {}
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path old_, dir_;
  const char* folder_;
  NetplayFixture np;
};

}  // namespace launcher_test
