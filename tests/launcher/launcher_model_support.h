// Shared pieces of the launcher model tests: a scratch working folder (the
// model reads and writes "rom.cfg" relative to it) and ready descriptors.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "launcher/shell/content_hooks.h"
#include "launcher/shell/host_descriptor.h"
#include "launcher/shell/launch_settings.h"
#include "launcher/shell/model.h"
#include "tests/support/picture.h"

namespace launcher_test {

namespace fs = std::filesystem;

class ScratchFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::weakly_canonical(fs::path(testing::TempDir())) /
           ("launcher_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    testsupport::remove_tree(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    launcher_set_content_hooks(LauncherContentHooks{});
  }
  void TearDown() override {
    fs::current_path(old_);
    testsupport::remove_tree(dir_);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
  fs::path old_;
};

// What the game's start-up glue hands over: the handheld's shared values
// and the game's own title.
inline LauncherHostDescriptor gba_descriptor() {
  LauncherHostDescriptor d{};
  launcher_descriptor_gba_defaults(&d);
  d.title = "Test Title";
  d.fast_forward_multiplier_min = 2;
  d.fast_forward_multiplier_max = 10;
  return d;
}

inline std::unique_ptr<LauncherModel> make_model(const LauncherHostDescriptor* d,
                                                 const LauncherLaunchSettings* settings = nullptr,
                                                 const char* start_path = nullptr) {
  auto model = std::make_unique<LauncherModel>();
  lm_init(model.get(), settings, d, start_path);
  return model;
}

}  // namespace launcher_test
