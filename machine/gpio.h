// The cartridge's 4-bit general-purpose port (data 0xC4, direction 0xC6,
// control 0xC8 in the ROM area) and the interface of the devices wired to it.
#pragma once

#include <array>
#include <cstdint>

namespace gba {

class GpioDevice {
 public:
  virtual ~GpioDevice() = default;
  // Whether the device is present on this cartridge: a field, not a call,
  // since the port is looked at on every check of the bus's page table.
  bool is_enabled() const { return enabled; }
  // The port's 4-bit data latch after a data write (bit 0 is pin 0).
  virtual void write_pins(uint8_t latch) = 0;
  // The level the device drives on `pin` (0 or 1), or -1 when it drives none.
  virtual int32_t read_pin(int pin) const = 0;

  bool enabled = false;
};

class GbaGpioPort {
 public:
  static constexpr uint32_t kDataOffset = 0xC4;
  static constexpr uint32_t kDirectionOffset = 0xC6;
  static constexpr uint32_t kControlOffset = 0xC8;
  static constexpr int kMaxDevices = 4;

  // Ignores null, a device already attached and any beyond the fourth.
  void attach(GpioDevice* device);
  bool any_enabled() const {
    for (int32_t i = 0; i < device_count; ++i)
      if (devices[i]->is_enabled()) return true;
    return false;
  }
  // Re-reads the input pins from the enabled devices, first answer wins.
  void update_inputs();
  // Data register: latch bits on output pins, device levels on input pins.
  uint8_t pin_value() const;
  // Register bytes at ROM offsets 0xC4-0xC9; 0 while the port is not readable.
  uint32_t read(uint32_t rom_offset) const;
  void write(uint32_t rom_offset, uint32_t value);

  uint8_t data_latch = 0;
  uint8_t input_levels = 0;
  uint8_t direction = 0;  // set bit: pin driven by the game
  bool readable = false;  // control register bit 0
  std::array<GpioDevice*, kMaxDevices> devices{};
  int32_t device_count = 0;
};

}  // namespace gba
