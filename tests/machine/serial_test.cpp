// Serial port: the built-in transfer with nobody answering, and link device
// attachment.
#include <gtest/gtest.h>

#include <stdexcept>

#include "machine/io.h"
#include "machine/serial.h"

namespace {

using gba::GbaIo;

TEST(Serial, BuiltInTransferTimes) {
  struct Case {
    uint16_t siocnt;
    uint32_t cycles;
  };
  const Case cases[] = {{0x0081, 512}, {0x0083, 64}, {0x1081, 2048}, {0x1083, 256}};
  for (const Case& c : cases) {
    GbaIo io;
    io.write_u32(0x120, 0x12345678);
    io.write_u16(0x128, c.siocnt);
    EXPECT_EQ(io.cycles_to_serial_event(), c.cycles);
    io.advance_serial(c.cycles - 1);
    EXPECT_EQ(io.read_u16(0x128) & 0x80, 0x80) << std::hex << c.siocnt;
    EXPECT_EQ(io.cycles_to_serial_event(), 1u);
    io.advance_serial(1);
    EXPECT_EQ(io.read_u16(0x128), c.siocnt & ~0x80);
    EXPECT_EQ(io.read_u32(0x120), 0xFFFFFFFFu);
    EXPECT_EQ(io.cycles_to_serial_event(), 0xFFFFFFFFu);
    EXPECT_EQ(io.if_flags(), 0);
  }
}

TEST(Serial, CompletionRequestsInterruptWhenEnabled) {
  GbaIo io;
  io.write_u16(0x128, 0x5083);
  io.advance_serial(255);
  EXPECT_EQ(io.if_flags(), 0);
  io.advance_serial(300);  // overshoot completes once
  EXPECT_EQ(io.if_flags(), gba::kIrqSerial);
}

TEST(Serial, ExternalClockNeverCompletes) {
  GbaIo io;
  io.write_u16(0x128, 0x0080);
  EXPECT_EQ(io.cycles_to_serial_event(), 0xFFFFFFFFu);
  io.advance_serial(100000);
  EXPECT_EQ(io.read_u16(0x128), 0x0080);
}

TEST(Serial, StartWhileRunningNeitherRestartsNorLengthens) {
  GbaIo io;
  io.write_u16(0x128, 0x0081);
  io.advance_serial(500);
  io.write_u16(0x128, 0x0001);  // clear start then set it again
  io.write_u16(0x128, 0x1081);
  EXPECT_EQ(io.cycles_to_serial_event(), 12u);
  io.advance_serial(12);
  EXPECT_EQ(io.read_u16(0x128) & 0x80, 0);
}

TEST(Serial, ByteWritesOnlyStore) {
  GbaIo io;
  io.write_u8(0x128, 0x81);
  EXPECT_EQ(io.cycles_to_serial_event(), 0xFFFFFFFFu);
}

class RecordingDevice : public gba::GbaSerialDevice {
 public:
  uint16_t read_register(uint32_t offset) override { return static_cast<uint16_t>(0xA000 | offset); }
  void write_register(uint32_t offset, uint16_t value, uint16_t mask) override {
    last_offset = offset;
    last_value = value;
    last_mask = mask;
  }
  void advance(uint32_t cycles) override { advanced += cycles; }
  uint32_t cycles_to_event() override { return 77; }
  void on_attach_changed() override { ++attach_changes; }

  uint32_t last_offset = 0;
  uint16_t last_value = 0, last_mask = 0;
  uint64_t advanced = 0;
  int attach_changes = 0;
};

TEST(SerialDevice, TakesOverRegistersAndTiming) {
  GbaIo io;
  RecordingDevice dev;
  io.write_u16(0x128, 0x0081);  // a running built-in transfer is abandoned
  io.attach_serial_device(&dev);
  EXPECT_FALSE(io.serial_active);
  EXPECT_EQ(dev.owner, &io);
  EXPECT_EQ(dev.attach_changes, 1);
  EXPECT_EQ(io.read_u16(0x12A), 0xA12A);
  EXPECT_EQ(io.read_u8(0x135), 0xA1);
  EXPECT_EQ(io.read_u32(0x120), 0xA122A120u);
  io.write_u8(0x129, 0x5A);
  EXPECT_EQ(dev.last_offset, 0x128u);
  EXPECT_EQ(dev.last_value, 0x5A00);
  EXPECT_EQ(dev.last_mask, 0xFF00);
  io.write_u16(0x134, 0x8000);
  EXPECT_EQ(dev.last_mask, 0xFFFF);
  io.advance_serial(9);
  EXPECT_EQ(dev.advanced, 9u);
  EXPECT_EQ(io.cycles_to_serial_event(), 77u);
  dev.raise_irq();
  EXPECT_EQ(io.if_flags(), gba::kIrqSerial);
  // Outside the serial range the block answers itself.
  io.write_u16(0x130, 0);
  EXPECT_EQ(io.read_u16(0x130), 0x3FF);
}

TEST(SerialDevice, AttachRules) {
  GbaIo a, b;
  RecordingDevice dev;
  a.attach_serial_device(&dev);
  a.attach_serial_device(&dev);  // same device again: nothing happens
  EXPECT_EQ(dev.attach_changes, 1);
  EXPECT_THROW(b.attach_serial_device(&dev), std::logic_error);
  EXPECT_EQ(b.serial_device, nullptr);
  a.attach_serial_device(nullptr);
  EXPECT_EQ(dev.owner, nullptr);
  EXPECT_EQ(dev.attach_changes, 2);
  b.attach_serial_device(&dev);
  EXPECT_EQ(b.serial_device, &dev);
}

TEST(SerialDevice, DestroyedDeviceDetachesItself) {
  GbaIo io;
  {
    RecordingDevice dev;
    io.attach_serial_device(&dev);
  }
  EXPECT_EQ(io.serial_device, nullptr);
  io.write_u16(0x128, 0x0083);
  EXPECT_EQ(io.cycles_to_serial_event(), 64u);
}

}  // namespace
