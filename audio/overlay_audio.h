// Process-wide mixer for host-side sounds that plugins add on top of the
// game's audio: 64 clips on 8 voices and one callback stream, at 65,536 Hz
// mono. Free functions over one static object; no lock.
#pragma once

#include <cstdint>
#include <vector>

using OverlayStreamCallback = uint32_t (*)(void* context, int16_t* samples, uint32_t frames);

struct OverlayVoice {
  int32_t clip;
  uint32_t position;
  int32_t volume;
  uint8_t loop;
};

struct OverlayClip {
  std::vector<int16_t> samples;
  uint8_t enabled;
};

struct OverlayAudioMixer {
  static constexpr int kClips = 64;
  static constexpr int kVoices = 8;
  static constexpr uint32_t kChunk = 1024;

  OverlayClip clips[kClips];
  OverlayVoice voices[kVoices];
  uint32_t next_voice;
  uint64_t session_id;
  OverlayStreamCallback stream_callback;
  void* stream_context;
  int32_t session_generation;
  int32_t stream_volume;
  uint8_t stream_enabled;
  uint8_t stream_playing;
  int32_t holds;
  int32_t generation;
  uint64_t recent_ids[64];
  uint32_t recent_next;
  int32_t game_level;
  int32_t pending[kChunk];
  uint32_t pending_count;
  uint32_t pending_read;
  int32_t held_sample;
  int32_t hold_left;
};

// The one instance (created on first use; its clips are freed at exit).
OverlayAudioMixer& overlay_audio_mixer();

void overlay_audio_mix(int16_t* stereo_frames, uint64_t frames, uint32_t rate);
void overlay_audio_mix_mono(int16_t* samples, uint64_t count, uint32_t rate);
void overlay_audio_mix_mono_at_native_rate(int16_t* samples, uint64_t count);
void overlay_audio_mix_mono_at_rate(int16_t* samples, uint64_t count, uint32_t rate);

void overlay_audio_acquire();
void overlay_audio_release();
void overlay_audio_reset();
void overlay_audio_reset_voices();

int32_t overlay_audio_register_clip(const int16_t* samples, uint32_t count, int32_t rate);
int32_t overlay_audio_enable_clip(int32_t clip_id, bool enabled);
int32_t overlay_audio_play_clip(uint32_t clip_id, int32_t volume_percent, bool loop);
void overlay_audio_stop_clip(int32_t clip_id);
void overlay_audio_stop_all();

uint64_t overlay_audio_attach_stream(OverlayStreamCallback callback, void* context);
int32_t overlay_audio_enable_stream(uint64_t session_id, bool enabled);
int32_t overlay_audio_set_stream_volume(uint64_t session_id, int32_t percent);
int32_t overlay_audio_stop_stream(uint64_t session_id);
int32_t overlay_audio_set_game_level(uint64_t session_id, uint32_t percent);

// Internal steps, exposed for the mix paths.
void overlay_audio_render(int32_t* accumulator, uint32_t frames);
uint64_t overlay_audio_new_session_id();
