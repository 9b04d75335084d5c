#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/content/bios_selection.h"

namespace {

namespace fs = std::filesystem;

struct Answer {
  int result = 1;
  int usable = 0;
  int needs_prepare = 0;
  int satisfied = 0;
  const char* message = "";
};

// A host that answers from a script and counts its calls.
struct ScriptedHost {
  Answer answer;
  int calls = 0;
  int saves = 0;
  BiosHost host() {
    BiosHost h;
    h.check = [this](const std::string&, BiosJudgement& r) {
      ++calls;
      r.usable = answer.usable;
      r.needs_prepare = answer.needs_prepare;
      r.satisfied = answer.satisfied;
      std::strncpy(r.message, answer.message, sizeof r.message - 1);
      return answer.result;
    };
    h.save_selection = [this] { ++saves; };
    return h;
  }
};

TEST(BiosSelection, AcceptRefuseAndSamePath) {
  ScriptedHost script;
  const BiosHost host = script.host();
  BiosState s;
  script.answer = {1, 1, 0, 0, "Retail Game Boy Advance BIOS verified (16 KB)."};
  select_bios_file(host, s, "/bios/gba.bin");
  EXPECT_EQ(s.bios_path, "/bios/gba.bin");
  EXPECT_TRUE(s.usable);
  EXPECT_EQ(script.saves, 1);

  // The same path again changes nothing; another case is another file here.
  const int calls = script.calls;
  select_bios_file(host, s, "/bios/gba.bin");
  EXPECT_EQ(script.calls, calls);
  script.answer = {1, 0, 0, 0, "BIOS digest does not match."};
  select_bios_file(host, s, "/bios/GBA.BIN");
  EXPECT_GT(script.calls, calls);
  EXPECT_TRUE(s.rejected);
  EXPECT_EQ(s.message, "BIOS digest does not match.");
  EXPECT_EQ(s.bios_path, "/bios/gba.bin");
  EXPECT_EQ(script.saves, 1);

  // No BIOS: the GBA host requires one.
  script.answer = {1, 0, 0, 0, "Retail Game Boy Advance BIOS required (16 KB)."};
  select_bios_file(host, s, nullptr);
  EXPECT_EQ(s.bios_path, "");
  EXPECT_EQ(bios_missing(host, s), 1);
  EXPECT_EQ(s.message, "Retail Game Boy Advance BIOS required (16 KB).");

  script.answer = {1, 0, 0, 1, ""};
  bios_check(host, s);
  EXPECT_TRUE(s.usable);
  EXPECT_EQ(bios_required(host, s), 0);

  script.answer = {0};
  bios_check(host, s);
  EXPECT_EQ(s.message, "BIOS verification failed.");
}

TEST(BiosSelection, HeldForASwitch) {
  ScriptedHost script;
  const BiosHost host = script.host();
  BiosState s;
  s.bios_path = "/old.bin";
  script.answer = {1, 1, 1, 0, ""};
  select_bios_file(host, s, "/new.bin");
  EXPECT_TRUE(s.switch_open);
  EXPECT_EQ(s.pending_path, "/new.bin");
  EXPECT_EQ(s.bios_path, "/old.bin");

  recheck_bios_status(host, s);
  EXPECT_FALSE(s.switch_open);
  s.setup_open = true;
  select_bios_file(host, s, "/new.bin");
  select_bios_file(host, s, "/newer.bin");
  EXPECT_EQ(s.bios_path, "/newer.bin");
  EXPECT_EQ(s.backup_path, "/old.bin");
  EXPECT_EQ(script.saves, 0);
}

TEST(BiosSelection, WithoutHostCheck) {
  BiosHost host;
  BiosState s;
  bios_check(host, s);
  EXPECT_TRUE(s.usable);
  EXPECT_EQ(s.message, "Using OpenBIOS.");
  s.bios_path = (fs::path(testing::TempDir()) / "deleted_bios.bin").string();
  bios_check(host, s);
  EXPECT_FALSE(s.usable);
  EXPECT_EQ(s.message, "BIOS file not found.");
  host.shows_system_panel = false;
  bios_check(host, s);
  EXPECT_TRUE(s.usable);
}

}  // namespace
