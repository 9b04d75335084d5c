// Light sensor on the cartridge port: the game resets a counter, clocks it up
// and watches a comparator that rises once the count reaches 255 - light.
#pragma once

#include <cstdint>
#include <functional>

#include "machine/gpio.h"

namespace gba {

class GbaSolarSensor final : public GpioDevice {
 public:
  // Answers a light level; its low 8 bits count.
  using LightProvider = std::function<int32_t(const GbaSolarSensor&)>;

  GbaSolarSensor() = default;

  // Enabled when requested and TOVREK_SOLAR_OFF is unset; TOVREK_SOLAR_FIXED
  // (0-255) pins the level. Keeps the override and the provider.
  void configure(bool requested);
  // Override, else pinned level, else provider (low 8 bits), else -1.
  int32_t light_level() const;
  // Complement of the same source's value; all ones without a source.
  uint32_t inverted_level() const;
  void set_light_provider(LightProvider provider) { light_provider = std::move(provider); }

  void write_pins(uint8_t latch) override;
  int32_t read_pin(int pin) const override;

  LightProvider light_provider;
  uint16_t counter = 0;  // modulo 4096
  uint8_t threshold = 0xFF;
  bool clock_low = false;
  bool selected = false;  // chip select is active low
  bool fixed = false;
  int32_t override_level = -1;  // light level from the run driver; negative means none
  uint8_t fixed_level = 0;
};

}  // namespace gba
