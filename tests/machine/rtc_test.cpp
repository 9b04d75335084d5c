#include "machine/rtc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "machine/gpio.h"
#include "tests/support/scoped_switch.h"

namespace {

using gba::GbaRtc;

using testsupport::ScopedSwitch;

constexpr int64_t kLeapDayAfternoon = 1709211909;  // 2024-02-29 13:05:09, a Thursday

std::vector<uint8_t> image_with_signature(size_t at) {
  std::vector<uint8_t> image(0x400, 0);
  std::memcpy(image.data() + at, "SIIRTC_V001", std::min<size_t>(11, image.size() - at));
  return image;
}

// The game's side of the serial link through the cartridge port: pin 0 clock,
// pin 1 data, pin 2 chip select.
struct RtcWire {
  gba::GbaGpioPort port;
  explicit RtcWire(GbaRtc& rtc) {
    port.attach(&rtc);
    port.write(0xC8, 1);
  }
  void begin() {
    port.write(0xC6, 0x7);
    port.write(0xC4, 0x1);  // select low, clock high
    port.write(0xC4, 0x5);  // select rises
  }
  void end() { port.write(0xC4, 0x1); }
  void send_bit(int bit) {
    port.write(0xC6, 0x7);
    port.write(0xC4, static_cast<uint32_t>(0x4 | bit << 1));
    port.write(0xC4, static_cast<uint32_t>(0x5 | bit << 1));
  }
  void send_byte(uint8_t byte, bool msb_first) {
    for (int i = 0; i < 8; ++i) send_bit((byte >> (msb_first ? 7 - i : i)) & 1);
  }
  int read_bit() {
    port.write(0xC6, 0x5);  // pin 1 becomes an input
    port.write(0xC4, 0x4);
    port.write(0xC4, 0x5);  // the bit is ready right after the rising clock
    return (port.read(0xC4) >> 1) & 1;
  }
  uint8_t read_byte(bool msb_first) {
    uint8_t byte = 0;
    for (int i = 0; i < 8; ++i) byte |= static_cast<uint8_t>(read_bit() << (msb_first ? 7 - i : i));
    return byte;
  }
  // Command in the usual form (high bits 0110, sent first bit highest, data
  // least significant bit first).
  std::vector<uint8_t> read_register(uint8_t reg, size_t count) {
    begin();
    send_byte(static_cast<uint8_t>(0x60 | reg << 1 | 1), true);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) bytes.push_back(read_byte(false));
    end();
    return bytes;
  }
  void write_register(uint8_t reg, const std::vector<uint8_t>& bytes) {
    begin();
    send_byte(static_cast<uint8_t>(0x60 | reg << 1), true);
    for (uint8_t byte : bytes) send_byte(byte, false);
    end();
  }
};

struct RtcFixture : ::testing::Test {
  ScopedSwitch no_off{"TOVREK_RTC_OFF", std::nullopt};
  ScopedSwitch epoch{"TOVREK_RTC_EPOCH", std::to_string(kLeapDayAfternoon)};
  ScopedSwitch no_trace{"TOVREK_TRACE_RTC", std::nullopt};
  std::vector<uint8_t> image = image_with_signature(0x101);

  // Constructed after the environment is set.
  GbaRtc make_configured() {
    GbaRtc rtc;
    rtc.configure(image.data(), image.size());
    return rtc;
  }
};

TEST_F(RtcFixture, SignatureAnywhereEnablesTheClock) {
  GbaRtc rtc = make_configured();
  EXPECT_TRUE(rtc.is_enabled()) << "found at an odd offset";
  EXPECT_TRUE(rtc.latched);
  const auto at_end = image_with_signature(0x400 - 8);
  rtc.configure(at_end.data(), at_end.size());
  EXPECT_TRUE(rtc.is_enabled());
  rtc.configure(at_end.data(), at_end.size() - 1);
  EXPECT_FALSE(rtc.is_enabled());
  rtc.configure(image.data(), 7);
  EXPECT_FALSE(rtc.is_enabled());

  ScopedSwitch off("TOVREK_RTC_OFF", "");
  rtc.configure(image.data(), image.size());
  EXPECT_FALSE(rtc.is_enabled()) << "an empty value still switches it off";
}

TEST_F(RtcFixture, DateAndTimeReadInBothBitOrders) {
  GbaRtc rtc = make_configured();
  rtc.status = 0x40;  // 24-hour mode
  RtcWire wire(rtc);
  const std::vector<uint8_t> expected = {0x24, 0x02, 0x29, 0x04, 0x13, 0x05, 0x09};
  EXPECT_EQ(wire.read_register(2, 7), expected);

  // 0x65 sent in the other order arrives as 0xA6, is reversed back, and then
  // answers most significant bit first.
  wire.begin();
  wire.send_byte(0x65, false);
  EXPECT_EQ(rtc.command, 0xA6);
  EXPECT_FALSE(rtc.lsb_first);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 7; ++i) bytes.push_back(wire.read_byte(true));
  wire.end();
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(rtc.phase, GbaRtc::kIdle);

  EXPECT_EQ(wire.read_register(3, 3), (std::vector<uint8_t>{0x13, 0x05, 0x09}));
  EXPECT_EQ(wire.read_register(1, 1), std::vector<uint8_t>{0x40});
}

TEST_F(RtcFixture, HourByteFollowsTheTwelveHourFlag) {
  struct Case {
    int64_t time_of_day;
    uint8_t status;
    uint8_t hour_byte;
  };
  const Case cases[] = {{30 * 60, 0x00, 0x12},   {13 * 3600 + 5 * 60, 0x00, 0x81},
                        {30 * 60, 0x40, 0x00},   {13 * 3600 + 5 * 60, 0x40, 0x13},
                        {12 * 3600, 0x00, 0x92}, {11 * 3600, 0x00, 0x11}};
  for (const Case& c : cases) {
    GbaRtc rtc = make_configured();
    rtc.host_time_set = true;
    rtc.host_time = 1709164800 + c.time_of_day;  // 2024-02-29 00:00:00
    rtc.status = c.status;
    RtcWire wire(rtc);
    EXPECT_EQ(wire.read_register(3, 3)[0], c.hour_byte) << c.time_of_day;
  }
}

TEST_F(RtcFixture, WrittenDatesAreClampedAndHeldAsAnOffset) {
  GbaRtc rtc = make_configured();
  rtc.status = 0x40;
  RtcWire wire(rtc);
  // Month 0 and day 0 become January 1; minute 0x75 becomes 59; hour 0x3F is v = 45, at most 23.
  wire.write_register(2, {0x31, 0x00, 0x00, 0x03, 0x3F, 0x75, 0x30});
  EXPECT_EQ(wire.read_register(2, 7), (std::vector<uint8_t>{0x31, 0x01, 0x01, 0x03, 0x23, 0x59, 0x30}));
  EXPECT_EQ(rtc.base_seconds, kLeapDayAfternoon) << "the time source itself is not moved";

  // Register 3 sets only the time of day.
  wire.write_register(3, {0x08, 0x00, 0x00});
  EXPECT_EQ(wire.read_register(2, 7), (std::vector<uint8_t>{0x31, 0x01, 0x01, 0x03, 0x08, 0x00, 0x00}));

  // 12-hour mode: 0x87 is 7 pm.
  rtc.status = 0x00;
  wire.write_register(3, {0x87, 0x15, 0x00});
  rtc.status = 0x40;
  EXPECT_EQ(wire.read_register(3, 3)[0], 0x19);
}

TEST_F(RtcFixture, FixedEpochStandsStillAndResetClearsStatusAndOffset) {
  ScopedSwitch zero("TOVREK_RTC_EPOCH", "0");
  GbaRtc rtc = make_configured();
  RtcWire wire(rtc);
  EXPECT_EQ(wire.read_register(2, 7), (std::vector<uint8_t>{0x70, 0x01, 0x01, 0x04, 0x12, 0x00, 0x00}));
  rtc.steady_base -= 1000;  // as if the run went on for 1000 s
  EXPECT_EQ(rtc.now_seconds(), 0);
  wire.write_register(3, {0x10, 0x20, 0x30});  // 12-hour mode: 10:20:30 am
  rtc.steady_base -= 1000;
  EXPECT_EQ(rtc.now_seconds(), 10 * 3600 + 20 * 60 + 30);

  wire.write_register(1, {0x40});
  EXPECT_EQ(rtc.status, 0x40);
  wire.begin();
  wire.send_byte(0x60, true);  // register 0: the command alone
  wire.end();
  EXPECT_EQ(rtc.status, 0);
  EXPECT_EQ(rtc.offset, 0);
  EXPECT_EQ(rtc.now_seconds(), 0);
}

TEST_F(RtcFixture, WithoutAnEpochTheLatchedClockAdvances) {
  ScopedSwitch no_epoch("TOVREK_RTC_EPOCH", std::nullopt);
  GbaRtc rtc = make_configured();
  ASSERT_FALSE(rtc.epoch_set);
  const int64_t start = rtc.now_seconds();
  rtc.steady_base -= 1000;
  EXPECT_GE(rtc.now_seconds() - start, 1000);
  EXPECT_LE(rtc.now_seconds() - start, 1002);
  rtc.host_time_set = true;  // the run driver's time rules from then on
  rtc.host_time = 86400;
  rtc.offset = 5;
  EXPECT_EQ(rtc.now_seconds(), 86405);
}

TEST_F(RtcFixture, DataPinReadsTheOutputBitAtAnyTime) {
  GbaRtc rtc = make_configured();
  rtc.output_bit = 1;
  EXPECT_EQ(rtc.read_pin(1), 1);
  EXPECT_EQ(rtc.read_pin(0), -1);
  EXPECT_EQ(rtc.read_pin(2), -1);
  RtcWire wire(rtc);
  wire.end();
  wire.port.write(0xC6, 0x5);
  wire.port.write(0xC4, 0x0);
  EXPECT_EQ(wire.port.read(0xC4), 0x2u) << "chip select low";
}

TEST_F(RtcFixture, SnapshotKeepsTheSavedTimeAndRefusesAShortPart) {
  ScopedSwitch no_epoch("TOVREK_RTC_EPOCH", std::nullopt);
  GbaRtc saved = make_configured();
  RtcWire wire(saved);
  wire.write_register(2, {0x19, 0x07, 0x04, 0x04, 0x12, 0x00, 0x00});
  wire.begin();
  wire.send_byte(0x65, true);  // stop halfway through an answer
  wire.read_byte(false);
  wire.read_bit();
  gba::SnapshotBuffer body;
  saved.save_state(body);
  ASSERT_EQ(body.size(), GbaRtc::kStateSize);

  GbaRtc later = make_configured();
  later.steady_base -= 86400;  // this clock has been running for a day
  gba::SnapshotReader in{body.data(), body.data() + body.size(), true};
  ASSERT_TRUE(later.load_state(in));
  EXPECT_TRUE(in.ok);
  EXPECT_EQ(in.cur, body.data() + body.size());
  EXPECT_EQ(later.offset, 0);
  EXPECT_LE(later.now_seconds() - saved.now_seconds(), 1);
  EXPECT_GE(later.now_seconds() - saved.now_seconds(), -1);
  EXPECT_EQ(later.byte_index, saved.byte_index);
  EXPECT_EQ(later.bit_count, saved.bit_count);
  EXPECT_EQ(later.data, saved.data);
  // The answer continues where it stopped.
  RtcWire rest(later);
  EXPECT_EQ(rest.read_byte(false) & 0x7F, saved.data[1] >> 1);

  // Damaged parts: short, and counts beyond the seven data bytes.
  GbaRtc untouched = make_configured();
  const int64_t before = untouched.base_seconds;
  gba::SnapshotReader short_in{body.data(), body.data() + 44, true};
  EXPECT_FALSE(untouched.load_state(short_in));
  EXPECT_FALSE(short_in.ok);
  EXPECT_EQ(untouched.base_seconds, before);
  EXPECT_EQ(short_in.cur, body.data());

  gba::SnapshotBuffer wild = body;
  wild[9] = 200;                                 // bit count
  for (int i = 10; i < 26; ++i) wild[i] = 0xFF;  // byte index and byte count
  gba::SnapshotReader wild_in{wild.data(), wild.data() + wild.size(), true};
  GbaRtc limited = make_configured();
  ASSERT_TRUE(limited.load_state(wild_in));
  EXPECT_EQ(limited.byte_index, 7u);
  EXPECT_EQ(limited.byte_count, 7u);
  EXPECT_LE(limited.bit_count, 7);
}

TEST(RtcCalendar, KnownDatesAndRoundTrips) {
  struct Case {
    int64_t seconds;
    int32_t year;
    uint8_t month, day, weekday, hour, minute, second;
  };
  const Case cases[] = {
      {0, 1970, 1, 1, 4, 0, 0, 0},          {-1, 1969, 12, 31, 3, 23, 59, 59},
      {951782400, 2000, 2, 29, 2, 0, 0, 0}, {kLeapDayAfternoon, 2024, 2, 29, 4, 13, 5, 9},
      {4107542400, 2100, 3, 1, 1, 0, 0, 0}, {-11676096000, 1600, 1, 1, 6, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const RtcCivilTime t = rtc_civil_from_seconds(c.seconds);
    EXPECT_EQ(t.year, c.year) << c.seconds;
    EXPECT_EQ(t.month, c.month) << c.seconds;
    EXPECT_EQ(t.day, c.day) << c.seconds;
    EXPECT_EQ(t.weekday, c.weekday) << c.seconds;
    EXPECT_EQ(t.hour, c.hour) << c.seconds;
    EXPECT_EQ(t.minute, c.minute) << c.seconds;
    EXPECT_EQ(t.second, c.second) << c.seconds;
    EXPECT_EQ(rtc_seconds_from_civil(t), c.seconds);
  }
  for (int64_t s = -20000LL * 86400; s < 60000LL * 86400; s += 86400LL * 37 + 3671) {
    EXPECT_EQ(rtc_seconds_from_civil(rtc_civil_from_seconds(s)), s);
  }
  // Days beyond the month's length carry into the next month.
  RtcCivilTime feb31;
  feb31.year = 2023;
  feb31.month = 2;
  feb31.day = 31;
  const RtcCivilTime carried = rtc_civil_from_seconds(rtc_seconds_from_civil(feb31));
  EXPECT_EQ(carried.month, 3);
  EXPECT_EQ(carried.day, 3);
}

TEST_F(RtcFixture, TraceLines) {
  ScopedSwitch trace("TOVREK_TRACE_RTC", "");
  GbaRtc rtc = make_configured();
  ASSERT_TRUE(rtc.trace);
  RtcWire wire(rtc);
  rtc.status = 0x40;
  ::testing::internal::CaptureStderr();
  wire.write_register(3, {0x07, 0x08, 0x09});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "rtc: cmd reg=3 write len=3 msb\n"
            "rtc: clock set to 2024-02-29 07:08:09 (offset -21420 s)\n");
}

}  // namespace
