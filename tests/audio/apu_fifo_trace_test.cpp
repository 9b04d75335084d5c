// The FIFO pop trace; its switch is read once per process, so this file runs
// on its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/audio/apu_driver.h"

using audio_test::ApuDriver;

TEST(ApuFifoTrace, SwitchValuesThatLeaveItOff) {
  for (const char* value : {"0", "", "0x1"}) {
    EXPECT_EXIT(
        {
          setenv("VELMORANT_AUDIO_FIFO_TRACE", value, 1);
          std::exit(gba_audio_fifo_trace_enabled() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << '"' << value << '"';
  }
}

TEST(ApuFifoTrace, RingKeepsTheNewestPops) {
  setenv("VELMORANT_AUDIO_FIFO_TRACE", "1", 1);
  ASSERT_TRUE(gba_audio_fifo_trace_enabled());
  ApuDriver d;
  uint8_t rec[32];
  d.apu.fifo_trace_record(0, rec);
  for (uint8_t b : rec) ASSERT_EQ(b, 0);

  d.w16(0x82, 0x4000);  // B on timer 1
  for (uint32_t i = 1; i <= 375; ++i) {
    d.w32(0xA4, (i & 0x7F) * 0x01010101u);
    for (int k = 0; k < 4; ++k) d.apu.on_timer_overflow(1);
  }
  // 1,500 pops: record 0 is pop 477.
  EXPECT_EQ(d.apu.fifo_trace_count, 1024u);
  d.apu.fifo_trace_record(0, rec);
  const int word = (477 - 1) / 4 + 1;
  EXPECT_EQ(rec[8], 1);                         // FIFO B
  EXPECT_EQ(int8_t(rec[26]), int8_t(word & 0x7F));
  EXPECT_EQ(rec[20], d.apu.samples_per_event());  // slots
  EXPECT_EQ(rec[24], 0);                          // queued after the load
  EXPECT_EQ(rec[25], 4 - (477 - 1) % 4);          // bytes left before the shift
  d.apu.fifo_trace_record(1023, rec);
  EXPECT_EQ(int8_t(rec[26]), int8_t(375 & 0x7F));
  d.apu.fifo_trace_record(1024, rec);
  for (uint8_t b : rec) ASSERT_EQ(b, 0);
}
