// The hang dump and the sampling profiler: what the dump prints and writes
// for a bound machine, and the sampler's histogram and report.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "diagnostics/hang_report.h"
#include "machine/bus.h"
#include "runtime/cpu_state.h"
#include "runtime/memory_interface.h"
#include "runtime/neighbour_services.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

TEST(HangReport, DumpsRegistersMemoryAndTheRecorders) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "hang";
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  write_hang_dump("no machine");  // nothing installed: nothing happens
  EXPECT_FALSE(fs::exists(dir / "hang_dump.log"));

  auto bus = std::make_unique<gba::GbaBus>();
  velmorant::diagnostics::install_runtime_diagnostics((dir / "diagnostics").string());
  runtime_attach_bus(bus.get());
  for (int r = 0; r < 16; ++r) g_cpu.R[r] = uint32_t(r);
  g_cpu.R[0] = 0x03000100;
  g_cpu.R[15] = 0x08000200;
  bus->iwram[0x15C] = 0xEF;  // the word at R0 + 0x5C
  testing::internal::CaptureStderr();
  write_hang_dump("spinning");
  const std::string err = testing::internal::GetCapturedStderr();
  runtime_attach_bus(nullptr);
  const fs::path out = dir / "diagnostics";

  EXPECT_NE(err.find("\n[hang-watchdog] guest has not HALTed for several seconds \xE2\x80\x94 likely a busy-spin "
                     "freeze (MC-HP-002 class)\n  pc=0x08000200 cpsr="),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("r0=0x03000100 r1=0x00000001 "), std::string::npos);
  EXPECT_NE(err.find("obj@r0=0x03000100  *(r0+0x5c)=0x000000EF  obj[0x00..0x60]:"), std::string::npos);
  EXPECT_NE(err.find("wrote hang_fp_tail.csv (0 records); arm VELMORANT_INSN_TRACE=1 if 0."), std::string::npos);
  const std::string log = testsupport::read_text((out / "hang_dump.log").string());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 8);
  EXPECT_EQ(log.rfind("reason=guest has not HALTed", 0), 0u);
  const std::string object_line = log.substr(log.find("obj@r0"));
  EXPECT_EQ(std::count(object_line.begin(), object_line.begin() + object_line.find('\n'), ' '), 4 + 24);
  EXPECT_FALSE(fs::exists(out / "hang_fp_tail.csv"));
  EXPECT_EQ(testsupport::read_text((out / "hang_trace.csv").string()),
            "seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr\n");
}

TEST(Sampler, CountsTheGuestPcAndReportsTheHottest) {
  g_cpu.R[15] = 0x08001234;
  velmorant::diagnostics::install_runtime_diagnostics();
  runtime_sampling_profiler_start();
  runtime_sampling_profiler_start();  // a second start does nothing
  EXPECT_TRUE(runtime_sampling_profiler_started());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  testing::internal::CaptureStderr();
  velmorant::diagnostics::sampler_at_exit();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(runtime_sampling_profiler_started());
  const auto& h = velmorant::diagnostics::sample_histogram();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_GT(h.at(0x08001234), 0u);
  EXPECT_EQ(err.rfind("[sample] exit samples=", 0), 0u) << err;
  EXPECT_NE(err.find("\n  0x08001234  100.00%  ("), std::string::npos) << err;
}

}  // namespace
