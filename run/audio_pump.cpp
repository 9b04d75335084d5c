#include "run/audio_pump.h"

#include <cstring>

#include "audio/apu.h"
#include "audio/overlay_audio.h"
#include "run/host_window_port.h"
#include "runtime/time_base.h"

namespace velmorant {

void audio_pump(AudioPump& pump, bool fast_forward) {
  if (!pump.apu) return;
  if (pump.epoch_seen != g_runtime_state_epoch) {
    // A loaded state replaced the machine: queued host audio belongs to
    // the old one.
    if (pump.host) pump.host->reset_audio();
    pump.epoch_seen = g_runtime_state_epoch;
  }
  uint32_t frames[kAudioPumpFrames];
  uint32_t rate = 0;
  const size_t got = pump.apu->pull_frames(frames, kAudioPumpFrames, &rate);
  pump.frames_pulled += got;
  if (got == 0 || fast_forward || !pump.host) return;
  // Each word holds left in its low half: as bytes, the left, right pairs.
  int16_t stereo[2 * kAudioPumpFrames];
  std::memcpy(stereo, frames, got * sizeof frames[0]);
  overlay_audio_mix(stereo, got, rate);
  pump.host->submit_audio(stereo, got, rate);
}

}  // namespace velmorant
