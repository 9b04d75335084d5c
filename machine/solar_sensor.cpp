#include "machine/solar_sensor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/log.h"
#include "platform/switches.h"

namespace gba {

void GbaSolarSensor::configure(bool requested) {
  enabled = requested && !platform::switches().solar_off;
  counter = 0;
  threshold = 0xFF;
  clock_low = false;
  selected = false;
  fixed = false;
  fixed_level = 0;
  if (const std::optional<uint8_t>& pinned = platform::switches().solar_fixed) {
    fixed = true;
    fixed_level = *pinned;
  }
  if (enabled) {
    platform::out_now("solar_sensor=ENABLED%s\n", fixed ? " (TOVREK_SOLAR_FIXED pinned)" : "");
  }
}

int32_t GbaSolarSensor::light_level() const {
  if (override_level >= 0) return override_level;
  if (fixed) return fixed_level;
  if (light_provider) return light_provider(*this) & 0xFF;
  return -1;
}

uint32_t GbaSolarSensor::inverted_level() const {
  if (override_level >= 0) return ~static_cast<uint32_t>(override_level);
  if (fixed) return ~static_cast<uint32_t>(fixed_level);
  if (light_provider) return ~static_cast<uint32_t>(light_provider(*this));
  return 0xFFFFFFFFu;
}

void GbaSolarSensor::write_pins(uint8_t latch) {
  const bool clock = (latch & 1) != 0;
  const bool reset = (latch & 2) != 0;
  const bool deselect = (latch & 4) != 0;
  selected = !deselect;
  if (deselect) return;
  if (reset) {
    clock_low = true;
    counter = 0;
    // 255 - level; without any light source this is 0xFF, as for darkness.
    threshold = static_cast<uint8_t>(inverted_level());
  }
  if (clock && clock_low) counter = static_cast<uint16_t>((counter + 1) & 0xFFF);
  clock_low = !clock;
}

int32_t GbaSolarSensor::read_pin(int pin) const {
  if (pin != 3 || !selected) return -1;
  return counter >= threshold ? 1 : 0;
}

}  // namespace gba
