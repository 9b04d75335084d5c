#include "audio/sound_channels.h"

#include <algorithm>
#include <array>

namespace gba {
namespace {

constexpr uint8_t kDuty[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};
// Wraps of the duty position from each position until the duty bit changes.
constexpr auto kDutyHeld = [] {
  std::array<std::array<uint8_t, 8>, 4> t{};
  for (int d = 0; d < 4; ++d)
    for (int q = 0; q < 8; ++q) {
      int k = 1;
      while (kDuty[d][(q + k) & 7] == kDuty[d][q]) ++k;
      t[d][q] = uint8_t(k);
    }
  return t;
}();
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

// The limits the envelope, length and sweep timers are clocked to.
inline uint32_t envelope_limit(uint8_t step, uint32_t rate) { return (rate >> 6) * step; }
inline uint32_t length_limit(uint32_t rate) { return rate >> 8; }
inline uint32_t sweep_limit(uint8_t time, uint32_t rate) { return (rate >> 7) * time; }

// Steps in a row from now in which a timer of limit L does not fire: its
// clock_timer only counts up (in the same unsigned arithmetic).
inline uint32_t free_steps(uint32_t timer, uint32_t limit) { return timer + 1 < limit ? limit - (timer + 1) : 0; }

// At most `left` steps from now in which the channel's envelope (or its
// length) timer fires none, and those steps passed on the timer.
template <typename Channel>
inline uint32_t envelope_free(const Channel& ch, uint32_t rate, uint32_t left) {
  return ch.envelope_step ? std::min(left, free_steps(ch.envelope_timer, envelope_limit(ch.envelope_step, rate)))
                          : left;
}
template <typename Channel>
inline uint32_t length_free(const Channel& ch, uint32_t rate, uint32_t left) {
  return ch.length_enable ? std::min(left, free_steps(ch.length_timer, length_limit(rate))) : left;
}
template <typename Channel>
inline void pass_envelope(Channel& ch, uint32_t count) {
  if (ch.envelope_step) ch.envelope_timer += count;
}
template <typename Channel>
inline void pass_length(Channel& ch, uint32_t count) {
  if (ch.length_enable) ch.length_timer += count;
}

inline void step_envelope(uint8_t step, uint8_t increase, uint8_t& volume, uint32_t& timer, uint32_t rate) {
  if (step == 0) return;
  if (!clock_timer(timer, envelope_limit(step, rate))) return;
  if (increase) {
    if (volume <= 14) ++volume;
  } else if (volume > 0) {
    --volume;
  }
}

template <typename Len>
inline void step_length(uint8_t enable, Len& length, uint32_t& timer, uint8_t& active, uint32_t rate) {
  if (!enable) return;
  if (!clock_timer(timer, length_limit(rate))) return;
  if (length > 0) {
    --length;
    if (length == 0) active = 0;
  }
}

inline int square_output(const SquareChannel& ch) {
  return kDuty[ch.duty & 3][ch.duty_position & 7] ? ch.volume : -static_cast<int>(ch.volume);
}

inline int wave_output(const WaveChannel& ch, const uint8_t wave_ram[32]) {
  const uint32_t k = (ch.bank & 1u) * 32u + ch.position;
  const uint8_t byte = wave_ram[(k >> 1) & 31];
  const int digit = (k & 1) ? (byte & 0x0F) : (byte >> 4);
  const int mul = ch.force75 ? 3 : kWaveMul[ch.volume_code & 3];
  const int div = ch.force75 ? 4 : kWaveDiv[ch.volume_code & 3];
  return ((2 * digit - 15) * mul) / div;
}

inline int noise_output(const NoiseChannel& ch) { return (ch.lfsr & 1) ? -static_cast<int>(ch.volume) : ch.volume; }

inline void square_wrap(SquareChannel& ch) { ch.duty_position = static_cast<uint8_t>((ch.duty_position + 1) & 7); }

inline void wave_wrap(WaveChannel& ch) {
  const uint32_t span = ch.two_banks ? 64u : 32u;
  ch.position = static_cast<uint8_t>((ch.position + 1u) % span);
}

inline void noise_wrap(NoiseChannel& ch) {
  const uint16_t bit = (ch.lfsr ^ (ch.lfsr >> 1)) & 1;
  ch.lfsr = static_cast<uint16_t>((ch.lfsr >> 1) | (bit << 14));
  if (ch.short_mode) ch.lfsr = static_cast<uint16_t>((ch.lfsr & ~(1u << 6)) | (bit << 6));
}

inline uint32_t square_period(const SquareChannel& ch) { return (2048u - ch.frequency) * 16u; }
inline uint32_t wave_period(const WaveChannel& ch) { return (2048u - ch.frequency) * 8u; }
inline uint32_t noise_period(const NoiseChannel& ch) {
  return (kNoiseDivisor[ch.divisor_code & 7] << (ch.clock_shift & 15)) << 2;
}

inline int square_once(SquareChannel& ch, bool with_sweep, uint32_t p, uint32_t rate) {
  if (!sounds(ch)) return 0;
  ch.phase += p;
  const uint32_t step = square_period(ch);
  while (ch.phase >= step) {
    ch.phase -= step;
    square_wrap(ch);
  }
  step_envelope(ch.envelope_step, ch.envelope_increase, ch.volume, ch.envelope_timer, rate);
  step_length(ch.length_enable, ch.length, ch.length_timer, ch.active, rate);
  // The sweep still runs on the sample in which the length cleared active.
  if (with_sweep && ch.sweep_time > 0 && clock_timer(ch.sweep_timer, sweep_limit(ch.sweep_time, rate))) {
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
  return square_output(ch);
}

inline int wave_once(WaveChannel& ch, const uint8_t wave_ram[32], uint32_t p, uint32_t rate) {
  if (!sounds(ch)) return 0;
  ch.phase += p;
  const uint32_t step = wave_period(ch);
  while (ch.phase >= step) {
    ch.phase -= step;
    wave_wrap(ch);
  }
  step_length(ch.length_enable, ch.length, ch.length_timer, ch.active, rate);
  if (!ch.active) return 0;
  return wave_output(ch, wave_ram);
}

inline int noise_once(NoiseChannel& ch, uint32_t p, uint32_t rate) {
  if (!sounds(ch)) return 0;
  const uint32_t period = noise_period(ch);
  ch.phase += p;
  while (ch.phase >= period) {
    ch.phase -= period;
    noise_wrap(ch);
  }
  step_envelope(ch.envelope_step, ch.envelope_increase, ch.volume, ch.envelope_timer, rate);
  step_length(ch.length_enable, ch.length, ch.length_timer, ch.active, rate);
  if (!ch.active) return 0;
  return noise_output(ch);
}

// `span` steps in which no timer of the channel fires: the phase alone
// moves, so the output holds until the phase has wrapped `held()` times (at
// least once) and each run of equal samples is filled at once. After j steps
// from a phase below the period it has wrapped (phase + j * p) / period
// times. `wrap` takes the phase past one period, `output` is the sample of
// a step, both as in the single step.
template <typename Held, typename Wrap, typename Output>
inline void phase_runs(uint32_t& phase, uint32_t period, uint32_t p, Held held, Wrap wrap, Output output, int16_t* out,
                       uint32_t span) {
  uint32_t i = 0;
  for (;;) {
    if (phase < period) {
      const uint64_t reach = uint64_t(held()) * period;
      const uint32_t still = static_cast<uint32_t>(std::min<uint64_t>(span - i, (reach - 1 - phase) / p));
      std::fill_n(out + i, still, static_cast<int16_t>(output()));
      phase += still * p;
      i += still;
      // The wraps within those steps, fewer than held(): the output holds.
      while (phase >= period) {
        phase -= period;
        wrap();
      }
      if (i == span) return;
    }
    phase += p;
    while (phase >= period) {
      phase -= period;
      wrap();
    }
    out[i++] = static_cast<int16_t>(output());
  }
}

// A channel stays off until a register write triggers it, and writes come
// between runs: once off, the rest of the run is silence. The steps in which
// a timer fires are made one at a time by `once`; `quiet(left)` gives how
// many steps from now fire none (at most left), which `runs(out, count)`
// makes in runs.
template <typename Channel, typename Once, typename Quiet, typename Runs>
inline void run_steps(const Channel& ch, Once once, Quiet quiet, Runs runs, int16_t* out, uint32_t n) {
  uint32_t i = 0;
  while (i < n && sounds(ch)) {
    const uint32_t count = quiet(n - i);
    if (count != 0) {
      runs(out + i, count);
      i += count;
      if (i == n) break;
    }
    out[i++] = static_cast<int16_t>(once());
  }
  std::fill(out + i, out + n, int16_t{0});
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
      ch, [&] { return square_once(ch, with_sweep, p, rate); },
      [&](uint32_t left) {
        left = length_free(ch, rate, envelope_free(ch, rate, left));
        if (with_sweep && ch.sweep_time > 0)
          left = std::min(left, free_steps(ch.sweep_timer, sweep_limit(ch.sweep_time, rate)));
        return left;
      },
      [&](int16_t* at, uint32_t count) {
        // At volume 0 every position gives 0: a whole cycle holds.
        const auto held = [&]() -> uint32_t { return ch.volume ? kDutyHeld[ch.duty & 3][ch.duty_position & 7] : 8; };
        phase_runs(
            ch.phase, square_period(ch), p, held, [&] { square_wrap(ch); }, [&] { return square_output(ch); }, at,
            count);
        pass_envelope(ch, count);
        pass_length(ch, count);
        if (with_sweep && ch.sweep_time > 0) ch.sweep_timer += count;
      },
      out, n);
}

void run_wave(WaveChannel& ch, const uint8_t wave_ram[32], uint32_t p, uint32_t rate, int16_t* out, uint32_t n) {
  run_steps(
      ch, [&] { return wave_once(ch, wave_ram, p, rate); }, [&](uint32_t left) { return length_free(ch, rate, left); },
      [&](int16_t* at, uint32_t count) {
        phase_runs(
            ch.phase, wave_period(ch), p, [] { return 1u; }, [&] { wave_wrap(ch); },
            [&] { return wave_output(ch, wave_ram); }, at, count);
        pass_length(ch, count);
      },
      out, n);
}

void run_noise(NoiseChannel& ch, uint32_t p, uint32_t rate, int16_t* out, uint32_t n) {
  run_steps(
      ch, [&] { return noise_once(ch, p, rate); },
      [&](uint32_t left) { return length_free(ch, rate, envelope_free(ch, rate, left)); },
      [&](int16_t* at, uint32_t count) {
        phase_runs(
            ch.phase, noise_period(ch), p, [] { return 1u; }, [&] { noise_wrap(ch); }, [&] { return noise_output(ch); },
            at, count);
        pass_envelope(ch, count);
        pass_length(ch, count);
      },
      out, n);
}

}  // namespace gba
