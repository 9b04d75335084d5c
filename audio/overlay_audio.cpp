#include "audio/overlay_audio.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

namespace {

constexpr uint32_t kNativeRate = 65536;

void stop_voice(OverlayVoice& v) { v = OverlayVoice{0, 0, 100, 0}; }

void clear_queue(OverlayAudioMixer& m) {
  m.pending_count = m.pending_read = 0;
  m.held_sample = 0;
  m.hold_left = 0;
}

// Generations skip 0, so 0 never matches a live session's generation.
int32_t next_generation(int32_t g) {
  int32_t n = static_cast<int32_t>(static_cast<uint32_t>(g) + 1u);
  return n == 0 ? 1 : n;
}

// No session: no stream attached, full game level, no holds.
void end_session(OverlayAudioMixer& m) {
  m.session_id = 0;
  m.stream_callback = nullptr;
  m.stream_context = nullptr;
  m.session_generation = 0;
  m.stream_volume = 100;
  m.stream_enabled = m.stream_playing = 0;
  m.game_level = 100;
  m.holds = 0;
}

void overlay_audio_destroy() {
  OverlayAudioMixer& m = overlay_audio_mixer();
  for (auto& c : m.clips) std::vector<int16_t>().swap(c.samples);
}

OverlayAudioMixer* make_mixer() {
  static OverlayAudioMixer mixer;
  for (auto& v : mixer.voices) stop_voice(v);
  mixer.next_voice = 0;
  end_session(mixer);
  mixer.generation = 0;
  std::memset(mixer.recent_ids, 0, sizeof mixer.recent_ids);
  mixer.recent_next = 0;
  clear_queue(mixer);
  std::atexit(overlay_audio_destroy);
  return &mixer;
}

inline int16_t mix_one(int32_t overlay, int16_t game, int32_t level) {
  return static_cast<int16_t>(std::clamp(overlay + game * level / 100, -32768, 32767));
}

int32_t take_queued(OverlayAudioMixer& m, uint64_t needed) {
  if (m.pending_read == m.pending_count) {
    const uint32_t n =
        static_cast<uint32_t>(std::min<uint64_t>(OverlayAudioMixer::kChunk, std::max<uint64_t>(1, needed)));
    overlay_audio_render(m.pending, n);
    m.pending_count = n;
    m.pending_read = 0;
  }
  return m.pending[m.pending_read++];
}

bool overlay_playing(const OverlayAudioMixer& m) {
  if (m.stream_enabled && m.stream_playing && m.stream_callback) return true;
  for (const OverlayVoice& v : m.voices)
    if (v.clip != 0) return true;
  return false;
}

// Mixes `frames` of `channels` interleaved samples at `rate`.
void mix_block(int16_t* io, uint64_t frames, uint32_t rate, int channels) {
  OverlayAudioMixer& m = overlay_audio_mixer();
  if (!io || frames == 0) return;
  const bool queue_empty = m.pending_read == m.pending_count;
  const bool native = (rate == kNativeRate && queue_empty && m.hold_left == 0) ||
                      (rate != 32768 && rate != kNativeRate && rate != 131072 && rate != 262144);
  if (native) {
    // Nothing playing over the game at its full level: its sound passes as
    // it is (the mix would give every sample back unchanged).
    if (m.game_level == 100 && !overlay_playing(m)) return;
    int32_t acc[OverlayAudioMixer::kChunk];
    for (uint64_t done = 0; done < frames;) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(OverlayAudioMixer::kChunk, frames - done));
      overlay_audio_render(acc, n);
      for (uint32_t f = 0; f < n; ++f)
        for (int c = 0; c < channels; ++c) {
          int16_t& s = io[(done + f) * channels + c];
          s = mix_one(acc[f], s, m.game_level);
        }
      done += n;
    }
    return;
  }
  if (rate == 32768 || rate == kNativeRate) {
    const uint64_t per = rate == 32768 ? 2 : 1;
    m.hold_left = 0;
    // Nothing queued or playing, the game at its full level: the block would
    // take zeros rendered for exactly its own frames, leave the game's
    // samples as they are and the queue empty again.
    if (queue_empty && m.game_level == 100 && !overlay_playing(m)) return;
    for (uint64_t f = 0; f < frames; ++f) {
      const uint64_t need = per * (frames - f);
      int32_t o = take_queued(m, need);
      if (per == 2) o = (o + take_queued(m, need - 1)) / 2;
      for (int c = 0; c < channels; ++c) {
        int16_t& s = io[f * channels + c];
        s = mix_one(o, s, m.game_level);
      }
    }
    return;
  }
  const int32_t d = static_cast<int32_t>(rate / kNativeRate);
  for (uint64_t f = 0; f < frames; ++f) {
    if (m.hold_left <= 0) {
      m.held_sample = take_queued(m, (frames - f + d - 1) / d);
      m.hold_left = d;
    }
    const int32_t o = m.held_sample;
    --m.hold_left;
    for (int c = 0; c < channels; ++c) {
      int16_t& s = io[f * channels + c];
      s = mix_one(o, s, m.game_level);
    }
  }
}

bool stream_ready(const OverlayAudioMixer& m, uint64_t id) {
  return id != 0 && id == m.session_id && m.stream_callback != nullptr;
}

}  // namespace

OverlayAudioMixer& overlay_audio_mixer() {
  static OverlayAudioMixer* const mixer = make_mixer();
  return *mixer;
}

void overlay_audio_render(int32_t* acc, uint32_t frames) {
  OverlayAudioMixer& m = overlay_audio_mixer();
  frames = std::min(frames, OverlayAudioMixer::kChunk);
  int16_t stream[OverlayAudioMixer::kChunk];
  uint32_t r = 0;
  if (m.stream_enabled && m.stream_playing && m.stream_callback) {
    std::memset(stream, 0, sizeof stream);
    r = m.stream_callback(m.stream_context, stream, frames);
    if (r > frames) {
      m.stream_playing = 0;
      r = 0;
    } else if (r < frames) {
      m.stream_playing = 0;
    }
  }
  std::memset(acc, 0, sizeof(int32_t) * frames);
  for (OverlayVoice& v : m.voices) {
    if (v.clip == 0) continue;
    if (v.clip < 1 || v.clip > OverlayAudioMixer::kClips) {
      stop_voice(v);
      continue;
    }
    const OverlayClip& clip = m.clips[v.clip - 1];
    if (clip.samples.empty() || !clip.enabled || v.position >= clip.samples.size()) {
      stop_voice(v);
      continue;
    }
    for (uint32_t f = 0; f < frames; ++f) {
      acc[f] += clip.samples[v.position] * v.volume / 100;
      if (++v.position >= clip.samples.size()) {
        if (v.loop) {
          v.position = 0;
        } else {
          stop_voice(v);
          break;
        }
      }
    }
  }
  for (uint32_t f = 0; f < r; ++f) acc[f] += stream[f] * m.stream_volume / 100;
}

void overlay_audio_mix(int16_t* stereo_frames, uint64_t frames, uint32_t rate) {
  mix_block(stereo_frames, frames, rate, 2);
}

void overlay_audio_mix_mono(int16_t* samples, uint64_t count, uint32_t rate) { mix_block(samples, count, rate, 1); }

void overlay_audio_mix_mono_at_native_rate(int16_t* samples, uint64_t count) {
  overlay_audio_mix_mono(samples, count, kNativeRate);
}

void overlay_audio_mix_mono_at_rate(int16_t* samples, uint64_t count, uint32_t rate) {
  overlay_audio_mix_mono(samples, count, rate);
}

void overlay_audio_acquire() {
  OverlayAudioMixer& m = overlay_audio_mixer();
  if (m.holds++ == 0) m.generation = next_generation(m.generation);
}

void overlay_audio_release() {
  OverlayAudioMixer& m = overlay_audio_mixer();
  if (m.holds > 0) --m.holds;
}

void overlay_audio_stop_all() {
  OverlayAudioMixer& m = overlay_audio_mixer();
  for (auto& v : m.voices) stop_voice(v);
  clear_queue(m);
  m.stream_playing = 0;
  m.next_voice = 0;
}

void overlay_audio_reset_voices() {
  overlay_audio_stop_all();
  overlay_audio_mixer().game_level = 100;
}

void overlay_audio_reset() {
  OverlayAudioMixer& m = overlay_audio_mixer();
  overlay_audio_stop_all();
  for (auto& c : m.clips) c.enabled = 0;
  if (m.session_id != 0) {
    m.recent_ids[m.recent_next] = m.session_id;
    m.recent_next = (m.recent_next + 1) % 64;
  }
  end_session(m);
  m.generation = next_generation(m.generation);
}

int32_t overlay_audio_register_clip(const int16_t* samples, uint32_t count, int32_t rate) {
  if (rate != int32_t(kNativeRate) || count == 0 || !samples) return 0;
  OverlayAudioMixer& m = overlay_audio_mixer();
  for (int i = 0; i < OverlayAudioMixer::kClips; ++i) {
    if (!m.clips[i].samples.empty()) continue;
    try {
      m.clips[i].samples.assign(samples, samples + count);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    m.clips[i].enabled = 0;
    return i + 1;
  }
  return 0;
}

int32_t overlay_audio_enable_clip(int32_t id, bool enabled) {
  OverlayAudioMixer& m = overlay_audio_mixer();
  if (id < 1 || id > OverlayAudioMixer::kClips || m.clips[id - 1].samples.empty()) return 0;
  m.clips[id - 1].enabled = enabled ? 1 : 0;
  if (!enabled) overlay_audio_stop_clip(id);
  return 1;
}

int32_t overlay_audio_play_clip(uint32_t id, int32_t volume, bool loop) {
  OverlayAudioMixer& m = overlay_audio_mixer();
  if (id < 1 || id > uint32_t(OverlayAudioMixer::kClips)) return 0;
  const OverlayClip& clip = m.clips[id - 1];
  if (clip.samples.empty() || !clip.enabled) return 0;
  OverlayVoice* voice = nullptr;
  for (auto& v : m.voices)
    if (v.clip == 0) {
      voice = &v;
      break;
    }
  if (!voice) {
    voice = &m.voices[m.next_voice];
    m.next_voice = (m.next_voice + 1) % OverlayAudioMixer::kVoices;
  }
  *voice = OverlayVoice{int32_t(id), 0, std::clamp(volume, 0, 200), uint8_t(loop ? 1 : 0)};
  return 1;
}

void overlay_audio_stop_clip(int32_t id) {
  for (auto& v : overlay_audio_mixer().voices)
    if (v.clip == id) stop_voice(v);
}

uint64_t overlay_audio_new_session_id() {
  const OverlayAudioMixer& m = overlay_audio_mixer();
  try {
    std::random_device rd("default");
    for (int attempt = 0; attempt < 32; ++attempt) {
      const uint64_t hi = rd();
      const uint64_t id = (hi << 32) | uint64_t(uint32_t(rd()));
      if (id <= 0xFFFF || id == m.session_id) continue;
      if (std::find(std::begin(m.recent_ids), std::end(m.recent_ids), id) != std::end(m.recent_ids)) continue;
      return id;
    }
  } catch (...) {
  }
  return 0;
}

uint64_t overlay_audio_attach_stream(OverlayStreamCallback callback, void* context) {
  OverlayAudioMixer& m = overlay_audio_mixer();
  if (!callback || m.holds == 0) return 0;
  if (m.session_id != 0) {
    if (m.session_generation != m.generation) return 0;
  } else {
    m.stream_callback = nullptr;
    m.stream_context = nullptr;
    m.stream_enabled = m.stream_playing = 0;
    m.stream_volume = 100;
    m.game_level = 100;
    const uint64_t id = overlay_audio_new_session_id();
    if (id == 0) return 0;
    m.session_id = id;
    m.session_generation = m.generation;
  }
  m.stream_callback = callback;
  m.stream_context = context;
  m.stream_enabled = m.stream_playing = 0;
  m.stream_volume = 100;
  return m.session_id;
}

int32_t overlay_audio_enable_stream(uint64_t id, bool enabled) {
  OverlayAudioMixer& m = overlay_audio_mixer();
  if (!stream_ready(m, id)) return 0;
  m.stream_enabled = enabled ? 1 : 0;
  if (!enabled) m.stream_playing = 0;
  return 1;
}

int32_t overlay_audio_set_stream_volume(uint64_t id, int32_t percent) {
  OverlayAudioMixer& m = overlay_audio_mixer();
  if (!stream_ready(m, id) || !m.stream_enabled) return 0;
  m.stream_volume = std::clamp(percent, 0, 200);
  m.stream_playing = 1;
  return 1;
}

int32_t overlay_audio_stop_stream(uint64_t id) {
  OverlayAudioMixer& m = overlay_audio_mixer();
  if (!stream_ready(m, id)) return 0;
  m.stream_playing = 0;
  return 1;
}

int32_t overlay_audio_set_game_level(uint64_t id, uint32_t percent) {
  OverlayAudioMixer& m = overlay_audio_mixer();
  if (!stream_ready(m, id) || percent > 100) return 0;
  m.game_level = int32_t(percent);
  return 1;
}
