#include "machine/gpio.h"

#include <algorithm>

namespace gba {

void GbaGpioPort::attach(GpioDevice* device) {
  if (!device || device_count >= kMaxDevices) return;
  const auto attached = devices.begin() + device_count;
  if (std::find(devices.begin(), attached, device) != attached) return;
  devices[device_count++] = device;
}

void GbaGpioPort::update_inputs() {
  uint8_t levels = 0;
  for (int pin = 0; pin < 4; ++pin) {
    if (direction & (1u << pin)) continue;
    for (int32_t i = 0; i < device_count; ++i) {
      if (!devices[i]->is_enabled()) continue;
      const int32_t level = devices[i]->read_pin(pin);
      if (level >= 0) {
        levels |= static_cast<uint8_t>((level & 1) << pin);
        break;
      }
    }
  }
  input_levels = levels;
}

uint8_t GbaGpioPort::pin_value() const {
  return static_cast<uint8_t>(((data_latch & direction) | (input_levels & ~direction)) & 0xF);
}

uint32_t GbaGpioPort::read(uint32_t rom_offset) const {
  if (!readable) return 0;
  switch (rom_offset) {
    case kDataOffset: return pin_value();
    case kDirectionOffset: return direction;
    case kControlOffset: return 1;
    default: return 0;
  }
}

void GbaGpioPort::write(uint32_t rom_offset, uint32_t value) {
  switch (rom_offset) {
    case kDataOffset:
      data_latch = static_cast<uint8_t>(value & 0xF);
      for (int32_t i = 0; i < device_count; ++i) {
        if (devices[i]->is_enabled()) devices[i]->write_pins(data_latch);
      }
      update_inputs();
      break;
    case kDirectionOffset:
      direction = static_cast<uint8_t>(value & 0xF);
      update_inputs();
      break;
    case kControlOffset: readable = (value & 1) != 0; break;
    default: break;
  }
}

}  // namespace gba
