#include "machine/gpio.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using gba::GbaGpioPort;

// Drives fixed levels (-1 for none) and records what it was written.
class FakeDevice : public gba::GpioDevice {
 public:
  explicit FakeDevice(std::array<int32_t, 4> levels, bool present = true) : levels_(levels) { enabled = present; }
  void write_pins(uint8_t latch) override { writes.push_back(latch); }
  int32_t read_pin(int pin) const override { return levels_[pin]; }

  std::vector<uint8_t> writes;

 private:
  std::array<int32_t, 4> levels_;
};

TEST(GpioPort, AttachIgnoresNullDuplicatesAndAFifthDevice) {
  GbaGpioPort port;
  FakeDevice a({-1, -1, -1, -1}), b({-1, -1, -1, -1}), c({-1, -1, -1, -1}), d({-1, -1, -1, -1}), e({-1, -1, -1, -1});
  port.attach(nullptr);
  port.attach(&a);
  port.attach(&a);
  EXPECT_EQ(port.device_count, 1);
  for (FakeDevice* device : {&b, &c, &d, &e}) port.attach(device);
  EXPECT_EQ(port.device_count, 4);
  port.write(0xC4, 0x3);
  EXPECT_TRUE(e.writes.empty());
  EXPECT_EQ(a.writes, std::vector<uint8_t>{0x3});
}

TEST(GpioPort, EnabledOnlyWhenSomeDeviceIs) {
  GbaGpioPort port;
  FakeDevice off({1, 1, 1, 1}, false);
  port.attach(&off);
  EXPECT_FALSE(port.any_enabled());
  FakeDevice on({-1, -1, -1, -1});
  port.attach(&on);
  EXPECT_TRUE(port.any_enabled());
}

TEST(GpioPort, RegistersReadOnlyWhileReadable) {
  GbaGpioPort port;
  FakeDevice device({-1, -1, 1, -1});
  port.attach(&device);
  port.write(0xC6, 0x1B);  // direction keeps 4 bits
  EXPECT_EQ(port.read(0xC4), 0u);
  EXPECT_EQ(port.read(0xC6), 0u);
  EXPECT_EQ(port.read(0xC8), 0u);
  port.write(0xC8, 1);
  EXPECT_EQ(port.read(0xC4), 0x4u);  // pin 2 input driven high
  EXPECT_EQ(port.read(0xC6), 0xBu);
  EXPECT_EQ(port.read(0xC8), 1u);
  for (uint32_t high_byte : {0xC5u, 0xC7u, 0xC9u}) EXPECT_EQ(port.read(high_byte), 0u);
  port.write(0xC8, 0);
  EXPECT_EQ(port.read(0xC8), 0u);
}

TEST(GpioPort, PinsMixTheGamesLatchAndTheDevicesLevels) {
  GbaGpioPort port;
  FakeDevice disabled({0, 0, 0, 0}, false);
  FakeDevice first({-1, 1, 1, -1});   // pins 1 and 2
  FakeDevice second({1, 0, -1, -1});  // pin 0, and pin 1 where the first already answers
  for (FakeDevice* device : {&disabled, &first, &second}) port.attach(device);
  port.write(0xC8, 1);

  port.write(0xC6, 0x4);             // pin 2 output, the rest inputs
  port.write(0xC4, 0xF0 | 0x8);      // latch 0x8: pin 2 low although a device drives it
  EXPECT_EQ(port.read(0xC4), 0x3u);  // pin 0 from the second, pin 1 from the first, pin 3 undriven
  EXPECT_EQ(first.writes, std::vector<uint8_t>{0x8}) << "the whole latch, input pins included";
  EXPECT_TRUE(disabled.writes.empty());

  port.write(0xC6, 0xF);  // all outputs: the latch reads back
  EXPECT_EQ(port.read(0xC4), 0x8u);
}

TEST(GpioPort, OnlyDataAndDirectionWritesRefreshTheInputs) {
  GbaGpioPort port;
  bool level_high = false;
  class Switch : public gba::GpioDevice {
   public:
    explicit Switch(const bool& level) : level_(level) { enabled = true; }
    void write_pins(uint8_t) override {}
    int32_t read_pin(int pin) const override { return pin == 0 ? (level_ ? 1 : 0) : -1; }

   private:
    const bool& level_;
  } device(level_high);
  port.attach(&device);
  port.write(0xC8, 1);
  port.write(0xC4, 0);
  EXPECT_EQ(port.read(0xC4), 0u);
  level_high = true;
  port.write(0xC8, 1);
  EXPECT_EQ(port.read(0xC4), 0u) << "control writes do not sample the pins";
  port.write(0xC6, 0);
  EXPECT_EQ(port.read(0xC4), 1u);
}

}  // namespace
