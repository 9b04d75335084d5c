// The I/O block end to end: a guest program whose interrupt handler counts
// timer, VBlank, DMA and serial interrupts while its main loop halts.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/bus.h"
#include "tests/machine/machine_harness.h"
#include "tests/support/picture.h"

namespace {

uint32_t iwram_word(gba::GbaBus& bus, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, bus.iwram + offset, 4);
  return v;
}

TEST(IoProgram, InterruptsWakeTheHaltedCpuAndReachTheHandler) {
  machine_harness::Machine m;
  ASSERT_TRUE(m.load_file(testsupport::test_programs_dir() + "/io_interrupts.gba"));
  ASSERT_TRUE(m.run_frames(10)) << m.error();
  gba::GbaBus& bus = m.bus();
  uint32_t timer = iwram_word(bus, 0), vblank = iwram_word(bus, 4), dma = iwram_word(bus, 8),
           serial = iwram_word(bus, 12), wakes = iwram_word(bus, 16);
  // The tenth VBlank starts 160 lines + 9 frames in: 2,725,184 cycles, and
  // timer 0 overflows every 16,384.
  EXPECT_GE(timer, 164u);
  EXPECT_LE(timer, 167u);
  EXPECT_GE(vblank, 9u);
  EXPECT_LE(vblank, 10u);
  EXPECT_EQ(dma, vblank);  // the repeating VBlank DMA raises its own interrupt
  EXPECT_EQ(serial, 1u);
  EXPECT_GE(wakes, timer);
  EXPECT_LE(wakes, timer + vblank + serial + 1);
  const uint32_t copied[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  EXPECT_EQ(std::memcmp(bus.ewram, copied, sizeof copied), 0);
}

}  // namespace
