// I/O diagnostics: unhandled-access reports and the capture ring of writes.
// Both switches are read once per process, so they are set before any test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "machine/io.h"
#include "machine/io_diagnostics.h"
#include "tests/support/scoped_switch.h"

namespace {

const bool kSwitchesSet = [] {
  platform::set_switch("VELMORANT_VERBOSE_IO_WARNINGS", "1");
  platform::set_switch("VELMORANT_MMIO_CAP", "1");
  return true;
}();

size_t count_lines(const std::string& s, const std::string& needle) {
  size_t n = 0;
  for (size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + 1)) ++n;
  return n;
}

// One test: the report set is process-wide.
TEST(IoDiagnostics, UnhandledReportsOncePerKindThenSuppresses) {
  ASSERT_TRUE(kSwitchesSet);
  gba::GbaIo io;
  testing::internal::CaptureStderr();
  io.read_u16(0x3FF);
  io.read_u16(0x3FF);
  std::string first = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_lines(first, "[gba:io] unhandled R2 @ 0x040003ff"), 1u) << first;
  EXPECT_EQ(io.io_unhandled, 2u);

  testing::internal::CaptureStderr();
  for (uint32_t k = 1; k < 64; ++k) io.write_u8(0x800 + k, 1);  // 63 more keys: 64 in all
  io.write_u8(0x900, 1);                                        // 65th
  io.write_u8(0x901, 1);
  std::string rest = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_lines(rest, "[gba:io] unhandled W1"), 63u);
  EXPECT_EQ(count_lines(rest, "further unhandled-I/O warnings suppressed"), 1u);
  EXPECT_EQ(io.io_unhandled, 2u + 65u);
}

TEST(IoDiagnostics, CaptureRecordsWritesByWidthAndWraps) {
  gba::GbaIo io;
  ASSERT_TRUE(gba_mmio_capture_enabled());
  uint64_t base = gba_mmio_capture_total();
  io.write_u32(0x100, 0x00C30000u);  // one record of size 4, not two halves
  io.write_u16(0x200, 0x1);          // plain halfword path: not captured
  io.write_u16_captured(0x208, 0x1);
  io.write_u8(0x410, 0x5);
  io.read_u32(0x200);  // reads never captured
  ASSERT_EQ(gba_mmio_capture_total(), base + 3);
  gba::MmioCaptureRecord rec[3];
  uint64_t start = 0;
  ASSERT_EQ(gba_mmio_capture_copy(base, 3, rec, &start), 3u);
  EXPECT_EQ(start, base);
  EXPECT_EQ(rec[0].address, 0x04000100u);
  EXPECT_EQ(rec[0].size, 4u);
  EXPECT_EQ(rec[0].value, 0x00C30000u);
  EXPECT_EQ(rec[1].address, 0x04000208u);
  EXPECT_EQ(rec[1].size, 2u);
  EXPECT_EQ(rec[2].address, 0x04000410u);
  EXPECT_EQ(rec[2].size, 1u);

  // Past the end: nothing copied, start reported unchanged.
  uint64_t total = gba_mmio_capture_total();
  EXPECT_EQ(gba_mmio_capture_copy(total + 5, 4, rec, &start), 0u);
  EXPECT_EQ(start, total + 5);

  // Fill past the ring's size: the oldest record moves on.
  while (gba_mmio_capture_total() < gba::kMmioCaptureSlots + 1) io.write_u8(0x000, 0);
  EXPECT_EQ(gba_mmio_capture_oldest(), 1u);
  EXPECT_EQ(gba_mmio_capture_copy(0, 1, rec, &start), 1u);
  EXPECT_EQ(start, 1u);
}

TEST(IoDiagnostics, StateDumpAndHash) {
  gba::GbaIo io;
  io.write_u16(0x200, 0x0081);
  io.write_u16(0x208, 1);
  uint64_t h = io.state_hash();
  char line[512];
  int n = io.format_state(line, sizeof line);
  ASSERT_GT(n, 0);
  ASSERT_LT(n, int(sizeof line));
  std::string s(line);
  EXPECT_EQ(s.rfind("ie 0081 if 0000 ime 1 dispstat 0000 waitcnt 0000 halted 0 t0_cnt 0000", 0), 0u) << s;
  EXPECT_EQ(s.back(), '\n');
  char tiny[8];
  EXPECT_EQ(io.format_state(tiny, sizeof tiny), int(std::string(line).find(" t0_cnt")));
  io.timer_prescale_acc[2] = 5;
  EXPECT_NE(io.state_hash(), h);
  io.io_unhandled = 99;  // counters are not hashed
  io.timer_prescale_acc[2] = 0;
  EXPECT_EQ(io.state_hash(), h);
}

}  // namespace
