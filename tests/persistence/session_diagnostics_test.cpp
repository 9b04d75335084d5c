// Session diagnostics files: written only on request and for games with
// something to report, their JSON content, and the newest eight kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "persistence/session_diagnostics.h"
#include "tests/support/picture.h"
#include "tests/support/scoped_switch.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> session_files(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SessionDiagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    source.directory = testsupport::test_output_dir() + "/session_diagnostics" + "/" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
    testsupport::remove_tree(source.directory);
  }
  SessionDiagnosticsSource source;
};

TEST_F(SessionDiagnostics, OnlyOnRequestAndForGamesWithSomethingToReport) {
  source.touch_input = true;
  for (const char* value : {"", "0", "0yes"}) {
    testsupport::ScopedSwitch env("VELMORANT_SESSION_DIAGNOSTICS", std::string(value));
    write_session_diagnostics(source, "exit", 1);
  }
  {
    testsupport::ScopedSwitch env("VELMORANT_SESSION_DIAGNOSTICS", std::nullopt);
    write_session_diagnostics(source, "exit", 1);
  }
  EXPECT_FALSE(fs::exists(source.directory));
  testsupport::ScopedSwitch env("VELMORANT_SESSION_DIAGNOSTICS", std::string("1"));
  source.touch_input = false;
  write_session_diagnostics(source, "exit", 1);
  EXPECT_FALSE(fs::exists(source.directory));
}

TEST_F(SessionDiagnostics, RecordHoldsTouchAndGameJsonAndTheNewestEightRemain) {
  testsupport::ScopedSwitch env("VELMORANT_SESSION_DIAGNOSTICS", std::string("1"));
  source.touch_input = true;
  source.touch_json = [] { return std::string("{\"taps\":3}"); };
  testing::internal::CaptureStderr();
  write_session_diagnostics(source, "background", 42);
  const std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> names = session_files(source.directory);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(err.find("session diagnostics (background): " + source.directory + "/" + names[0]), std::string::npos)
      << err;
  std::ifstream in(source.directory + "/" + names[0]);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().rfind("{\"reason\":\"background\",\"unix_time\":", 0), 0u) << text.str();
  EXPECT_NE(text.str().find(",\"frame\":42,\"touch\":{\"taps\":3},\"game\":null}\n"), std::string::npos) << text.str();

  source.game_json = [](SessionTextSink sink, void* context) { sink(context, "{\"lives\":2}", 11); };
  // Older files by name, files of other names, and temporaries never count.
  for (int i = 0; i < 9; ++i)
    std::ofstream(source.directory + "/session-100000000" + std::to_string(i) + "-0-exit.json") << "{}";
  std::ofstream(source.directory + "/session-1-0-exit.json.tmp") << "x";
  std::ofstream(source.directory + "/notes.json") << "x";
  testing::internal::CaptureStderr();
  write_session_diagnostics(source, "exit", 7);
  testing::internal::GetCapturedStderr();
  names = session_files(source.directory);
  EXPECT_EQ(names.size(), 10u);  // eight sessions, the note and the temporary
  EXPECT_EQ(std::count(names.begin(), names.end(), "notes.json"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "session-1000000000-0-exit.json"), 0);
  const auto newest = std::find_if(names.begin(), names.end(),
                                   [](const std::string& n) { return n.find("-7-exit.json") != std::string::npos; });
  ASSERT_NE(newest, names.end());
  std::ifstream last(source.directory + "/" + *newest);
  std::stringstream content;
  content << last.rdbuf();
  EXPECT_NE(content.str().find(",\"game\":{\"lives\":2}}\n"), std::string::npos) << content.str();
}

TEST_F(SessionDiagnostics, AFailedWriteIsReported) {
  testsupport::ScopedSwitch env("VELMORANT_SESSION_DIAGNOSTICS", std::string("1"));
  source.touch_input = true;
  fs::create_directories(fs::path(source.directory).parent_path());
  std::ofstream(source.directory) << "a file where the folder should be";
  testing::internal::CaptureStderr();
  write_session_diagnostics(source, "exit", 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("[velmorant:runtime] session diagnostics write FAILED: ", 0), 0u) << err;
  fs::remove(source.directory);
}

}  // namespace
