// Records of the four programmable tone generators.
#pragma once

#include <cstdint>

namespace gba {

struct SquareChannel {
  uint8_t active;
  uint8_t duty;    // 0-3
  uint8_t length;  // 64 - (value & 63), counts down
  uint8_t length_enable;
  uint8_t envelope_initial;
  uint8_t envelope_increase;
  uint8_t envelope_step;  // 0 = off
  uint8_t volume;
  uint16_t frequency;  // 11 bits
  uint32_t phase;
  uint8_t duty_position;  // 0-7
  uint32_t envelope_timer;
  uint32_t length_timer;
  // first channel only
  uint8_t sweep_shift;
  uint8_t sweep_decrease;
  uint8_t sweep_time;
  uint32_t sweep_timer;
};

struct WaveChannel {
  uint8_t active;
  uint8_t playback_enable;
  uint8_t two_banks;
  uint8_t bank;
  uint16_t length;  // 256 - value
  uint8_t length_enable;
  uint8_t volume_code;  // 0-3
  uint8_t force75;
  uint16_t frequency;
  uint32_t phase;
  uint8_t position;  // 0-31, or 0-63 with two banks
  uint32_t length_timer;
};

struct NoiseChannel {
  uint8_t active;
  uint8_t length;
  uint8_t length_enable;
  uint8_t envelope_initial;
  uint8_t envelope_increase;
  uint8_t envelope_step;
  uint8_t volume;
  uint8_t divisor_code;  // 0-7
  uint8_t short_mode;
  uint8_t clock_shift;  // 0-15
  uint16_t lfsr;
  uint32_t phase;
  uint32_t envelope_timer;
  uint32_t length_timer;
};

// Whether a channel makes sound: one that does not gives 0 at every step and
// keeps its state, until a register write starts it.
inline bool sounds(const SquareChannel& ch) { return ch.active != 0; }
inline bool sounds(const WaveChannel& ch) { return ch.active != 0 && ch.playback_enable != 0; }
inline bool sounds(const NoiseChannel& ch) { return ch.active != 0; }

// Per-sample stepping; each returns the channel output (-15..15).
// rate = samples per second, p = cycles per sample.
int step_square(SquareChannel& ch, bool with_sweep, uint32_t p, uint32_t rate);
int step_wave(WaveChannel& ch, const uint8_t wave_ram[32], uint32_t p, uint32_t rate);
int step_noise(NoiseChannel& ch, uint32_t p, uint32_t rate);

// `n` steps in a row, the outputs in out[0..n): the same as n single steps.
void run_square(SquareChannel& ch, bool with_sweep, uint32_t p, uint32_t rate, int16_t* out, uint32_t n);
void run_wave(WaveChannel& ch, const uint8_t wave_ram[32], uint32_t p, uint32_t rate, int16_t* out, uint32_t n);
void run_noise(NoiseChannel& ch, uint32_t p, uint32_t rate, int16_t* out, uint32_t n);

}  // namespace gba
