// Serial link port: the interface of a link device that can take over the
// serial registers and the port's timing. Without a device the I/O block runs
// its own countdown (a transfer with nobody answering).
#pragma once

#include <cstdint>

namespace gba {

class GbaIo;

class GbaSerialDevice {
 public:
  GbaSerialDevice() = default;
  GbaSerialDevice(const GbaSerialDevice&) = delete;
  GbaSerialDevice& operator=(const GbaSerialDevice&) = delete;
  // Detaches from the owning block, if any.
  virtual ~GbaSerialDevice();

  virtual uint16_t read_register(uint32_t offset) = 0;
  virtual void write_register(uint32_t offset, uint16_t value, uint16_t mask) = 0;
  virtual void advance(uint32_t cycles) = 0;
  virtual uint32_t cycles_to_event() = 0;
  // Called after the device was attached to or detached from a block.
  virtual void on_attach_changed() {}

  // Requests the serial interrupt of the owning block (a finished transfer).
  void raise_irq();

  GbaIo* owner = nullptr;
};

// Cycles of a built-in transfer by (SIOCNT bit 1) | (SIOCNT bit 12) << 1.
inline constexpr uint32_t kSerialTransferCycles[4] = {0x200, 0x40, 0x800, 0x100};

}  // namespace gba
