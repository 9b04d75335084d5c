// What the snapshot tests share: a machine as set-up leaves it, with its
// snapshot context, and a fresh folder for each test case.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "machine/bus.h"
#include "persistence/snapshot.h"
#include "runtime/cpu_state.h"
#include "tests/support/picture.h"
#include "video/ppu.h"

namespace testsupport {

struct SnapshotMachine {
  SnapshotMachine() {
    bus->page_mapper.reset();
    g_cpu.cpsr = 0x1F;  // system mode: a state the reader accepts
    context.bus = bus.get();
    context.ppu = ppu.get();
  }
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
  SnapshotContext context;
};

// build/out/<area>/<test case>, emptied.
inline std::string fresh_case_dir(const std::string& area) {
  const std::string dir =
      test_output_dir() + "/" + area + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  testsupport::remove_tree(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The suspend marker's two lines as "<frame> <digest>", or "" without one.
inline std::string read_marker(const std::string& path) {
  std::ifstream in(path);
  unsigned long long frame = 0;
  std::string digest;
  if (!(in >> frame >> digest)) return "";
  return std::to_string(frame) + " " + digest;
}

}  // namespace testsupport
