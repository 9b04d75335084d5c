// Tone, wave and noise channels and the mix, driven through the registers.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "tests/audio/apu_driver.h"

constexpr double kPi = 3.14159265358979323846;

using audio_test::ApuDriver;
using audio_test::left_of;
using audio_test::right_of;

namespace {

int rising_crossings(const std::vector<uint32_t>& s) {
  int n = 0;
  for (size_t i = 1; i < s.size(); ++i)
    if (left_of(s[i - 1]) < 0 && left_of(s[i]) > 0) ++n;
  return n;
}

// Magnitude of one DFT bin of the left channel.
double dft_bin(const std::vector<uint32_t>& s, double hz, double rate) {
  double re = 0, im = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double a = 2 * kPi * hz * double(i) / rate;
    re += left_of(s[i]) * std::cos(a);
    im += left_of(s[i]) * std::sin(a);
  }
  return std::hypot(re, im) / double(s.size());
}

}  // namespace

TEST(ApuSquare, FrequencyDutyAndFundamental) {
  struct Case {
    uint16_t freq;
    uint8_t duty;
    double tone_hz;
    double high_fraction;
  };
  // tone = 131072 / (2048 - freq) Hz
  const Case cases[] = {{1792, 2, 512.0, 0.5}, {1536, 0, 256.0, 0.125}, {1920, 3, 1024.0, 0.75}};
  for (const Case& c : cases) {
    ApuDriver d;
    d.power_on();
    d.w16(0x80, 0x1177);  // channel 1 only, both sides
    d.sync();
    d.w16(0x62, uint16_t((0xF0 << 8) | (c.duty << 6)));  // volume 15, no envelope
    d.w16(0x64, uint16_t(0x8000 | c.freq));
    const auto s = d.record(32768);  // one second at 32,768 Hz
    ASSERT_EQ(s.size(), 32768u);
    EXPECT_EQ(rising_crossings(s), int(c.tone_hz)) << "freq " << c.freq;
    size_t high = 0;
    for (uint32_t v : s) {
      ASSERT_EQ(std::abs(left_of(v)), 15 * 600);
      ASSERT_EQ(left_of(v), right_of(v));
      high += left_of(v) > 0;
    }
    EXPECT_NEAR(double(high) / s.size(), c.high_fraction, 0.002);
    // The fundamental dominates its neighbours and the octave below.
    const double f0 = dft_bin(s, c.tone_hz, 32768.0);
    EXPECT_GT(f0, 10 * dft_bin(s, c.tone_hz * 0.5, 32768.0));
    EXPECT_GT(f0, 10 * dft_bin(s, c.tone_hz * 1.1, 32768.0));
  }
}

TEST(ApuSquare, EnvelopeFallsAndRises) {
  ApuDriver d;
  d.power_on();
  d.w16(0x80, 0x2277);  // channel 2 only
  d.sync();
  d.w16(0x68, 0xF180);  // initial 15, falling, step 1; duty 2
  d.w16(0x6C, 0x8000 | 1792);
  // One envelope step every 512 samples at 32,768 Hz.
  const auto s = d.record(16 * 512);
  for (int step = 0; step < 16; ++step) {
    const int expected = std::max(0, 15 - step) * 600;
    // Samples just before each step boundary hold that step's volume.
    const size_t i = size_t(step) * 512 + 500;
    EXPECT_EQ(std::abs(left_of(s[i])), step == 0 ? 15 * 600 : expected) << step;
  }

  ApuDriver up;
  up.power_on();
  up.w16(0x80, 0x2277);
  up.sync();
  up.w16(0x68, 0x0980);  // initial 0, rising, step 1: starts silent and fades in
  up.w16(0x6C, 0x8000 | 1792);
  EXPECT_EQ(up.apu.square2.active, 1);
  const auto r = up.record(4 * 512);
  EXPECT_EQ(std::abs(left_of(r[100])), 0);
  EXPECT_EQ(std::abs(left_of(r[3 * 512 + 100])), 3 * 600);
}

TEST(ApuSquare, RegisterEdgeCases) {
  // Restart with initial 0 and a falling envelope stays inactive.
  {
    ApuDriver d;
    d.power_on();
    d.w16(0x62, 0x0000);
    d.w16(0x64, 0x8000);
    EXPECT_EQ(d.apu.square1.active, 0);
  }
  // Length 0 in bits 0-5 loads 64; with length enable the channel stops after
  // 64 clocks of R >> 8 samples: a quarter second.
  {
    ApuDriver d;
    d.power_on();
    d.w16(0x62, 0xF000);
    EXPECT_EQ(d.apu.square1.length, 64);
    d.w16(0x64, 0xC000 | 1792);
    int16_t rec[6];
    int stopped_at = -1;
    for (int i = 0; i < 9000 && stopped_at < 0; ++i) {
      d.apu.render_sample(0, false, rec);
      if (!d.apu.square1.active) stopped_at = i + 1;
    }
    EXPECT_EQ(stopped_at, 64 * 128);
    // A restart with the counter at 0 reloads 64.
    d.w8(0x65, 0x80 | 0x40 | 7);
    EXPECT_EQ(d.apu.square1.length, 64);
  }
  // Sweep: shift 0 doubles; passing 2047 silences and keeps the frequency.
  {
    ApuDriver d;
    d.power_on();
    d.w8(0x60, 0x10);  // time 1, increase, shift 0
    d.w16(0x62, 0xF080);
    d.w16(0x64, 0x8000 | 600);
    int16_t rec[6];
    for (int i = 0; i < 256; ++i) d.apu.render_sample(0, false, rec);
    EXPECT_EQ(d.apu.square1.frequency, 1200);
    EXPECT_EQ(d.apu.square1.active, 1);
    for (int i = 0; i < 256; ++i) d.apu.render_sample(0, false, rec);
    EXPECT_EQ(d.apu.square1.frequency, 1200);
    EXPECT_EQ(d.apu.square1.active, 0);
    EXPECT_EQ(rec[0], 0);
  }
  // Sweep time 0 leaves the frequency alone even with a shift.
  {
    ApuDriver d;
    d.power_on();
    d.w8(0x60, 0x03);
    d.w16(0x62, 0xF080);
    d.w16(0x64, 0x8000 | 600);
    int16_t rec[6];
    for (int i = 0; i < 5000; ++i) d.apu.render_sample(0, false, rec);
    EXPECT_EQ(d.apu.square1.frequency, 600);
  }
}

TEST(ApuWave, PlaysItsPatternAndBanks) {
  ApuDriver d;
  d.power_on();
  d.w16(0x80, 0x4477);  // channel 3 only
  d.w8(0x70, 0x40);     // bank 1 selected: writes land in bank 0
  const uint8_t pattern[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                               0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  for (int i = 0; i < 16; i += 2) d.w16(0x90 + i, uint16_t(pattern[i] | pattern[i + 1] << 8));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d.apu.wave_ram[i], pattern[i]);
  for (int i = 16; i < 32; ++i) EXPECT_EQ(d.apu.wave_ram[i], 0);
  // Bank 0 selected: writes now change bank 1 only.
  d.w8(0x70, 0x80);
  d.w8(0x90, 0x77);
  EXPECT_EQ(d.apu.wave_ram[16], 0x77);
  EXPECT_EQ(d.apu.wave_ram[0], 0x01);

  d.sync();
  d.w16(0x72, 0x2000);         // volume code 1 (100 %)
  d.w16(0x74, 0x8000 | 1984);  // one digit per sample at 32,768 Hz
  const auto s = d.record(96);
  for (size_t n = 0; n < s.size(); ++n) {
    const uint32_t k = (n + 1) % 32;
    const int digit = (k & 1) ? (pattern[k / 2] & 0xF) : (pattern[k / 2] >> 4);
    ASSERT_EQ(left_of(s[n]), (2 * digit - 15) * 600) << n;
  }
  // Clearing playback enable silences at once.
  d.w8(0x70, 0x00);
  EXPECT_EQ(d.apu.wave.active, 0);
  // A restart without playback enable leaves it inactive.
  d.w8(0x75, 0x80 | 7);
  EXPECT_EQ(d.apu.wave.active, 0);
}

TEST(ApuWave, VolumeCodes) {
  struct Case {
    uint16_t cnt_h;
    int expected;  // digit 0: (2 * 0 - 15) scaled
  };
  const Case cases[] = {{0x0000, 0}, {0x2000, -15}, {0x4000, -7}, {0x6000, -3}, {0x8000, -11}};
  for (const Case& c : cases) {
    ApuDriver d;
    d.power_on();
    d.w8(0x70, 0x80);
    d.w16(0x72, c.cnt_h);
    d.w16(0x74, 0x8000);
    int16_t rec[6];
    d.apu.render_sample(0, false, rec);
    EXPECT_EQ(rec[2], c.expected) << std::hex << c.cnt_h;
  }
}

TEST(ApuNoise, ShiftRegisterPeriods) {
  struct Case {
    bool short_mode;
    size_t period;
    std::vector<size_t> divisors;
  };
  const Case cases[] = {{true, 127, {1}}, {false, 32767, {32767 / 7, 32767 / 31, 32767 / 151}}};
  for (const Case& c : cases) {
    ApuDriver d;
    d.power_on();
    d.w16(0x80, 0x8877);  // channel 4 only
    d.w16(0x78, 0xF000);  // volume 15, no envelope
    // Divisor code 0, clock shift 4: 512 cycles, one shift per sample.
    d.sync();
    d.w16(0x7C, uint16_t(0x8000 | 0x40 | (c.short_mode ? 0x08 : 0)));
    d.w16(0x7C, uint16_t(0x8000 | (c.short_mode ? 0x48 : 0x40)));
    const auto s = d.record(2 * c.period + 64);
    std::set<int> values;
    for (size_t i = 0; i + c.period < s.size(); ++i) {
      ASSERT_EQ(s[i], s[i + c.period]) << i;
      values.insert(left_of(s[i]));
    }
    EXPECT_EQ(values, (std::set<int>{-9000, 9000}));
    for (size_t p : c.divisors) {
      if (p == 1) continue;
      bool differs = false;
      for (size_t i = 0; i + p < s.size() && !differs; ++i) differs = s[i] != s[i + p];
      EXPECT_TRUE(differs) << "sub-period " << p;
    }
  }
}

TEST(ApuMix, MasterOffIsSilentButKeepsTime) {
  ApuDriver d;
  d.power_on();
  d.w16(0x62, 0xF080);
  d.w16(0x64, 0x8000 | 1792);
  d.w32(0xA0, 0x7F7F7F7F);
  d.w16(0x82, 0x0B0E);  // FIFO A both sides, full volume
  d.apu.on_timer_overflow(0);
  d.w8(0x84, 0x00);
  EXPECT_EQ(d.apu.square1.active, 0);
  d.sync();
  d.apu.settle();
  const uint64_t before = d.apu.samples_generated;
  const auto s = d.record(1000);
  EXPECT_EQ(s.size(), 1000u);
  EXPECT_EQ(d.apu.samples_generated - before, 1000u);
  for (uint32_t v : s) ASSERT_EQ(v, 0u);
  gba::SampleHistoryRecord h[4];
  uint64_t start = 0;
  ASSERT_EQ(d.apu.copy_history(d.apu.samples_generated - 4, 4, h, &start), 4u);
  for (const auto& r : h) {
    EXPECT_EQ(r.ch[0], 0);
    EXPECT_EQ(r.fifo_a, 0);
  }
}

TEST(ApuMix, ClampsAndVolumeCodes) {
  // Every tone channel at -15 on both sides: -60 x 600 clamps to -32767.
  ApuDriver d;
  d.power_on();
  d.w16(0x62, 0xF000);  // duty 0: position 0 is low
  d.w16(0x64, 0x8000);
  d.w16(0x68, 0xF000);
  d.w16(0x6C, 0x8000);
  d.w8(0x70, 0x80);
  d.w16(0x72, 0x2000);
  d.w16(0x74, 0x8000);  // wave memory all 0: digit 0 = -15
  d.w16(0x78, 0xF000);
  d.w16(0x7C, 0x80F0);  // very slow noise: lfsr 0x7FFF, bit 0 high = -15
  int16_t rec[6];
  uint32_t s = d.apu.render_sample(0, false, rec);
  EXPECT_EQ(left_of(s), -32767);
  EXPECT_EQ(right_of(s), -32767);
  EXPECT_EQ(rec[0] + rec[1] + rec[2] + rec[3], -60);

  // PSG code 3 silences the tone channels but not the FIFOs.
  d.w16(0x82, 0x0303 | 0x0B00);  // FIFO A both sides, half volume
  d.w32(0xA0, 0x00000010);
  d.apu.on_timer_overflow(0);
  // Right after construction the event is due, so the pop fills only the
  // last slot.
  const uint32_t last = d.apu.samples_per_event() - 1;
  s = d.apu.render_sample(last, true, rec);
  EXPECT_EQ(left_of(s), 16 * 2 * 48);
  EXPECT_EQ(right_of(s), 16 * 2 * 48);

  // One FIFO at full volume with -128 gives -24,576; both together clamp.
  ApuDriver f;
  f.power_on();
  f.w16(0x82, 0x330F);  // A and B both sides, both full volume, both timer 0
  f.w32(0xA0, 0x80808080);
  f.w32(0xA4, 0x80808080);
  f.apu.on_timer_overflow(0);
  s = f.apu.render_sample(last, true, rec);
  EXPECT_EQ(rec[4], -128);
  EXPECT_EQ(rec[5], -128);
  EXPECT_EQ(left_of(s), -32767);
  f.w16(0x82, 0x030F);  // B off both sides
  s = f.apu.render_sample(last, true, rec);
  EXPECT_EQ(left_of(s), -24576);

  // Master volume scales before the PSG divisor, truncating toward zero.
  ApuDriver v;
  v.power_on();
  v.w16(0x80, 0x1131);  // right 1, left 3, channel 1 both sides
  v.w16(0x82, 0x0000);  // PSG code 0: divisor 4
  v.w16(0x62, 0xF080);  // duty 2: position 0 is high
  v.w16(0x64, 0x8000);
  s = v.apu.render_sample(0, false, rec);
  EXPECT_EQ(left_of(s), ((15 * 3) / 7 / 4) * 600);
  EXPECT_EQ(right_of(s), ((15 * 1) / 7 / 4) * 600);
}

TEST(ApuRegisters, SixteenBitFifoStoreIsIgnored) {
  ApuDriver d;
  d.w16(0xA0, 0x1234);
  d.w8(0xA4, 0x56);
  EXPECT_EQ(d.apu.fifo_a.count, 0);
  EXPECT_EQ(d.apu.fifo_b.count, 0);
  d.w32(0xA0, 0x1234);
  EXPECT_EQ(d.apu.fifo_a.count, 1);
}

namespace {

auto fields(const gba::SquareChannel& c) {
  return std::tuple(c.active, c.duty, c.length, c.length_enable, c.envelope_initial, c.envelope_increase,
                    c.envelope_step, c.volume, c.frequency, c.phase, c.duty_position, c.envelope_timer, c.length_timer,
                    c.sweep_shift, c.sweep_decrease, c.sweep_time, c.sweep_timer);
}
auto fields(const gba::WaveChannel& c) {
  return std::tuple(c.active, c.playback_enable, c.two_banks, c.bank, c.length, c.length_enable, c.volume_code,
                    c.force75, c.frequency, c.phase, c.position, c.length_timer);
}
auto fields(const gba::NoiseChannel& c) {
  return std::tuple(c.active, c.length, c.length_enable, c.envelope_initial, c.envelope_increase, c.envelope_step,
                    c.volume, c.divisor_code, c.short_mode, c.clock_shift, c.lfsr, c.phase, c.envelope_timer,
                    c.length_timer);
}

// A channel's run of steps against the same steps one at a time: every
// output and the channel's whole record after.
template <typename Channel, typename Run, typename Step>
void expect_run_matches_steps(const Channel& start, uint32_t n, Run run, Step step, const char* what) {
  Channel ran = start, stepped = start;
  std::vector<int16_t> out(n + 1, 0x5A5A);
  run(ran, out.data(), n);
  ASSERT_EQ(out[n], 0x5A5A) << what << ": past the run";
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(out[i], step(stepped)) << what << " step " << i;
  EXPECT_TRUE(fields(ran) == fields(stepped)) << what;
}

}  // namespace

TEST(ApuChannelRuns, RunsGiveWhatSingleStepsGive) {
  // Runs long enough to cross several edges of each channel, with a timer
  // (envelope, length, sweep) firing midway, the channel stopping midway
  // and periods shorter than a sample, at every output rate.
  struct SquareCase {
    const char* what;
    uint16_t frequency;
    uint8_t duty, volume, envelope_step, envelope_increase, length_enable, length;
    uint8_t sweep_time, sweep_shift, sweep_decrease;
    uint32_t phase, envelope_timer, length_timer, sweep_timer;
  };
  const SquareCase squares[] = {
      {"steady tone", 1750, 2, 12, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0},
      {"envelope falls midway", 1900, 1, 9, 1, 0, 0, 64, 0, 0, 0, 100, 500, 0, 0},
      {"envelope rises to the top", 1000, 3, 13, 1, 1, 0, 64, 0, 0, 0, 0, 0, 0, 0},
      {"length stops it midway", 1800, 2, 15, 0, 0, 1, 2, 0, 0, 0, 0, 0, 120, 0},
      {"sweep raises the frequency", 1500, 2, 15, 0, 0, 0, 64, 1, 2, 0, 0, 0, 0, 200},
      {"sweep lowers the frequency", 1500, 0, 15, 0, 0, 0, 64, 2, 1, 1, 0, 0, 0, 0},
      {"sweep overflow stops it", 1900, 2, 15, 0, 0, 0, 64, 1, 0, 0, 0, 0, 0, 250},
      {"period below a sample", 2040, 2, 15, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0},
      {"phase past a shorter period", 2000, 2, 15, 0, 0, 0, 64, 0, 0, 0, 5000, 0, 0, 0},
      {"timers past their limits", 1750, 2, 8, 2, 0, 1, 40, 3, 1, 0, 0, 99999, 99999, 99999},
      {"all timers at once", 1234, 1, 7, 1, 1, 1, 64, 1, 1, 1, 17, 511, 127, 255},
      {"volume 0, high pitch", 2030, 2, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0},
      {"rises from volume 0 midway", 1950, 3, 0, 1, 1, 0, 64, 0, 0, 0, 0, 400, 0, 0},
  };
  const uint32_t run_lengths[] = {1, 7, 256, 2048};
  for (uint32_t p : {512u, 256u, 128u, 64u}) {
    const uint32_t rate = 16777216u / p;
    for (const SquareCase& c : squares) {
      gba::SquareChannel ch{};
      ch.active = 1;
      ch.frequency = c.frequency;
      ch.duty = c.duty;
      ch.volume = c.volume;
      ch.envelope_step = c.envelope_step;
      ch.envelope_increase = c.envelope_increase;
      ch.length_enable = c.length_enable;
      ch.length = c.length;
      ch.sweep_time = c.sweep_time;
      ch.sweep_shift = c.sweep_shift;
      ch.sweep_decrease = c.sweep_decrease;
      ch.phase = c.phase;
      ch.envelope_timer = c.envelope_timer;
      ch.length_timer = c.length_timer;
      ch.sweep_timer = c.sweep_timer;
      for (uint32_t n : run_lengths) {
        for (bool sweep : {true, false}) {
          expect_run_matches_steps(
              ch, n,
              [&](gba::SquareChannel& x, int16_t* out, uint32_t k) { gba::run_square(x, sweep, p, rate, out, k); },
              [&](gba::SquareChannel& x) { return gba::step_square(x, sweep, p, rate); }, c.what);
        }
      }
    }

    struct WaveCase {
      const char* what;
      uint16_t frequency;
      uint8_t two_banks, bank, volume_code, force75, length_enable;
      uint16_t length;
      uint32_t phase, length_timer;
    };
    const WaveCase waves[] = {
        {"one bank", 1800, 0, 1, 1, 0, 0, 256, 0, 0},
        {"two banks", 1990, 1, 0, 2, 0, 0, 256, 0, 0},
        {"75 percent", 1500, 0, 0, 0, 1, 0, 256, 100, 0},
        {"length stops it midway", 1700, 0, 1, 3, 0, 1, 1, 0, 100},
        {"period below a sample", 2047, 1, 1, 1, 0, 0, 256, 0, 0},
    };
    uint8_t ram[32];
    for (int i = 0; i < 32; ++i) ram[i] = uint8_t(i * 37 + 11);
    for (const WaveCase& c : waves) {
      gba::WaveChannel ch{};
      ch.active = ch.playback_enable = 1;
      ch.frequency = c.frequency;
      ch.two_banks = c.two_banks;
      ch.bank = c.bank;
      ch.volume_code = c.volume_code;
      ch.force75 = c.force75;
      ch.length_enable = c.length_enable;
      ch.length = c.length;
      ch.phase = c.phase;
      ch.length_timer = c.length_timer;
      ch.position = 40;  // past a single bank's end: wraps as the steps do
      for (uint32_t n : run_lengths) {
        expect_run_matches_steps(
            ch, n, [&](gba::WaveChannel& x, int16_t* out, uint32_t k) { gba::run_wave(x, ram, p, rate, out, k); },
            [&](gba::WaveChannel& x) { return gba::step_wave(x, ram, p, rate); }, c.what);
      }
    }

    struct NoiseCase {
      const char* what;
      uint8_t divisor_code, clock_shift, short_mode, volume, envelope_step, envelope_increase, length_enable, length;
      uint32_t envelope_timer, length_timer;
    };
    const NoiseCase noises[] = {
        {"slow clock", 3, 9, 0, 10, 0, 0, 0, 64, 0, 0},
        {"short mode", 1, 6, 1, 15, 1, 0, 0, 64, 300, 0},
        {"several shifts a sample", 0, 0, 0, 6, 0, 0, 0, 64, 0, 0},
        {"length and envelope midway", 7, 8, 1, 4, 1, 1, 1, 3, 500, 126},
    };
    for (const NoiseCase& c : noises) {
      gba::NoiseChannel ch{};
      ch.active = 1;
      ch.lfsr = 0x5A3C;
      ch.divisor_code = c.divisor_code;
      ch.clock_shift = c.clock_shift;
      ch.short_mode = c.short_mode;
      ch.volume = c.volume;
      ch.envelope_step = c.envelope_step;
      ch.envelope_increase = c.envelope_increase;
      ch.length_enable = c.length_enable;
      ch.length = c.length;
      ch.envelope_timer = c.envelope_timer;
      ch.length_timer = c.length_timer;
      for (uint32_t n : run_lengths) {
        expect_run_matches_steps(
            ch, n, [&](gba::NoiseChannel& x, int16_t* out, uint32_t k) { gba::run_noise(x, p, rate, out, k); },
            [&](gba::NoiseChannel& x) { return gba::step_noise(x, p, rate); }, c.what);
      }
    }
  }
}
