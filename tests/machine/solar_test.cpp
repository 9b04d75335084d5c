#include "machine/solar_sensor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "machine/gpio.h"
#include "tests/support/scoped_switch.h"

namespace {

using gba::GbaSolarSensor;

using testsupport::ScopedSwitch;

struct SolarFixture : ::testing::Test {
  ScopedSwitch no_off{"TOVREK_SOLAR_OFF", std::nullopt};
  ScopedSwitch no_fixed{"TOVREK_SOLAR_FIXED", std::nullopt};
};

// The game's measurement: select (pin 2 low), reset (pin 1), then clock pin 0
// until the comparator on pin 3 rises. Returns the clocks needed, or -1.
int measure(gba::GbaGpioPort& port, int limit = 5000) {
  port.write(0xC8, 1);
  port.write(0xC6, 0x7);
  port.write(0xC4, 0x2);  // reset
  port.write(0xC4, 0x0);
  for (int clocks = 0; clocks <= limit; ++clocks) {
    if (port.read(0xC4) & 0x8) return clocks;
    port.write(0xC4, 0x1);
    port.write(0xC4, 0x0);
  }
  return -1;
}

TEST_F(SolarFixture, ClocksToTheComparatorMeasureTheLight) {
  GbaSolarSensor solar;
  solar.configure(true);
  ASSERT_TRUE(solar.is_enabled());
  gba::GbaGpioPort port;
  port.attach(&solar);
  struct Case {
    int32_t level;
    int clocks;
  };
  for (const Case c : {Case{255, 0}, Case{0, 255}, Case{128, 127}, Case{0x1FF, 0}}) {
    solar.override_level = c.level & 0xFF;
    EXPECT_EQ(measure(port), c.clocks) << c.level;
  }
  solar.override_level = -1;  // no source at all: as darkness
  EXPECT_EQ(solar.light_level(), -1);
  EXPECT_EQ(measure(port), 255);
}

TEST_F(SolarFixture, LightSourcesInOrderOfPrecedence) {
  ScopedSwitch fixed("TOVREK_SOLAR_FIXED", "0x40");
  GbaSolarSensor solar;
  solar.set_light_provider([](const GbaSolarSensor&) { return 0x1C8; });
  solar.configure(true);
  EXPECT_EQ(solar.light_level(), 0x40);
  solar.override_level = 0;
  EXPECT_EQ(solar.light_level(), 0) << "an override beats the pinned level";
  solar.override_level = -1;
  solar.fixed = false;
  EXPECT_EQ(solar.light_level(), 0xC8) << "the provider's low 8 bits";
  EXPECT_EQ(solar.inverted_level(), ~0x1C8u);
  solar.write_pins(0x2);
  EXPECT_EQ(solar.threshold, 255 - 0xC8);
}

TEST_F(SolarFixture, PinnedLevelFromTheEnvironment) {
  struct Case {
    const char* text;
    bool pinned;
    uint8_t level;
  };
  for (const Case c : {Case{"128", true, 128}, Case{"0x10", true, 16}, Case{"256", false, 0}, Case{"-1", false, 0},
                       Case{"bright", false, 0}}) {
    ScopedSwitch fixed("TOVREK_SOLAR_FIXED", c.text);
    GbaSolarSensor solar;
    ::testing::internal::CaptureStdout();
    solar.configure(true);
    const std::string line = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(solar.fixed, c.pinned) << c.text;
    EXPECT_EQ(solar.fixed_level, c.level) << c.text;
    EXPECT_EQ(line, c.pinned ? "solar_sensor=ENABLED (TOVREK_SOLAR_FIXED pinned)\n" : "solar_sensor=ENABLED\n")
        << c.text;
  }
}

TEST_F(SolarFixture, SwitchedOffEvenByAnEmptyValue) {
  ScopedSwitch off("TOVREK_SOLAR_OFF", "");
  GbaSolarSensor solar;
  ::testing::internal::CaptureStdout();
  solar.configure(true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(solar.is_enabled());
}

TEST_F(SolarFixture, CounterWrapsAndDeselectHoldsEverything) {
  GbaSolarSensor solar;
  solar.configure(true);
  solar.override_level = 255 - 10;  // threshold 10
  solar.write_pins(0x3);            // reset and rising edge in one write: counts after the reset
  EXPECT_EQ(solar.counter, 1);
  for (int i = 1; i < 4096; ++i) {
    solar.write_pins(0x0);
    solar.write_pins(0x1);
  }
  EXPECT_EQ(solar.counter, 0) << "4096 clocks wrap the counter";
  EXPECT_EQ(solar.read_pin(3), 0);
  solar.write_pins(0x4);  // deselected: nothing counts, pin 3 undriven
  solar.write_pins(0x5);
  EXPECT_EQ(solar.counter, 0);
  EXPECT_EQ(solar.read_pin(3), -1);
  EXPECT_EQ(solar.read_pin(0), -1);
}

}  // namespace
