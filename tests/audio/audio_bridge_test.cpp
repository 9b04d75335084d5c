// The resampling bridge between the emulator and the host device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/audio_bridge.h"

constexpr double kPi = 3.14159265358979323846;

namespace {

// The values the host window creates its bridge with.
AudioBridgeConfig host_config(double input_rate = 65536.0, double output_rate = 48000.0) {
  AudioBridgeConfig c;
  audio_bridge_default_config(&c);
  c.input_rate = input_rate;
  c.output_rate = output_rate;
  c.target_ms = 60.0;
  c.start_ms = 250.0;
  return c;
}

struct Bridge {
  AudioBridge b{};
  explicit Bridge(const AudioBridgeConfig& c) { EXPECT_EQ(audio_bridge_create(&b, &c), 0); }
  ~Bridge() { audio_bridge_free(&b); }
};

// A 440 Hz stereo tone, continuous across calls.
struct ToneSource {
  double phase = 0.0;
  double rate;
  explicit ToneSource(double r) : rate(r) {}
  std::vector<int16_t> next(int frames) {
    std::vector<int16_t> v(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
      const int16_t s = int16_t(12000.0 * std::sin(phase));
      v[2 * i] = s;
      v[2 * i + 1] = int16_t(-s);
      phase += 2 * kPi * 440.0 / rate;
    }
    return v;
  }
};

}  // namespace

TEST(AudioBridge, CreateRefusesBadConfigs) {
  struct Case {
    const char* what;
    void (*edit)(AudioBridgeConfig&);
    int32_t expected;
  };
  const Case cases[] = {
      {"taps 33", [](AudioBridgeConfig& c) { c.taps = 33; }, 3},
      {"taps 2", [](AudioBridgeConfig& c) { c.taps = 2; }, 3},
      {"phases 15", [](AudioBridgeConfig& c) { c.phases = 15; }, 4},
      {"channels 0", [](AudioBridgeConfig& c) { c.channels = 0; }, 2},
      {"channels 3", [](AudioBridgeConfig& c) { c.channels = 3; }, 2},
      {"input rate 0", [](AudioBridgeConfig& c) { c.input_rate = 0; }, 5},
      {"output rate -1", [](AudioBridgeConfig& c) { c.output_rate = -1; }, 5},
  };
  for (const Case& c : cases) {
    AudioBridgeConfig cfg = host_config();
    c.edit(cfg);
    AudioBridge b;
    std::memset(&b, 0xA5, sizeof b);
    AudioBridge before;
    std::memcpy(&before, &b, sizeof b);
    EXPECT_EQ(audio_bridge_create(&b, &cfg), c.expected) << c.what;
    EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0) << c.what;
  }
  AudioBridge b{};
  EXPECT_EQ(audio_bridge_create(&b, nullptr), 1);
  const AudioBridgeConfig cfg = host_config();
  EXPECT_EQ(audio_bridge_create(nullptr, &cfg), 1);

  // Host values at 65,536 Hz size the ring to 26,903 frames: the start fill
  // (250 ms) and 160 ms for a late output device, the taps and two.
  Bridge ok(cfg);
  EXPECT_EQ(ok.b.ring_frames, 26903);
  EXPECT_DOUBLE_EQ(ok.b.read_pos, 15.0);
  EXPECT_DOUBLE_EQ(ok.b.start_fill_ms, 250.0);
  // Each kernel phase has unity gain for a constant signal.
  for (int p = 0; p < cfg.phases; p += 37) {
    double sum = 0;
    for (int k = 0; k < cfg.taps; ++k) sum += ok.b.kernel[p * cfg.taps + k];
    EXPECT_NEAR(sum, 1.0, 1e-5) << p;
  }
}

TEST(AudioBridge, SilentUntilTheStartLevel) {
  Bridge br(host_config());
  std::vector<int16_t> out(960, 123);
  audio_bridge_pull(&br.b, out.data(), 480);
  for (int16_t s : out) ASSERT_EQ(s, 0);

  ToneSource tone(65536.0);
  auto in = tone.next(65536 / 5);  // 200 ms: below the 250 ms start level
  audio_bridge_push(&br.b, in.data(), int32_t(in.size() / 2));
  audio_bridge_pull(&br.b, out.data(), 480);
  for (int16_t s : out) ASSERT_EQ(s, 0);
  EXPECT_EQ(br.b.started, 0);

  in = tone.next(65536 / 10);
  audio_bridge_push(&br.b, in.data(), int32_t(in.size() / 2));
  audio_bridge_pull(&br.b, out.data(), 480);
  EXPECT_EQ(br.b.started, 1);
  // The output fades in over 3 ms (144 frames) and then follows the tone.
  int peak = 0;
  for (int i = 200; i < 480; ++i) peak = std::max(peak, std::abs(int(out[2 * i])));
  EXPECT_GT(peak, 10000);
  EXPECT_LT(std::abs(int(out[0])), 200);
}

TEST(AudioBridge, JitteryProducerKeepsTheFillNearTarget) {
  // The producer runs 0.2 % slow and delivers a frame's worth of sound at
  // irregular moments (+-5 ms around 59.73 Hz); the device pulls 480 frames
  // every 10 ms.
  Bridge br(host_config());
  ToneSource tone(65536.0);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> jitter(-0.005, 0.005);
  const double produce_rate = 65536.0 * 0.998;
  const double frame_period = 1.0 / 59.7275;
  double produced_until = 0.0, owed = 0.0;
  double next_push = frame_period + jitter(rng);
  double next_pull = 0.010;
  std::vector<int16_t> out(960);
  double min_fill = 1e9, max_fill = 0, sum_fill = 0;
  int fills = 0;
  uint64_t underruns_after_start = 0;
  for (double now = 0; now < 90.0;) {
    if (next_push <= next_pull) {
      now = next_push;
      owed += (now - produced_until) * produce_rate;
      produced_until = now;
      const int n = int(owed);
      owed -= n;
      auto in = tone.next(n);
      audio_bridge_push(&br.b, in.data(), n);
      next_push = std::ceil(now / frame_period + 0.5) * frame_period + jitter(rng);
    } else {
      now = next_pull;
      const uint64_t u = br.b.underruns;
      audio_bridge_pull(&br.b, out.data(), 480);
      if (br.b.started) underruns_after_start += br.b.underruns - u;
      if (now > 70.0) {
        min_fill = std::min(min_fill, br.b.fill_ms);
        max_fill = std::max(max_fill, br.b.fill_ms);
        sum_fill += br.b.fill_ms;
        ++fills;
      }
      next_pull += 0.010;
    }
  }
  EXPECT_EQ(br.b.started, 1);
  EXPECT_EQ(underruns_after_start, 0u);
  EXPECT_EQ(br.b.stretch_frames, 0u);
  EXPECT_EQ(br.b.overflow_drops, 0u);
  // Between pushes the level sags by up to one frame (16.7 ms) plus jitter;
  // the controller holds the average just under the 60 ms target, where its
  // correction makes up for the slow producer.
  const double mean_fill = sum_fill / fills;
  EXPECT_GT(mean_fill, 45.0);
  EXPECT_LT(mean_fill, 65.0);
  EXPECT_GT(min_fill, 25.0);
  EXPECT_LT(max_fill, 80.0);
  EXPECT_LE(std::fabs(br.b.last_correction), 0.005);
}

TEST(AudioBridge, UnderrunStretchesThenHolds) {
  Bridge br(host_config());
  ToneSource tone(65536.0);
  auto in = tone.next(65536 * 3 / 10);  // 300 ms
  audio_bridge_push(&br.b, in.data(), int32_t(in.size() / 2));
  std::vector<int16_t> out(960);
  // Drain everything that is there.
  while (br.b.stretch_events == 0) audio_bridge_pull(&br.b, out.data(), 480);
  EXPECT_EQ(br.b.underruns, 0u);
  // The stretch keeps the tone going for up to 80 ms of output (3,840 frames).
  int peak = 0;
  for (int i = 0; i < 6; ++i) {
    audio_bridge_pull(&br.b, out.data(), 480);
    for (int j = 0; j < 480; ++j) peak = std::max(peak, std::abs(int(out[2 * j])));
  }
  EXPECT_GT(peak, 10000);
  EXPECT_EQ(br.b.underruns, 0u);
  // Then the last frame is held and faded to silence; each held frame counts.
  for (int i = 0; i < 4; ++i) audio_bridge_pull(&br.b, out.data(), 480);
  EXPECT_EQ(br.b.stretch_frames, 3840u);
  EXPECT_GT(br.b.underruns, 0u);
  for (int j = 0; j < 480; ++j) ASSERT_EQ(out[2 * j], 0);
  // New data resumes normal playback where it stopped.
  in = tone.next(65536 / 10);
  audio_bridge_push(&br.b, in.data(), int32_t(in.size() / 2));
  audio_bridge_pull(&br.b, out.data(), 480);
  EXPECT_EQ(br.b.stretch_active, 0);
}

// The period an underrun's stretch loops, from the bridge as the pull that
// began it left it: of the lags from search_min to search_max (as many as
// the ring still holds), the first whose newest search_min of left-channel
// frames correlate best, normalised, with the frames that lag earlier.
int64_t searched_lag(const AudioBridge& b) {
  const AudioBridgeConfig& c = b.config;
  const int64_t h = b.half_taps, w = int64_t(b.write_pos);
  const int64_t s = std::max<int64_t>(h + 2, w - h - 1);
  const int64_t lmin = std::max<int64_t>(1, int64_t(c.search_min_ms * c.input_rate / 1000.0));
  int64_t l = std::max(lmin, int64_t(c.search_max_ms * c.input_rate / 1000.0));
  const int64_t oldest = std::max<int64_t>(h, w - b.ring_frames + h + 2);
  while (l > lmin && s - lmin - l < oldest) --l;
  if (s - lmin - l < oldest) return lmin;
  const auto left = [&](int64_t pos) { return double(b.ring[(pos % b.ring_frames) * c.channels]); };
  int64_t lag = lmin;
  double best = -1e30;
  for (int64_t cand = lmin; cand <= l; ++cand) {
    double sab = 0, saa = 0, sbb = 0;
    for (int64_t j = s - lmin + 1; j <= s; ++j) {
      sab += left(j) * left(j - cand);
      saa += left(j) * left(j);
      sbb += left(j - cand) * left(j - cand);
    }
    const double score = sab / (std::sqrt(saa * sbb) + 1e-9);
    if (score > best) best = score, lag = cand;
  }
  return lag;
}

// Each underrun's stretch loops the period the full search finds, whatever
// the newest frames hold: a tone, noise, a tone whose last frames (fewer
// than, as many as, more than the search window) are silent, silence only;
// in stereo and mono, with the ring wrapping. Its output is the same sample
// for sample as a bridge told that none of its frames is known to be silent.
TEST(AudioBridge, StretchLoopsThePeriodTheSearchFinds) {
  for (const int32_t channels : {2, 1}) {
    AudioBridgeConfig c = host_config();
    c.channels = channels;
    c.start_ms = 0.0;
    c.target_ms = 0.0;
    Bridge quick(c), searched(c);
    const int64_t window = int64_t(c.search_min_ms * c.input_rate / 1000.0);
    const int64_t tails[] = {0, 1, window - 1, window, window + 1, 3000, 1 << 20};
    ToneSource tone(c.input_rate);
    std::mt19937 rng(5);
    std::vector<int16_t> a(2 * 1024), b(2 * 1024);
    uint64_t checked = 0;
    for (int round = 0; round < 70; ++round) {
      const int n = 2500 + int(rng() % 2500);
      std::vector<int16_t> in = tone.next(n);
      if (round % 5 == 2)
        for (int16_t& v : in) v = int16_t(rng());
      in.resize(size_t(n) * channels);
      const int64_t tail = std::min<int64_t>(tails[round % std::size(tails)], n);
      std::fill(in.end() - std::ptrdiff_t(tail * channels), in.end(), int16_t(0));
      audio_bridge_push(&quick.b, in.data(), n);
      audio_bridge_push(&searched.b, in.data(), n);
      searched.b.silent_from = searched.b.write_pos;
      // Pulls past the end: the stretch begins, loops, and gives way to the hold.
      for (int pull = 0; pull < 8; ++pull) {
        const uint64_t events = quick.b.stretch_events;
        audio_bridge_pull(&quick.b, a.data(), 1024);
        audio_bridge_pull(&searched.b, b.data(), 1024);
        ASSERT_EQ(std::memcmp(a.data(), b.data(), 1024 * size_t(channels) * 2), 0)
            << "channels=" << channels << " round=" << round << " pull=" << pull;
        if (quick.b.stretch_events != events) {
          ASSERT_EQ(quick.b.stretch_events, events + 1);
          EXPECT_EQ(int64_t(quick.b.stretch_length), searched_lag(quick.b))
              << "channels=" << channels << " round=" << round << " tail=" << tail;
          EXPECT_EQ(quick.b.stretch_length, searched.b.stretch_length) << "round=" << round;
          ++checked;
        }
      }
    }
    EXPECT_GE(checked, 60u) << "channels=" << channels;
    EXPECT_GT(quick.b.write_pos, uint64_t(3 * quick.b.ring_frames));
  }
}

TEST(AudioBridge, OverflowDropsTheOldestFrames) {
  Bridge br(host_config());
  // The ring: the start fill (250 ms) and 160 ms for a late device, at
  // 65,536 Hz, plus the filter's taps and two.
  constexpr int64_t kRing = 26869 + 32 + 2;
  std::vector<int16_t> in(2 * 30000, 100);
  audio_bridge_push(&br.b, in.data(), 30000);
  EXPECT_EQ(br.b.overflow_drops, uint64_t(30000 - (kRing - 1) - 15));
  EXPECT_DOUBLE_EQ(double(br.b.write_pos) - br.b.read_pos, double(kRing - 1));
  EXPECT_EQ(br.b.frames_pushed, 30000u);
}

TEST(AudioBridge, MonoWritesOneSamplePerFrame) {
  AudioBridgeConfig c = host_config();
  c.channels = 1;
  Bridge br(c);
  std::vector<int16_t> in(65536 / 2, 8000);
  audio_bridge_push(&br.b, in.data(), int32_t(in.size()));
  std::vector<int16_t> out(481, 77);
  audio_bridge_pull(&br.b, out.data(), 480);
  EXPECT_EQ(out[480], 77);
  EXPECT_NEAR(out[479], 8000, 2);
  EXPECT_EQ(br.b.last_frame[1], 0.0f);
}

// Each output frame is the kernel row's taps over the ring's frames from
// `first` on, summed in tap order per channel: inside one run of the ring,
// across its end, and before its start (frame 0 held).
TEST(AudioBridge, ResampledFrameIsTheTapSumInOrder) {
  Bridge br(host_config());
  std::mt19937 rng(11);
  std::vector<int16_t> in(size_t(br.b.ring_frames) * 2 + 100);
  for (int16_t& v : in) v = int16_t(rng());
  audio_bridge_push(&br.b, in.data(), int32_t(in.size() / 2));
  const int32_t taps = br.b.config.taps;
  const int64_t n = br.b.ring_frames;
  for (const int64_t first : {int64_t(-5), int64_t(0), int64_t(7), n - taps, n - taps + 1, n - 3, 2 * n + 9}) {
    // Rows of the kernel, and a copy of one held elsewhere.
    const std::vector<float> copied(br.b.kernel + 77 * taps, br.b.kernel + 78 * taps);
    for (const int32_t phase : {0, 200, br.b.config.phases - 1, -1}) {
      const float* row = phase < 0 ? copied.data() : br.b.kernel + size_t(phase) * taps;
      float expected[2] = {0.0f, 0.0f};
      for (int32_t k = 0; k < taps; ++k) {
        const int64_t pos = first + k;
        const float* frame = br.b.ring + (pos < 0 ? 0 : pos % n) * 2;
        for (int c = 0; c < 2; ++c) expected[c] += row[k] * frame[c];
      }
      float got[2] = {1.0f, 1.0f};
      audio_bridge_resample_frame(&br.b, first, row, got);
      EXPECT_EQ(std::memcmp(got, expected, sizeof got), 0) << "first=" << first << " phase=" << phase;
    }
  }
}

// Four frames summed side by side are the four frames summed one by one,
// wherever their taps start in the ring (up to its end) and whichever rows
// of the kernel they take.
TEST(AudioBridge, FourFramesAreEachTheTapSumInOrder) {
  Bridge br(host_config());
  std::mt19937 rng(5);
  std::vector<int16_t> in(size_t(br.b.ring_frames) * 2 + 100);
  for (int16_t& v : in) v = int16_t(rng());
  audio_bridge_push(&br.b, in.data(), int32_t(in.size() / 2));
  const int32_t taps = br.b.config.taps;
  const int64_t n = br.b.ring_frames;
  for (int trial = 0; trial < 200; ++trial) {
    int64_t first[4];
    const float* rows[4];
    for (int m = 0; m < 4; ++m) {
      const int64_t at = trial < 4 && m == trial ? n - taps : int64_t(rng() % uint32_t(n - taps + 1));
      first[m] = at + (rng() % 2) * n;  // the same run of the ring, a lap on
      rows[m] = br.b.kernel + size_t(rng() % uint32_t(br.b.config.phases)) * taps;
    }
    float got[4][2];
    audio_bridge_resample_four(&br.b, first, rows, got);
    for (int m = 0; m < 4; ++m) {
      float one[2];
      audio_bridge_resample_frame(&br.b, first[m], rows[m], one);
      ASSERT_EQ(std::memcmp(got[m], one, sizeof one), 0) << "trial=" << trial << " frame=" << m;
    }
  }
}

// With the controller held still (a deadband no fill leaves), a pull's
// frames do not depend on how the pulls are cut: pulls of three frames at
// most, which never sum four at once, give what long pulls give, through
// sound, silences, the ring's wrap and an underrun's stretch.
TEST(AudioBridge, LongPullsGiveWhatShortPullsGive) {
  for (const double rate : {32768.0, 65536.0, 131072.0}) {
    AudioBridgeConfig c = host_config(rate);
    c.deadband_ms = 1e9;
    c.start_ms = 0.0;
    c.target_ms = 0.0;
    Bridge longs(c), shorts(c);
    ToneSource tone(rate);
    std::mt19937 rng(9);
    std::vector<int16_t> a(2 * 4096), b(2 * 4096);
    for (int block = 0; block < 120; ++block) {
      const int frames = 1 + int(rng() % 1500);
      std::vector<int16_t> in = tone.next(frames);
      if (rng() % 4 == 0) std::fill(in.begin(), in.begin() + (rng() % in.size()), 0);
      audio_bridge_push(&longs.b, in.data(), frames);
      audio_bridge_push(&shorts.b, in.data(), frames);
      const int32_t pull = 1 + int32_t(rng() % 2048);
      audio_bridge_pull(&longs.b, a.data(), pull);
      for (int32_t done = 0; done < pull;) {
        const int32_t piece = std::min<int32_t>(pull - done, 1 + int32_t(rng() % 3));
        audio_bridge_pull(&shorts.b, b.data() + 2 * done, piece);
        done += piece;
      }
      ASSERT_EQ(std::memcmp(a.data(), b.data(), size_t(pull) * 4), 0) << "rate=" << rate << " block=" << block;
    }
    EXPECT_GT(longs.b.frames_pulled, 50000u);
  }
}

// Sound broken by silences of several lengths, in stereo and mono, and at a
// rate above and below the device's: the output is the same sample for
// sample as a bridge that sums every frame's taps (told after each push
// that nothing it holds is known to be silent). One sample of sound in a
// channel, at the silence's edges, and single silent frames are cases.
TEST(AudioBridge, SilenceGivesTheSamplesTheTapSumsGive) {
  for (const int32_t channels : {2, 1}) {
    for (const double rate : {32768.0, 65536.0, 131072.0}) {
      AudioBridgeConfig c = host_config(rate);
      c.channels = channels;
      Bridge quick(c), summed(c);
      ToneSource tone(rate);
      std::mt19937 rng(3);
      std::vector<int16_t> a(2 * 2048), b(2 * 2048);
      for (int block = 0; block < 150; ++block) {
        const int n = 1 + int(rng() % 700);
        std::vector<int16_t> in = tone.next(n);
        in.resize(size_t(n) * channels);
        const uint32_t kind = rng() % 4;
        if (kind == 0) std::fill(in.begin(), in.end(), 0);
        if (kind == 1) {
          std::fill(in.begin(), in.end(), 0);
          in[rng() % in.size()] = int16_t(1 + rng() % 3000);
        }
        if (kind == 2) in[rng() % in.size()] = 0;
        audio_bridge_push(&quick.b, in.data(), n);
        audio_bridge_push(&summed.b, in.data(), n);
        summed.b.silent_from = summed.b.write_pos;
        const int32_t pull = 1 + int32_t(rng() % 1024);
        audio_bridge_pull(&quick.b, a.data(), pull);
        audio_bridge_pull(&summed.b, b.data(), pull);
        ASSERT_EQ(std::memcmp(a.data(), b.data(), size_t(pull) * channels * 2), 0)
            << "channels=" << channels << " rate=" << rate << " block=" << block;
      }
      // The same state after: read position, fade, underruns, stretches.
      AudioBridge x = quick.b, y = summed.b;
      x.kernel = y.kernel = x.kernel_pairs = y.kernel_pairs = x.ring = y.ring = nullptr;
      x.silent_from = y.silent_from = 0;
      EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "channels=" << channels << " rate=" << rate;
      EXPECT_GT(quick.b.frames_pulled, 50000u);
    }
  }
}

// A reset bridge is the bridge audio_bridge_create makes: every field but
// the allocations, and the output of the same sound after. A config whose
// input rate moved in place gets the ring and kernel a new bridge gets.
TEST(AudioBridge, ResetIsANewBridge) {
  for (const double moved_to : {0.0, 32768.0, 131072.0}) {
    AudioBridgeConfig c = host_config(65536.0, 96000.0);
    Bridge used(c);
    ToneSource tone(65536.0);
    std::vector<int16_t> out(2 * 700), again(2 * 700);
    for (int i = 0; i < 40; ++i) {
      auto in = tone.next(1100);
      audio_bridge_push(&used.b, in.data(), 1100);
      audio_bridge_pull(&used.b, out.data(), 700);
    }
    if (moved_to > 0) c.input_rate = used.b.config.input_rate = moved_to;
    ASSERT_EQ(audio_bridge_reset(&used.b), 0);
    Bridge fresh(c);
    AudioBridge a = used.b, b = fresh.b;
    EXPECT_EQ(a.ring_frames, b.ring_frames) << moved_to;
    EXPECT_EQ(std::memcmp(a.kernel, b.kernel, sizeof(float) * c.phases * c.taps), 0) << moved_to;
    a.kernel = b.kernel = a.kernel_pairs = b.kernel_pairs = a.ring = b.ring = nullptr;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << moved_to;
    ToneSource same(c.input_rate);
    for (int i = 0; i < 40; ++i) {
      auto in = same.next(1100);
      audio_bridge_push(&used.b, in.data(), 1100);
      audio_bridge_push(&fresh.b, in.data(), 1100);
      audio_bridge_pull(&used.b, out.data(), 700);
      audio_bridge_pull(&fresh.b, again.data(), 700);
      ASSERT_EQ(out, again) << moved_to << " pull " << i;
    }
  }
}

// Blocks pushed at once fill the ring as the same frames pushed one by one
// do: across the ring's end, into a full ring (the oldest frames dropped),
// with pulls between, in stereo and mono, with sound and without.
TEST(AudioBridge, BlocksPushAsTheirFramesOneByOne) {
  for (const int32_t channels : {2, 1}) {
    AudioBridgeConfig c = host_config();
    c.channels = channels;
    Bridge blocks(c), single(c);
    std::mt19937 rng(21);
    std::vector<int16_t> out(2 * 1024);
    for (int round = 0; round < 200; ++round) {
      const int32_t n = 1 + int32_t(rng() % (round % 10 == 9 ? 30000 : 1500));
      std::vector<int16_t> in(size_t(n) * channels);
      for (int16_t& v : in) v = rng() % 3 ? int16_t(rng()) : int16_t(0);
      // Blocks whose sound stops part way, and silent ones: where the
      // silence starts is kept as one frame at a time finds it.
      if (round % 7 == 3) std::fill(in.begin() + std::ptrdiff_t(rng() % in.size()), in.end(), int16_t(0));
      if (round % 13 == 5) std::fill(in.begin(), in.end(), int16_t(0));
      audio_bridge_push(&blocks.b, in.data(), n);
      for (int32_t f = 0; f < n; ++f) audio_bridge_push(&single.b, in.data() + size_t(f) * channels, 1);
      const int32_t pull = int32_t(rng() % 1024);
      audio_bridge_pull(&blocks.b, out.data(), pull);
      audio_bridge_pull(&single.b, out.data(), pull);
      ASSERT_EQ(std::memcmp(blocks.b.ring, single.b.ring, sizeof(float) * size_t(blocks.b.ring_frames) * channels), 0)
          << "channels=" << channels << " round=" << round;
      AudioBridge x = blocks.b, y = single.b;
      x.kernel = y.kernel = x.kernel_pairs = y.kernel_pairs = x.ring = y.ring = nullptr;
      ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "channels=" << channels << " round=" << round;
    }
    EXPECT_GT(blocks.b.overflow_drops, 0u);
  }
}

namespace {

// A push as the bridge made it a frame at a time: each frame that finds the
// ring full first drops the oldest.
void push_frame_by_frame(AudioBridge* b, const int16_t* frames, int32_t count) {
  const int ch = b->config.channels;
  for (int32_t n = 0; n < count; ++n) {
    if (double(b->write_pos) - b->read_pos >= double(b->ring_frames - 1)) {
      b->read_pos += 1.0;
      ++b->overflow_drops;
    }
    float* slot = b->ring + (b->write_pos % uint64_t(b->ring_frames)) * ch;
    bool sound = false;
    for (int c = 0; c < ch; ++c) {
      slot[c] = float(frames[n * ch + c]) * (1.0f / 32768.0f);
      sound |= frames[n * ch + c] != 0;
    }
    ++b->write_pos;
    if (sound) b->silent_from = b->write_pos;
  }
  b->frames_pushed += uint64_t(count);
}

}  // namespace

TEST(AudioBridge, PushesThatFillTheRingMatchFrameByFrame) {
  // The ring of host_config() at 65,536 Hz.
  constexpr int64_t kRing = 26869 + 32 + 2;
  enum Sound { kAll, kFirst3000, kNone };
  struct Case {
    const char* what;
    double read_pos;
    double fill;  // write_pos - read_pos before the first push
    std::vector<int32_t> pushes;
    Sound sound;
  };
  const double below_2_20 = std::nextafter(1048576.0, 0.0);
  const Case cases[] = {
      {"drops some of a block", 50000.37, double(kRing - 1) - 300.5, {1000}, kAll},
      {"fills it exactly, then one more", 50000.0, double(kRing - 1) - 1000.0, {1000, 1}, kAll},
      {"fills it to a fraction, then one more", 50000.75, double(kRing - 1) - 999.75, {1000, 1, 1}, kAll},
      {"full already", 70000.5, double(kRing - 1) + 0.25, {500, 3, 800}, kAll},
      {"longer than the ring, sound only overwritten", 1000.125, 10.0, {int32_t(kRing) + 5000}, kFirst3000},
      {"longer than the ring, silent", 1000.125, 10.0, {int32_t(kRing) + 5000}, kNone},
      {"drops carry the read position past a power of two", below_2_20, double(kRing - 1) - 100.0, {500}, kAll},
      // Each add of 1.0 rounds where it crosses a power of two: 500 of them
      // end one step from where one add of 500 ends.
      {"drops carry the read position past several powers of two",
       0x1.e3f35ba6e72d6p+3,
       double(kRing - 1) + 0.5,
       {500},
       kAll},
      {"frame by frame past a power of two", below_2_20, double(kRing - 1) - 3.0, {1, 1, 1, 1, 1, 1}, kAll},
  };
  for (const int32_t channels : {2, 1}) {
    for (const Case& c : cases) {
      AudioBridgeConfig config = host_config();
      config.channels = channels;
      Bridge pushed(config), reference(config);
      ASSERT_EQ(pushed.b.ring_frames, kRing);
      std::mt19937 rng(7);
      for (AudioBridge* b : {&pushed.b, &reference.b}) {
        b->read_pos = c.read_pos;
        b->write_pos = uint64_t(std::ceil(c.read_pos + c.fill));
        b->silent_from = b->write_pos - 5;
      }
      for (size_t k = 0; k < c.pushes.size(); ++k) {
        const int32_t count = c.pushes[k];
        std::vector<int16_t> in(size_t(count) * channels);
        for (size_t i = 0; i < in.size(); ++i) {
          const bool sounds = c.sound == kAll || (c.sound == kFirst3000 && i < size_t(3000) * channels);
          in[i] = sounds && rng() % 4 ? int16_t(rng()) : int16_t(0);
        }
        audio_bridge_push(&pushed.b, in.data(), count);
        push_frame_by_frame(&reference.b, in.data(), count);
        ASSERT_EQ(std::memcmp(pushed.b.ring, reference.b.ring, sizeof(float) * size_t(kRing) * channels), 0)
            << c.what << " channels=" << channels << " push " << k;
        AudioBridge x = pushed.b, y = reference.b;
        x.kernel = y.kernel = x.kernel_pairs = y.kernel_pairs = x.ring = y.ring = nullptr;
        EXPECT_EQ(x.read_pos, y.read_pos) << c.what << " channels=" << channels << " push " << k;
        EXPECT_EQ(x.overflow_drops, y.overflow_drops) << c.what << " channels=" << channels << " push " << k;
        EXPECT_EQ(x.silent_from, y.silent_from) << c.what << " channels=" << channels << " push " << k;
        ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << c.what << " channels=" << channels << " push " << k;
      }
      EXPECT_GT(reference.b.overflow_drops, 0u) << c.what;
    }
  }
}
