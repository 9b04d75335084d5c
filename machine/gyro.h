// Rotation sensor on the cartridge port: the game loads a 16-bit sample and
// clocks it out most significant bit first on pin 2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/gpio.h"

namespace gba {

class GbaGyro final : public GpioDevice {
 public:
  static constexpr int32_t kMinValue = -1792;
  static constexpr int32_t kMaxValue = 2303;

  GbaGyro() = default;

  // Enables the sensor for the cartridges that carry it (by game code) and
  // resets its state; reads VELMORANT_GYRO_TEST when enabled.
  void configure(const uint8_t* image, size_t size);
  // Stores the host rotation, clamped to -1792..2303.
  void set_value(int32_t value);
  // Takes the next sample word into the shift register and returns it.
  uint16_t sample();

  void write_pins(uint8_t latch) override;
  int32_t read_pin(int pin) const override;

  bool previous_clock = false;
  bool output_valid = false;
  uint8_t output_bit = 0;
  bool sweep_mode = false;
  int32_t value = 0;
  uint16_t shift_register = 0;
  uint32_t sweep_counter = 0;

 private:
  uint16_t next_sample_word();
};

}  // namespace gba
