// A window test case that runs itself again on an X display of its own (a
// screen size of its choosing, a window manager of its own), through the
// display wrapper. Header only: the tests that use it already link gtest and
// the child-process helper.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/run/child_process.h"
#include "tests/support/window_manager.h"

namespace runtest {

// In the outer run: runs the current case again under `with_display` with
// `marker` set and a `screen` ("1280x1024") display, reports its outcome
// and returns true. In that inner run (`marker` set) returns false, and the
// case goes on there.
inline bool rerun_case_on_own_display(const char* with_display, const char* marker, const char* screen) {
  if (std::getenv(marker)) return false;
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const ChildResult r =
      run_program(with_display, {self, std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
                  {}, {{marker, "1"}, {"WITH_DISPLAY_SCREEN", screen}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
  return true;
}

// A window case run twice: without a window manager on the test's display
// (false), and with openbox on a 1280 x 1024 display of its own (true),
// which the outer run starts with `marker` set and only reports.
class DesktopCase : public testing::TestWithParam<bool> {
 protected:
  DesktopCase(const char* with_display, const char* marker) : with_display_(with_display), marker_(marker) {}
  void SetUp() override {
    if (!GetParam() || !std::getenv(marker_)) return;
    wm_ = std::make_unique<testsupport::WindowManager>();
    ASSERT_TRUE(wm_->managing()) << "openbox did not start on the test display";
  }
  // Whether this run only starts the case on its own display.
  bool outer() const { return GetParam() && rerun_case_on_own_display(with_display_, marker_, "1280x1024"); }
  // The case's folder name, apart for the run with a window manager.
  std::string own_name(const std::string& name) const { return name + (GetParam() ? "_wm" : ""); }

 private:
  const char* with_display_;
  const char* marker_;
  std::unique_ptr<testsupport::WindowManager> wm_;
};

inline std::string manager_name(const testing::TestParamInfo<bool>& info) {
  return info.param ? "WithWindowManager" : "WithoutWindowManager";
}

}  // namespace runtest
