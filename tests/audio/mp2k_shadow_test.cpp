// The MP2K shadow mixer against a slow reference, its arming and toggle, and
// the sound unit's hand-off between the shadow and the hardware mix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/mp2k_shadow.h"
#include "tests/audio/apu_driver.h"
#include "tests/support/scoped_switch.h"

using audio_test::ApuDriver;
using audio_test::left_of;
using audio_test::right_of;
using gba::Mp2kShadowState;

namespace {

constexpr uint32_t kSoundInfo = 0x03001000;

struct GuestMemory {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000);
  std::vector<uint8_t> ewram = std::vector<uint8_t>(0x40000);
  std::vector<uint8_t> iwram = std::vector<uint8_t>(0x8000);

  uint8_t* at(uint32_t a) {
    switch (a >> 24) {
      case 2: return &ewram[a & 0x3FFFF];
      case 3: return &iwram[a & 0x7FFF];
      default: return &rom[a & 0xFFFF];
    }
  }
  void w8(uint32_t a, uint8_t v) { *at(a) = v; }
  void w16(uint32_t a, uint16_t v) {
    w8(a, uint8_t(v));
    w8(a + 1, uint8_t(v >> 8));
  }
  void w32(uint32_t a, uint32_t v) {
    w16(a, uint16_t(v));
    w16(a + 2, uint16_t(v >> 16));
  }
  uint32_t channel(int k) const { return kSoundInfo + 0x50 + 64u * uint32_t(k); }
};

struct ChannelSetup {
  uint8_t status, type, right, left, attack, decay, sustain, envelope;
  uint32_t freq, wave;
};

void write_wave(GuestMemory& m, uint32_t w, uint32_t size, uint32_t loop_start, bool loops,
                const std::vector<uint8_t>& data) {
  m.w16(w + 2, loops ? 0x4000 : 0);
  m.w32(w + 8, loop_start);
  m.w32(w + 12, size);
  for (size_t i = 0; i < data.size(); ++i) m.w8(w + 16 + uint32_t(i), data[i]);
}

void write_channel(GuestMemory& m, int k, const ChannelSetup& c) {
  const uint32_t a = m.channel(k);
  m.w8(a, c.status);
  m.w8(a + 1, c.type);
  m.w8(a + 2, c.right);
  m.w8(a + 3, c.left);
  m.w8(a + 4, c.attack);
  m.w8(a + 5, c.decay);
  m.w8(a + 6, c.sustain);
  m.w8(a + 9, c.envelope);
  m.w32(a + 32, c.freq);
  m.w32(a + 36, c.wave);
}

// A playing driver: three sample channels (plain looping, compressed one-shot,
// fixed-frequency looping) and reverb.
void write_driver(GuestMemory& m) {
  m.w32(0x03007FF0, kSoundInfo);
  m.w32(kSoundInfo, 0x68736D54);
  m.w8(kSoundInfo + 5, 40);
  m.w8(kSoundInfo + 6, 3);
  m.w8(kSoundInfo + 7, 15);
  m.w8(kSoundInfo + 0x0B, 7);
  m.w32(kSoundInfo + 0x10, 224);
  m.w32(kSoundInfo + 0x14, 13379);

  std::vector<uint8_t> sine(200);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = uint8_t(int8_t(100 * std::sin(i * 0.31)));
  write_wave(m, 0x08000100, 200, 50, true, sine);
  // Compressed: blocks of a start byte and 63 four-bit delta codes.
  std::vector<uint8_t> packed((300 * 33 + 63) / 64);
  for (size_t i = 0; i < packed.size(); ++i) packed[i] = uint8_t(i * 37 + 11);
  write_wave(m, 0x02001000, 300, 0, false, packed);
  std::vector<uint8_t> saw(1000);
  for (size_t i = 0; i < saw.size(); ++i) saw[i] = uint8_t(int8_t((i * 5) % 200 - 100));
  write_wave(m, 0x08000400, 1000, 0, true, saw);

  write_channel(m, 0, {0x80, 0x00, 200, 100, 255, 200, 128, 0, 24000, 0x08000100});
  write_channel(m, 1, {0x80, 0x20, 100, 220, 100, 0, 0, 0, 40000, 0x02001000});
  write_channel(m, 2, {0x80, 0x08, 150, 150, 255, 250, 60, 0, 0, 0x08000400});
}

std::vector<Mp2kSignature> one_entry() { return {{0x1234, 0x03000101}}; }

void arm(gba::GbaApu& apu, GuestMemory& m, bool default_on = true, std::vector<Mp2kSignature> sigs = one_entry()) {
  apu.arm_mp2k_shadow(sigs, m.rom.data(), m.rom.size(), m.ewram.data(), m.ewram.size(), m.iwram.data(), m.iwram.size(),
                      default_on);
}

// --- Slow reference: whole waves decoded up front, everything in double. ---

struct RefChannel {
  std::vector<double> samples;
  uint32_t loop_start = 0;
  bool loops = false;
  double position = 0, step = 0;
  double now[2]{}, next[2]{}, smoothed[2]{};
  double held = 0, countdown = 0;
};

std::vector<double> decode_plain(GuestMemory& m, uint32_t data, uint32_t size) {
  std::vector<double> v(size);
  for (uint32_t i = 0; i < size; ++i) v[i] = int8_t(*m.at(data + i));
  return v;
}

std::vector<double> decode_compressed(GuestMemory& m, uint32_t data, uint32_t size) {
  static const int deltas[16] = {0, 1, 4, 9, 16, 25, 36, 49, -64, -49, -36, -25, -16, -9, -4, -1};
  std::vector<double> v;
  for (uint32_t b = 0; v.size() < size; ++b) {
    const uint32_t blk = data + 33 * b;
    int s = int8_t(*m.at(blk));
    v.push_back(s);
    for (int j = 1; j < 64 && v.size() < size; ++j) {
      const uint8_t byte = *m.at(blk + 1 + j / 2);
      const int code = (j & 1) ? (byte & 0xF) : (byte >> 4);
      s = int8_t(uint8_t(s + deltas[code]));
      v.push_back(s);
    }
  }
  return v;
}

double env_volume(int env, int master, int side) { return double((env * (master + 1) / 16) * side / 256) / 256.0; }

double ref_sample(RefChannel& c) {
  const double size = double(c.samples.size());
  if (c.position >= size) {
    if (!c.loops) return 0.0;
    c.position = c.loop_start + std::fmod(c.position - c.loop_start, size - c.loop_start);
  }
  const size_t i = size_t(c.position);
  const double f = c.position - double(i);
  size_t j = i + 1;
  if (j >= c.samples.size()) j = c.loops ? c.loop_start : i;
  const double x = (c.samples[i] + (c.samples[j] - c.samples[i]) * f) / 128.0;
  c.position += c.step;
  return x;
}

}  // namespace

TEST(Mp2kShadow, RenderMatchesSlowReference) {
  platform::set_switch("VELMORANT_AUDIO_SHADOW", std::nullopt);
  GuestMemory m;
  write_driver(m);
  ApuDriver d;
  d.w16(0x88, 0x4200);  // 65,536 Hz
  testing::internal::CaptureStderr();
  arm(d.apu, m);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("MP2K shadow mixer ARMED"), std::string::npos);
  Mp2kShadowState& s = d.apu.mp2k_shadow();
  ASSERT_EQ(s.enabled, 1);
  d.apu.mp2k_shadow_driver_tick(0x03000100, true);
  ASSERT_EQ(s.soundinfo_seen, 1);
  ASSERT_EQ(s.stale_ticks, 0u);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(s.channels[k].active, 1) << k;

  // The reference, set up from the same guest bytes.
  RefChannel ref[3];
  ref[0].samples = decode_plain(m, 0x08000110, 200);
  ref[0].loop_start = 50;
  ref[0].loops = true;
  ref[0].step = 24000.0 / 65536.0;
  ref[1].samples = decode_compressed(m, 0x02001010, 300);
  ref[1].step = 40000.0 / 65536.0;
  ref[2].samples = decode_plain(m, 0x08000410, 1000);
  ref[2].loops = true;
  ref[2].step = 13379.0 / 65536.0;
  // Starting envelopes (attack): now and next per side, master volume 15.
  const int now_env[3] = {255, 100, 255};
  const int next_env[3] = {std::max(128, 200 * 255 / 256), 200, std::max(60, 250 * 255 / 256)};
  const int sides[3][2] = {{200, 100}, {100, 220}, {150, 150}};
  for (int k = 0; k < 3; ++k)
    for (int side = 0; side < 2; ++side) {
      ref[k].now[side] = env_volume(now_env[k], 15, sides[k][side]);
      ref[k].next[side] = env_volume(next_env[k], 15, sides[k][side]);
    }
  const double pcm_ratio = 65536.0 / 13379.0;
  const int kSlots = 12000, kBack = 7 * 1097;
  std::vector<double> hist(2 * kSlots, 0.0);

  double max_err = 0.0, peak = 0.0, reverb_peak = 0.0;
  for (int n = 0; n < kSlots; ++n) {
    const double t = std::min(1.0, n / 1097.0);
    double rev = 0.0;
    for (int back : {kBack, kBack - 1}) {
      const int at = n - back;
      if (at >= 0) rev += hist[2 * at] + hist[2 * at + 1];
    }
    rev *= 40.0 / 512.0;
    double enh[2] = {rev, rev}, drv[2] = {rev, rev};
    for (RefChannel& c : ref) {
      const double x = ref_sample(c);
      c.countdown -= 1.0;
      if (c.countdown <= 0.0) {
        c.countdown += pcm_ratio;
        c.held = x;
      }
      for (int side = 0; side < 2; ++side) {
        const double v = c.now[side] + (c.next[side] - c.now[side]) * t;
        c.smoothed[side] += (v - c.smoothed[side]) * 0.05;
        enh[side] += x * c.smoothed[side];
        drv[side] += c.held * c.now[side];
      }
    }
    for (int side = 0; side < 2; ++side) hist[2 * n + side] = std::clamp(drv[side], -1.0, 127.0 / 128.0);

    float left = 1.0f, right = 1.0f;
    std::string error = "stale";
    gba::mp2k_render_frame(s, s.views, 0, 0, &left, &right, error);
    EXPECT_TRUE(error.empty());
    max_err = std::max({max_err, std::fabs(right - enh[0] * 0.25), std::fabs(left - enh[1] * 0.25)});
    peak = std::max(peak, std::fabs(enh[0] * 0.25));
    if (n > kBack) reverb_peak = std::max(reverb_peak, std::fabs(rev));
  }
  EXPECT_GT(peak, 0.1);
  EXPECT_GT(reverb_peak, 0.01);
  EXPECT_LT(max_err, 2e-4);
  // The compressed one-shot ran past its end and stays put, silent.
  EXPECT_EQ(s.channels[1].active, 1);
  EXPECT_GE(s.channels[1].position, 300.0);
}

TEST(Mp2kShadow, TicksStopsAndStaleStates) {
  platform::set_switch("VELMORANT_AUDIO_SHADOW", std::nullopt);
  GuestMemory m;
  write_driver(m);
  ApuDriver d;
  d.w16(0x88, 0x4200);
  testing::internal::CaptureStderr();
  arm(d.apu, m);
  testing::internal::GetCapturedStderr();
  Mp2kShadowState& s = d.apu.mp2k_shadow();
  d.apu.mp2k_shadow_driver_tick(0, true);

  // The driver idle ("Smsh"): stale, channels untouched.
  m.w32(kSoundInfo, 0x68736D53);
  m.w8(m.channel(0), 0);
  d.apu.mp2k_shadow_driver_tick(0, true);
  EXPECT_EQ(s.stale_ticks, 1u);
  EXPECT_EQ(s.channels[0].active, 1);
  EXPECT_EQ(s.channels[0].stopping, 0);

  // Running again with channel 0 idle: it fades out and then goes inactive.
  m.w32(kSoundInfo, 0x68736D54);
  d.apu.mp2k_shadow_driver_tick(0, true);
  EXPECT_EQ(s.channels[0].stopping, 1);
  EXPECT_EQ(s.channels[0].volume_now[0], 0.0f);
  float l, r;
  std::string err;
  for (int i = 0; i < 2000 && s.channels[0].active; ++i) gba::mp2k_render_frame(s, s.views, 0, 0, &l, &r, err);
  EXPECT_EQ(s.channels[0].active, 0);
  EXPECT_EQ(s.channels[0].stopping, 0);

  // Unsupported playback mode and an invalid wave header count as unsupported.
  m.w8(m.channel(1), 0x80);
  m.w8(m.channel(1) + 1, 0x10);
  m.w8(m.channel(2), 0x80);
  m.w32(0x08000400 + 12, 0);  // size 0
  const uint64_t before = s.unsupported_waves;
  d.apu.mp2k_shadow_driver_tick(0, true);
  EXPECT_EQ(s.unsupported_waves - before, 2u);
  EXPECT_EQ(s.channels[1].active, 0);

  // At 32,768 Hz ticks are ignored.
  d.w16(0x88, 0x0200);
  const uint64_t ticks = s.driver_ticks;
  d.apu.mp2k_shadow_driver_tick(0, true);
  EXPECT_EQ(s.driver_ticks, ticks);
}

TEST(Mp2kShadow, SampleFetchEdges) {
  GuestMemory m;
  Mp2kShadowState s;
  s.views = {{m.rom.data(), m.rom.size()}, {m.ewram.data(), m.ewram.size()}, {m.iwram.data(), m.iwram.size()}};
  // Looping wave of 100 with loop start 40, at 130.5: continues at 70.5.
  Mp2kShadowChannel ch{};
  ch.data_address = 0x08000000;
  ch.size = 100;
  ch.loop_start = 40;
  ch.loops = 1;
  ch.position = 130.5;
  ch.step = 1.0;
  ch.cached_block = -1;
  for (int i = 0; i < 100; ++i) m.rom[i] = uint8_t(i);
  const float x = gba::mp2k_fetch_sample(s, ch);
  EXPECT_FLOAT_EQ(x, 70.5f / 128.0f);
  EXPECT_DOUBLE_EQ(ch.position, 71.5);
  // Not looping past the end: 0 and the position stays.
  ch.loops = 0;
  ch.position = 120.0;
  EXPECT_EQ(gba::mp2k_fetch_sample(s, ch), 0.0f);
  EXPECT_DOUBLE_EQ(ch.position, 120.0);

  // A compressed block starting at 127 whose next code is 1 wraps to -128.
  m.ewram[0] = 127;
  m.ewram[1] = 0x01;
  Mp2kShadowChannel c{};
  c.data_address = 0x02000000;
  c.compressed = 1;
  c.cached_block = -1;
  EXPECT_EQ(gba::mp2k_fetch_compressed(s, c, 0), 127);
  EXPECT_EQ(gba::mp2k_fetch_compressed(s, c, 1), -128);
  EXPECT_EQ(c.cached_block, 0);
  // Unreadable addresses read as 0.
  c.data_address = 0x0E000000;
  c.cached_block = -1;
  EXPECT_EQ(gba::mp2k_fetch_compressed(s, c, 5), 0);
}

TEST(Mp2kShadow, ArmingSwitchAndToggle) {
  GuestMemory m;
  struct Case {
    const char* env;  // null: unset
    bool default_on;
    bool entries;
    bool enabled;
  };
  const Case cases[] = {
      {nullptr, true, true, true}, {nullptr, false, true, false}, {"0", true, true, false},
      {"00", false, true, true},   {"", false, true, true},       {"1", true, false, false},
  };
  for (const Case& c : cases) {
    if (c.env)
      platform::set_switch("VELMORANT_AUDIO_SHADOW", c.env);
    else
      platform::set_switch("VELMORANT_AUDIO_SHADOW", std::nullopt);
    gba::GbaApu apu;
    testing::internal::CaptureStderr();
    arm(apu, m, c.default_on, c.entries ? one_entry() : std::vector<Mp2kSignature>{});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(apu.mp2k_shadow().enabled, c.enabled ? 1 : 0) << (c.env ? c.env : "(unset)");
    EXPECT_EQ(err.empty(), !c.enabled);
    EXPECT_EQ(apu.mp2k_shadow().configured, 1);
    uint32_t watch[4] = {};
    EXPECT_EQ(apu.mp2k_shadow_watch_addresses(watch, 4), c.entries ? 1u : 0u);
    if (c.entries) {
      EXPECT_EQ(watch[0], 0x03000100u);
    }
    if (!c.entries) {
      testing::internal::CaptureStderr();
      apu.set_mp2k_shadow_enabled(true);
      EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
      EXPECT_EQ(apu.mp2k_shadow().enabled, 0);
    }
  }
  platform::set_switch("VELMORANT_AUDIO_SHADOW", std::nullopt);

  // Toggle off keeps the state; toggle on starts over from the reset values.
  gba::GbaApu apu;
  write_driver(m);
  apu.write_register_u16(0x88, 0x4200);
  testing::internal::CaptureStderr();
  arm(apu, m);
  apu.mp2k_shadow_driver_tick(0, true);
  apu.mp2k_shadow().verify.gain = 2.0f;
  apu.set_mp2k_shadow_enabled(false);
  EXPECT_EQ(apu.mp2k_shadow().driver_ticks, 1u);
  apu.set_mp2k_shadow_enabled(true);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[audio] MP2K shadow mixer off by the player\n"), std::string::npos);
  EXPECT_NE(log.find("[audio] MP2K shadow mixer ARMED by the player\n"), std::string::npos);
  const Mp2kShadowState& s = apu.mp2k_shadow();
  EXPECT_EQ(s.driver_ticks, 0u);
  EXPECT_EQ(s.verify.gain, 1.0f);
  EXPECT_EQ(s.verify.required_good, 1);
  EXPECT_EQ(s.channels[0].active, 0);
  EXPECT_EQ(s.channels[0].cached_block, -1);
  EXPECT_EQ(s.entry_count, 1);
  EXPECT_EQ(s.detections.size(), 1u);
}

TEST(ShadowHandOff, HardwareMixUntilLiveThenShadowAndFilteredTones) {
  platform::set_switch("VELMORANT_AUDIO_SHADOW", std::nullopt);
  GuestMemory m;
  // Two identical machines, one with the shadow armed: square 1 playing and
  // FIFO A carrying a constant sample.
  ApuDriver plain, shadowed;
  for (ApuDriver* d : {&plain, &shadowed}) {
    d->power_on();
    d->w16(0x88, 0x4200);
    d->w16(0x82, 0x0B06);  // PSG full, FIFO A full volume both sides
    d->w16(0x62, 0xF080);
    d->w16(0x64, 0x8000 | 1900);
    for (int i = 0; i < 7; ++i) d->w32(0xA0, 0x20202020);  // the FIFO full
    d->apu.on_timer_overflow(0);
  }
  testing::internal::CaptureStderr();
  arm(shadowed.apu, m);
  testing::internal::GetCapturedStderr();
  const auto a = plain.record(400);
  const auto b = shadowed.record(400);
  EXPECT_EQ(a, b);  // not live: the ordinary hardware sample
  Mp2kShadowState& s = shadowed.apu.mp2k_shadow();
  EXPECT_EQ(s.total_slots, s.slot_counter);
  EXPECT_GE(s.total_slots, 400u);
  EXPECT_EQ(s.live_slots, 0u);

  // Live with no driver channel playing: both shadow outputs are 0, so the
  // FIFO is ignored and only the filtered tone remains; the first live slot
  // passes the tone through unchanged.
  s.soundinfo_seen = 1;
  s.verify.live = 1;
  const auto pa = plain.record(400);
  const auto pb = shadowed.record(400);
  EXPECT_EQ(s.live_slots, 400u);
  const int tone_only = 15 * 600;
  EXPECT_EQ(left_of(pb[0]), left_of(pa[0]) - 32 * 4 * 48);
  EXPECT_EQ(std::abs(left_of(pb[0])), tone_only);
  int max_abs = 0;
  bool smoothed = false;
  for (size_t i = 0; i < pb.size(); ++i) {
    max_abs = std::max(max_abs, std::abs(int(left_of(pb[i]))));
    smoothed |= std::abs(left_of(pb[i])) != tone_only;
    ASSERT_EQ(left_of(pb[i]), right_of(pb[i]));
  }
  EXPECT_TRUE(smoothed);
  EXPECT_LE(max_abs, tone_only * 12 / 10);
  gba::SampleHistoryRecord h;
  uint64_t start;
  ASSERT_EQ(shadowed.apu.copy_history(shadowed.apu.samples_generated - 1, 1, &h, &start), 1u);
  EXPECT_EQ(h.fifo_a, 0);
  EXPECT_NE(h.ch[0], 0);

  // At 32,768 Hz the shadow is never asked.
  shadowed.w16(0x88, 0x0200);
  const uint64_t slots = s.total_slots;
  shadowed.record(100);
  EXPECT_EQ(s.total_slots, slots);
}

TEST(ShadowHandOff, LowPassStartsPrimedWithUnityGain) {
  gba::GbaApu apu;
  apu.write_register_u16(0x88, 0x4200);
  gba::LowPassBiquad f{};
  EXPECT_EQ(apu.lowpass_step(1000, f), 1000);
  EXPECT_EQ(f.rate, 65536u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(apu.lowpass_step(1000, f), 1000);
  // A step settles to the new level; an alternating signal at the Nyquist
  // rate is strongly attenuated.
  for (int i = 0; i < 200; ++i) apu.lowpass_step(-2000, f);
  EXPECT_EQ(apu.lowpass_step(-2000, f), -2000);
  int peak = 0;
  for (int i = 0; i < 400; ++i) {
    const int y = apu.lowpass_step(int16_t(i & 1 ? 8000 : -8000), f);
    if (i > 200) peak = std::max(peak, std::abs(y));
  }
  EXPECT_LT(peak, 400);
}
