// The overlay mixer of host-side sounds over the game's audio.
#include <gtest/gtest.h>

#include <vector>

#include "audio/overlay_audio.h"

namespace {

struct StreamSource {
  int16_t value = 1000;
  uint32_t deliver = 0xFFFFFFFF;  // frames to return; all asked when max
  uint32_t asked = 0;
};

uint32_t stream_cb(void* ctx, int16_t* out, uint32_t frames) {
  auto* s = static_cast<StreamSource*>(ctx);
  s->asked += frames;
  const uint32_t n = std::min(frames, s->deliver);
  for (uint32_t i = 0; i < n; ++i) out[i] = s->value;
  return n;
}

int32_t clip_of(int16_t value, uint32_t count) {
  std::vector<int16_t> samples(count, value);
  const int32_t id = overlay_audio_register_clip(samples.data(), count, 65536);
  EXPECT_GT(id, 0);
  EXPECT_EQ(overlay_audio_enable_clip(id, true), 1);
  return id;
}

class OverlayAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    overlay_audio_reset();
    overlay_audio_reset_voices();
  }
};

}  // namespace

TEST_F(OverlayAudio, GameSoundPassesUnchangedOrScaled) {
  for (uint32_t rate : {32768u, 65536u, 131072u, 262144u, 48000u}) {
    std::vector<int16_t> block = {1, -2, 3, -4, 32767, -32768};
    const auto original = block;
    overlay_audio_mix(block.data(), 3, rate);
    EXPECT_EQ(block, original) << rate;
  }
  // Game level 50 (set through a session) halves, truncating; sums clamp.
  overlay_audio_acquire();
  StreamSource src;
  const uint64_t id = overlay_audio_attach_stream(stream_cb, &src);
  overlay_audio_release();
  ASSERT_GT(id, 0xFFFFu);
  EXPECT_EQ(overlay_audio_set_game_level(id, 101), 0);
  EXPECT_EQ(overlay_audio_set_game_level(id, 50), 1);
  std::vector<int16_t> block = {3, 3};
  overlay_audio_mix(block.data(), 1, 65536);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(overlay_audio_set_game_level(id, 100), 1);
  const int32_t loud = clip_of(30000, 64);
  ASSERT_EQ(overlay_audio_play_clip(uint32_t(loud), 100, false), 1);
  block = {30000, -100};
  overlay_audio_mix(block.data(), 1, 65536);
  EXPECT_EQ(block[0], 32767);
  EXPECT_EQ(block[1], 29900);
}

TEST_F(OverlayAudio, VoicesVolumesAndRoundRobin) {
  const int32_t id = clip_of(100, 1000);
  // Volume 200 doubles, -5 plays at 0.
  ASSERT_EQ(overlay_audio_play_clip(uint32_t(id), 200, false), 1);
  std::vector<int16_t> block(2, 0);
  overlay_audio_mix(block.data(), 1, 65536);
  EXPECT_EQ(block[0], 200);
  overlay_audio_stop_all();
  ASSERT_EQ(overlay_audio_play_clip(uint32_t(id), -5, false), 1);
  block = {0, 0};
  overlay_audio_mix(block.data(), 1, 65536);
  EXPECT_EQ(block[0], 0);
  overlay_audio_stop_all();

  // Eight busy voices: the ninth play replaces voice 0, the tenth voice 1.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(overlay_audio_play_clip(uint32_t(id), 10 + i, true), 1);
  const int32_t other = clip_of(7, 10);
  ASSERT_EQ(overlay_audio_play_clip(uint32_t(other), 100, true), 1);
  ASSERT_EQ(overlay_audio_play_clip(uint32_t(other), 100, true), 1);
  const OverlayAudioMixer& m = overlay_audio_mixer();
  EXPECT_EQ(m.voices[0].clip, other);
  EXPECT_EQ(m.voices[1].clip, other);
  EXPECT_EQ(m.voices[2].clip, id);
  EXPECT_EQ(m.next_voice, 2u);
  // Disabling a clip stops its voices; a disabled clip cannot play.
  EXPECT_EQ(overlay_audio_enable_clip(other, false), 1);
  EXPECT_EQ(m.voices[0].clip, 0);
  EXPECT_EQ(overlay_audio_play_clip(uint32_t(other), 100, false), 0);
  EXPECT_EQ(overlay_audio_play_clip(0, 100, false), 0);
  EXPECT_EQ(overlay_audio_play_clip(65, 100, false), 0);
  EXPECT_EQ(overlay_audio_register_clip(nullptr, 4, 65536), 0);
  int16_t one = 1;
  EXPECT_EQ(overlay_audio_register_clip(&one, 1, 32768), 0);
}

TEST_F(OverlayAudio, StreamSessionsAndUnderDelivery) {
  StreamSource src;
  EXPECT_EQ(overlay_audio_attach_stream(stream_cb, &src), 0u);  // no hold
  overlay_audio_acquire();
  const uint64_t id = overlay_audio_attach_stream(stream_cb, &src);
  EXPECT_GT(id, 0xFFFFu);
  EXPECT_EQ(overlay_audio_attach_stream(stream_cb, &src), id);  // same generation
  overlay_audio_release();
  EXPECT_EQ(overlay_audio_set_stream_volume(id, 100), 0);  // not enabled yet
  EXPECT_EQ(overlay_audio_enable_stream(id, true), 1);
  EXPECT_EQ(overlay_audio_set_stream_volume(id, 50), 1);
  EXPECT_EQ(overlay_audio_enable_stream(id + 1, true), 0);

  // The stream delivers 3 of 8 frames: heard for those, then stopped.
  src.deliver = 3;
  std::vector<int16_t> block(16, 0);
  overlay_audio_mix(block.data(), 8, 65536);
  for (int f = 0; f < 8; ++f) EXPECT_EQ(block[2 * f], f < 3 ? 500 : 0) << f;
  EXPECT_EQ(overlay_audio_mixer().stream_playing, 0);
  src.deliver = 0xFFFFFFFF;
  block.assign(16, 0);
  overlay_audio_mix(block.data(), 8, 65536);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(overlay_audio_set_stream_volume(id, 100), 1);  // starts it again
  overlay_audio_mix(block.data(), 8, 65536);
  EXPECT_EQ(block[14], 1000);

  // A new hold generation refuses attaching until a reset; the reset retires
  // the id.
  overlay_audio_acquire();
  EXPECT_EQ(overlay_audio_attach_stream(stream_cb, &src), 0u);
  overlay_audio_reset();
  EXPECT_EQ(overlay_audio_stop_stream(id), 0);
  overlay_audio_acquire();
  const uint64_t next = overlay_audio_attach_stream(stream_cb, &src);
  EXPECT_GT(next, 0xFFFFu);
  EXPECT_NE(next, id);
  overlay_audio_release();
}

TEST_F(OverlayAudio, RateConversion) {
  // A clip counting up 1, 2, 3, ... shows which overlay samples each frame got.
  std::vector<int16_t> ramp(4000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i + 1);
  const int32_t id = overlay_audio_register_clip(ramp.data(), uint32_t(ramp.size()), 65536);
  ASSERT_EQ(overlay_audio_enable_clip(id, true), 1);

  // 32,768 Hz, game sound while nothing plays: passed as it is, and nothing
  // is left queued, so a clip started after starts on the next frame.
  for (const uint64_t frames : {uint64_t(1), uint64_t(333), uint64_t(2048)}) {
    std::vector<int16_t> game(2 * frames, -7);
    overlay_audio_mix(game.data(), frames, 32768);
    EXPECT_EQ(game, std::vector<int16_t>(2 * frames, -7)) << frames;
  }
  // Two overlay samples per frame, averaged.
  ASSERT_EQ(overlay_audio_play_clip(uint32_t(id), 100, false), 1);
  std::vector<int16_t> block(2 * 10, 0);
  overlay_audio_mix(block.data(), 10, 32768);
  for (int f = 0; f < 10; ++f) EXPECT_EQ(block[2 * f], (2 * f + 1 + 2 * f + 2) / 2) << f;
  EXPECT_EQ(overlay_audio_mixer().voices[0].position, 20u);

  // 262,144 Hz: each overlay sample on four frames, the repeat continuing
  // across calls.
  overlay_audio_stop_all();
  ASSERT_EQ(overlay_audio_play_clip(uint32_t(id), 100, false), 1);
  std::vector<int16_t> first(2 * 6, 0), second(2 * 6, 0);
  overlay_audio_mix(first.data(), 6, 262144);
  overlay_audio_mix(second.data(), 6, 262144);
  const int expected[12] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(first[2 * f], expected[f]) << f;
    EXPECT_EQ(second[2 * f], expected[6 + f]) << f;
  }
}
