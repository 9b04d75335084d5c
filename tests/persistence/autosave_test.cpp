// Autosave: the suspend state and its marker, one report per run of
// failures, and the next due frame one interval on in every case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "machine/bus.h"
#include "persistence/autosave.h"
#include "runtime/cpu_state.h"
#include "tests/persistence/snapshot_machine.h"
#include "video/ppu.h"

namespace {

namespace fs = std::filesystem;

TEST(Autosave, WritesStateThenMarkerAndReportsAFailureRunOnce) {
  const std::string dir = testsupport::fresh_case_dir("autosave");
  testsupport::SnapshotMachine m;
  AutosaveContext a;
  a.snapshot = m.context;
  a.paths.state_dir = dir;
  a.save_path = "";
  a.interval_frames = 600;

  testing::internal::CaptureStderr();
  autosave_suspend_state(a, 1000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(fs::exists(dir + "/suspend.state"));
  EXPECT_EQ(testsupport::read_marker(dir + "/suspend.pending"), "1000 disabled");
  EXPECT_EQ(a.due_frame, 1600u);

  a.paths.state_dir = dir + "/missing";
  testing::internal::CaptureStderr();
  autosave_suspend_state(a, 1600);
  autosave_suspend_state(a, 2200);
  const std::string twice = testing::internal::GetCapturedStderr();
  EXPECT_EQ(twice.rfind("[velmorant:runtime] autosave FAILED: snapshot: ", 0), 0u) << twice;
  EXPECT_EQ(twice.find("autosave FAILED", 40), std::string::npos) << twice;
  EXPECT_EQ(a.due_frame, 2800u);

  // A success re-arms the report.
  a.paths.state_dir = dir;
  autosave_suspend_state(a, 2800);
  a.paths.state_dir = dir + "/missing";
  testing::internal::CaptureStderr();
  autosave_suspend_state(a, 3400);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("autosave FAILED"), std::string::npos);

  // A battery save over 16 MiB gives no digest: the state is written, the marker is not.
  a.paths.state_dir = dir;
  a.save_path = dir + "/big.sav";
  std::ofstream(a.save_path).close();
  fs::resize_file(a.save_path, (16u << 20) + 1);
  testing::internal::CaptureStderr();
  autosave_suspend_state(a, 4000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[velmorant:runtime] autosave marker FAILED\n");
  EXPECT_EQ(testsupport::read_marker(dir + "/suspend.pending"), "2800 disabled");
}

}  // namespace
