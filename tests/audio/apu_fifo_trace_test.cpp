// The FIFO pop trace; its switch is read once per process, so this file runs
// on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/audio/apu_driver.h"
#include "tests/support/scoped_switch.h"

using audio_test::ApuDriver;

TEST(ApuFifoTrace, SwitchValuesThatLeaveItOff) {
  for (const char* value : {"0", "", "0x1"}) {
    EXPECT_EXIT(
        {
          platform::set_switch("VELMORANT_AUDIO_FIFO_TRACE", value);
          std::exit(gba_audio_fifo_trace_enabled() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << '"' << value << '"';
  }
}

TEST(ApuFifoTrace, RingKeepsTheNewestPops) {
  platform::set_switch("VELMORANT_AUDIO_FIFO_TRACE", "1");
  ASSERT_TRUE(gba_audio_fifo_trace_enabled());
  ApuDriver d;
  auto is_zero = [](const gba::FifoTraceRecord& r) {
    uint8_t bytes[32];
    std::memcpy(bytes, &r, 32);
    for (uint8_t b : bytes)
      if (b) return false;
    return true;
  };
  EXPECT_TRUE(is_zero(d.apu.fifo_trace_record(0)));

  d.w16(0x82, 0x4000);  // B on timer 1
  for (uint32_t i = 1; i <= 375; ++i) {
    d.w32(0xA4, (i & 0x7F) * 0x01010101u);
    for (int k = 0; k < 4; ++k) d.apu.on_timer_overflow(1);
  }
  // 1,500 pops: record 0 is pop 477.
  EXPECT_EQ(d.apu.fifo_trace_count, 1024u);
  const gba::FifoTraceRecord rec = d.apu.fifo_trace_record(0);
  const int word = (477 - 1) / 4 + 1;
  EXPECT_EQ(rec.fifo, 1);
  EXPECT_EQ(rec.sample, int8_t(word & 0x7F));
  EXPECT_EQ(rec.slots, d.apu.samples_per_event());
  EXPECT_EQ(rec.start, rec.slots - 1);  // the event is due: only the last slot
  EXPECT_EQ(rec.until, 1u);
  EXPECT_EQ(rec.count, 0);  // queued after the load
  EXPECT_EQ(rec.remaining, 4 - (477 - 1) % 4);
  // The 32 bytes are the record's little-endian layout.
  uint8_t bytes[32];
  std::memcpy(bytes, &rec, 32);
  EXPECT_EQ(bytes[8], 1);
  EXPECT_EQ(int8_t(bytes[26]), rec.sample);
  EXPECT_EQ(d.apu.fifo_trace_record(1023).sample, int8_t(375 & 0x7F));
  EXPECT_TRUE(is_zero(d.apu.fifo_trace_record(1024)));
}
