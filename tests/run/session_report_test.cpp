// The session diagnostics a game descriptor asks for, at the end of a
// headless run as at the end of windowed play: one record with the reason
// "exit", the end frame and what the game reported.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "run/run_game.h"
#include "run/run_options.h"
#include "tests/run/child_process.h"
#include "tests/support/picture.h"
#include "tests/support/scoped_switch.h"

namespace velmorant {
namespace {

namespace fs = std::filesystem;

void report_score(void (*sink)(void*, const char*, uint64_t), void* context) {
  static const char kScore[] = "{\"score\":7}";
  sink(context, kScore, sizeof kScore - 1);
}

TEST(SessionReport, AHeadlessRunEndsWithTheGamesRecord) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "session_report";
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  const fs::path before = fs::current_path();
  fs::current_path(dir);  // the records go to diagnostics/ in the current folder
  testsupport::ScopedSwitch on("VELMORANT_SESSION_DIAGNOSTICS", std::string("1"));
  const std::string rom = testsupport::test_roms_dir() + "/gba-tests/hello.gba";
  const std::string sha1 = runtest::file_sha1(rom);
  const std::vector<std::string> words{
      (dir / "game").string(), "--rom", rom, "--rom-sha1", sha1, "--bios-hle", "--frames", "30"};
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  RunOptions options;
  options.session_json = report_score;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = run_game(int(words.size()), argv.data(), options);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  fs::current_path(before);
  ASSERT_EQ(code, 0) << err;

  std::vector<fs::path> records;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir / "diagnostics", ec)) records.push_back(e.path());
  ASSERT_EQ(records.size(), 1u) << "no session record in " << dir << "/diagnostics\n" << err;
  const std::string name = records[0].filename().string();
  EXPECT_EQ(name.rfind("session-", 0), 0u) << name;
  EXPECT_NE(name.find("-30-exit.json"), std::string::npos) << name;
  const std::string text = testsupport::read_text(records[0].string());
  EXPECT_NE(text.find("\"reason\":\"exit\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"frame\":30,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"game\":{\"score\":7}"), std::string::npos) << text;
}

}  // namespace
}  // namespace velmorant
