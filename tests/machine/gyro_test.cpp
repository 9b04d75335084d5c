#include "machine/gyro.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "machine/gpio.h"
#include "tests/support/scoped_switch.h"

namespace {

using gba::GbaGyro;

using testsupport::ScopedSwitch;

std::vector<uint8_t> image_with_code(const char* code, size_t size = 0x200) {
  std::vector<uint8_t> image(size, 0);
  std::memcpy(image.data() + 0xAC, code, 4);
  return image;
}

// The game's side: pins 0 and 1 outputs, pin 2 input; load, then clock 15
// falling edges, reading pin 2 before each.
uint16_t read_sample(gba::GbaGpioPort& port) {
  port.write(0xC8, 1);
  port.write(0xC6, 0x3);
  port.write(0xC4, 0x1);  // load
  port.write(0xC4, 0x2);
  uint16_t word = 0;
  for (int i = 0; i < 16; ++i) {
    word = static_cast<uint16_t>(word << 1 | ((port.read(0xC4) >> 2) & 1));
    port.write(0xC4, 0x0);  // falling clock: next bit
    port.write(0xC4, 0x2);
  }
  return word;
}

struct GyroFixture : ::testing::Test {
  ScopedSwitch no_test_value{"VELMORANT_GYRO_TEST", std::nullopt};
  std::vector<uint8_t> image = image_with_code("RGYE");
};

TEST_F(GyroFixture, EnabledOnlyForTheSensorCartridgeWithALongEnoughImage) {
  GbaGyro gyro;
  gyro.configure(image.data(), 176);
  EXPECT_TRUE(gyro.is_enabled());
  gyro.configure(image.data(), 175);
  EXPECT_FALSE(gyro.is_enabled());
  gyro.configure(nullptr, 0);
  EXPECT_FALSE(gyro.is_enabled());
  const auto other = image_with_code("AXVE");
  gyro.configure(other.data(), other.size());
  EXPECT_FALSE(gyro.is_enabled());
}

TEST_F(GyroFixture, SampleClocksOutMostSignificantBitFirst) {
  GbaGyro gyro;
  gyro.configure(image.data(), image.size());
  EXPECT_EQ(gyro.read_pin(2), -1) << "undriven until the first load";
  gyro.write_pins(0x1);
  EXPECT_EQ(gyro.read_pin(2), 0) << "bit 15 of 0x0700";
  EXPECT_EQ(gyro.read_pin(0), -1);

  gba::GbaGpioPort port;
  port.attach(&gyro);
  EXPECT_EQ(read_sample(port), 0x0700);
  // After bit 0 zeros follow.
  port.write(0xC4, 0x0);
  EXPECT_EQ(port.read(0xC4) & 0x4, 0u);

  struct Case {
    int32_t value;
    uint16_t word;
  };
  for (const Case c : {Case{-5000, 0}, Case{5000, 4095}, Case{-1, 1791}, Case{300, 2092}}) {
    gyro.set_value(c.value);
    EXPECT_EQ(read_sample(port), c.word) << c.value;
  }
}

TEST_F(GyroFixture, LoadWinsOverAFallingClock) {
  GbaGyro gyro;
  gyro.configure(image.data(), image.size());
  gyro.set_value(0x800 - 1792);  // word 0x0800: bit 15 clear, bit 11 set
  gyro.write_pins(0x2);
  gyro.write_pins(0x1);  // pin 0 set and pin 1 falling: only loads
  EXPECT_EQ(gyro.shift_register, 0x1000);
}

TEST_F(GyroFixture, TestValueFromTheEnvironment) {
  struct Case {
    const char* text;
    int32_t value;
  };
  for (const Case c : {Case{"0x100", 256}, Case{"010", 8}, Case{"-9999", -1792}, Case{"tilt", 0}}) {
    ScopedSwitch env("VELMORANT_GYRO_TEST", c.text);
    GbaGyro gyro;
    gyro.configure(image.data(), image.size());
    EXPECT_EQ(gyro.value, c.value) << c.text;
    EXPECT_FALSE(gyro.sweep_mode);
  }
}

TEST_F(GyroFixture, SweepIsATriangleOverTwoHundredFortyLoads) {
  ScopedSwitch env("VELMORANT_GYRO_TEST", "sweep");
  GbaGyro gyro;
  gyro.configure(image.data(), image.size());
  ASSERT_TRUE(gyro.sweep_mode);
  std::vector<int32_t> values;
  for (int i = 0; i < 241; ++i) values.push_back(static_cast<int32_t>(gyro.sample()) - 1792);
  EXPECT_EQ(values[0], -1280);
  EXPECT_EQ(values[119], 1280);
  EXPECT_EQ(values[120], 1280);
  EXPECT_EQ(values[239], -1280);
  EXPECT_EQ(values[240], -1280);
  EXPECT_EQ(values[60], 60 * 2560 / 119 - 1280);
}

}  // namespace
