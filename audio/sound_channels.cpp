#include "audio/sound_channels.h"

namespace gba {
namespace {

constexpr uint8_t kDuty[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};
constexpr uint32_t kNoiseDivisor[8] = {8, 16, 32, 48, 64, 80, 96, 112};
// Wave volume as multiplier / divisor by volume code.
constexpr int kWaveMul[4] = {0, 1, 1, 1};
constexpr int kWaveDiv[4] = {1, 1, 2, 4};

// A timer clock with limit L: true when the step fires.
inline bool clock_timer(uint32_t& timer, uint32_t limit) {
  if (timer + 1 < limit) {
    ++timer;
    return false;
  }
  timer = 0;
  return true;
}

inline void step_envelope(uint8_t step, uint8_t increase, uint8_t& volume, uint32_t& timer, uint32_t rate) {
  if (step == 0) return;
  if (!clock_timer(timer, (rate >> 6) * step)) return;
  if (increase) {
    if (volume <= 14) ++volume;
  } else if (volume > 0) {
    --volume;
  }
}

template <typename Len>
inline void step_length(uint8_t enable, Len& length, uint32_t& timer, uint8_t& active, uint32_t rate) {
  if (!enable) return;
  if (!clock_timer(timer, rate >> 8)) return;
  if (length > 0) {
    --length;
    if (length == 0) active = 0;
  }
}

inline int square_once(SquareChannel& ch, bool with_sweep, uint32_t p, uint32_t rate) {
  if (!sounds(ch)) return 0;
  ch.phase += p;
  const uint32_t step = (2048u - ch.frequency) * 16u;
  while (ch.phase >= step) {
    ch.phase -= step;
    ch.duty_position = static_cast<uint8_t>((ch.duty_position + 1) & 7);
  }
  step_envelope(ch.envelope_step, ch.envelope_increase, ch.volume, ch.envelope_timer, rate);
  step_length(ch.length_enable, ch.length, ch.length_timer, ch.active, rate);
  // The sweep still runs on the sample in which the length cleared active.
  if (with_sweep && ch.sweep_time > 0 && clock_timer(ch.sweep_timer, (rate >> 7) * ch.sweep_time)) {
    const uint32_t delta = ch.frequency >> (ch.sweep_shift & 7);
    if (ch.sweep_decrease) {
      ch.frequency = static_cast<uint16_t>(ch.frequency - delta);
    } else if (ch.frequency + delta > 2047) {
      ch.active = 0;
    } else {
      ch.frequency = static_cast<uint16_t>(ch.frequency + delta);
    }
  }
  if (!ch.active) return 0;
  return kDuty[ch.duty & 3][ch.duty_position & 7] ? ch.volume : -static_cast<int>(ch.volume);
}

inline int wave_once(WaveChannel& ch, const uint8_t wave_ram[32], uint32_t p, uint32_t rate) {
  if (!sounds(ch)) return 0;
  ch.phase += p;
  const uint32_t step = (2048u - ch.frequency) * 8u;
  const uint32_t span = ch.two_banks ? 64u : 32u;
  while (ch.phase >= step) {
    ch.phase -= step;
    ch.position = static_cast<uint8_t>((ch.position + 1u) % span);
  }
  step_length(ch.length_enable, ch.length, ch.length_timer, ch.active, rate);
  if (!ch.active) return 0;
  const uint32_t k = (ch.bank & 1u) * 32u + ch.position;
  const uint8_t byte = wave_ram[(k >> 1) & 31];
  const int digit = (k & 1) ? (byte & 0x0F) : (byte >> 4);
  const int mul = ch.force75 ? 3 : kWaveMul[ch.volume_code & 3];
  const int div = ch.force75 ? 4 : kWaveDiv[ch.volume_code & 3];
  return ((2 * digit - 15) * mul) / div;
}

inline int noise_once(NoiseChannel& ch, uint32_t p, uint32_t rate) {
  if (!sounds(ch)) return 0;
  const uint32_t period = (kNoiseDivisor[ch.divisor_code & 7] << (ch.clock_shift & 15)) << 2;
  ch.phase += p;
  while (ch.phase >= period) {
    ch.phase -= period;
    const uint16_t bit = (ch.lfsr ^ (ch.lfsr >> 1)) & 1;
    ch.lfsr = static_cast<uint16_t>((ch.lfsr >> 1) | (bit << 14));
    if (ch.short_mode) ch.lfsr = static_cast<uint16_t>((ch.lfsr & ~(1u << 6)) | (bit << 6));
  }
  step_envelope(ch.envelope_step, ch.envelope_increase, ch.volume, ch.envelope_timer, rate);
  step_length(ch.length_enable, ch.length, ch.length_timer, ch.active, rate);
  if (!ch.active) return 0;
  return (ch.lfsr & 1) ? -static_cast<int>(ch.volume) : ch.volume;
}

// A channel stays off until a register write triggers it, and writes come
// between runs: once off, the rest of the run is silence.
template <typename Channel, typename Once>
inline void run_steps(const Channel& ch, Once once, int16_t* out, uint32_t n) {
  uint32_t i = 0;
  for (; i < n && sounds(ch); ++i) out[i] = static_cast<int16_t>(once());
  for (; i < n; ++i) out[i] = 0;
}

}  // namespace

int step_square(SquareChannel& ch, bool with_sweep, uint32_t p, uint32_t rate) {
  return square_once(ch, with_sweep, p, rate);
}

int step_wave(WaveChannel& ch, const uint8_t wave_ram[32], uint32_t p, uint32_t rate) {
  return wave_once(ch, wave_ram, p, rate);
}

int step_noise(NoiseChannel& ch, uint32_t p, uint32_t rate) { return noise_once(ch, p, rate); }

void run_square(SquareChannel& ch, bool with_sweep, uint32_t p, uint32_t rate, int16_t* out, uint32_t n) {
  run_steps(
      ch, [&] { return square_once(ch, with_sweep, p, rate); }, out, n);
}

void run_wave(WaveChannel& ch, const uint8_t wave_ram[32], uint32_t p, uint32_t rate, int16_t* out, uint32_t n) {
  run_steps(
      ch, [&] { return wave_once(ch, wave_ram, p, rate); }, out, n);
}

void run_noise(NoiseChannel& ch, uint32_t p, uint32_t rate, int16_t* out, uint32_t n) {
  run_steps(
      ch, [&] { return noise_once(ch, p, rate); }, out, n);
}

}  // namespace gba
