#include "machine/gyro.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/switches.h"

namespace gba {

namespace {

// Game codes (header offset 0xAC) of the rotation-sensor cartridge, one per
// region.
constexpr char kGyroGameCodes[][5] = {"RGYE", "RGYJ", "RGYP"};

constexpr size_t kGameCodeOffset = 0xAC;
constexpr size_t kMinImageSize = 176;  // through the game code's last byte
constexpr int32_t kSampleBias = 1792;

int32_t clamp_value(long long value) {
  return static_cast<int32_t>(std::clamp<long long>(value, GbaGyro::kMinValue, GbaGyro::kMaxValue));
}

}  // namespace

void GbaGyro::configure(const uint8_t* image, size_t size) {
  *this = GbaGyro();
  if (!image || size < kMinImageSize) return;
  const bool match = std::any_of(std::begin(kGyroGameCodes), std::end(kGyroGameCodes), [image](const char* code) {
    return std::memcmp(image + kGameCodeOffset, code, 4) == 0;
  });
  if (!match) return;
  enabled = true;
  const platform::Switches& sw = platform::switches();
  if (sw.gyro_sweep)
    sweep_mode = true;
  else if (sw.gyro_value)
    value = clamp_value(*sw.gyro_value);
}

void GbaGyro::set_value(int32_t new_value) { value = clamp_value(new_value); }

uint16_t GbaGyro::next_sample_word() {
  if (sweep_mode) {
    // Triangle from -1280 up to +1280 over 120 loads and back over the next 120.
    const uint32_t t = sweep_counter++ % 240;
    const int64_t u = t < 120 ? t : 239 - t;
    const int32_t swept = static_cast<int32_t>(u * 2560 / 119) - 1280;
    return static_cast<uint16_t>(swept + kSampleBias);
  }
  return static_cast<uint16_t>(value + kSampleBias);
}

uint16_t GbaGyro::sample() {
  const uint16_t word = next_sample_word();
  shift_register = word;
  return word;
}

void GbaGyro::write_pins(uint8_t latch) {
  const bool load = (latch & 1) != 0;
  const bool clock = (latch & 2) != 0;
  if (load) {
    const uint16_t word = next_sample_word();
    output_bit = static_cast<uint8_t>(word >> 15);
    shift_register = static_cast<uint16_t>(word << 1);
    output_valid = true;
  } else if (previous_clock && !clock) {
    output_bit = static_cast<uint8_t>(shift_register >> 15);
    shift_register = static_cast<uint16_t>(shift_register << 1);
    output_valid = true;
  }
  previous_clock = clock;
}

int32_t GbaGyro::read_pin(int pin) const { return pin == 2 && output_valid ? output_bit : -1; }

}  // namespace gba
