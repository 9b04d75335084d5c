#include "run/audio_pump.h"

#include "audio/apu.h"
#include "runtime/time_base.h"

namespace velmorant {

void audio_pump(AudioPump& pump, bool fast_forward) {
  if (!pump.apu) return;
  if (pump.epoch_seen != g_runtime_state_epoch) {
    // A loaded state replaced the machine: queued host audio would belong to
    // the old one. Nothing is queued without a host device.
    pump.epoch_seen = g_runtime_state_epoch;
  }
  uint32_t frames[kAudioPumpFrames];
  uint32_t rate = 0;
  const size_t got = pump.apu->pull_frames(frames, kAudioPumpFrames, &rate);
  pump.frames_pulled += got;
  (void)fast_forward;  // pulled sound is dropped either way without a device
}

}  // namespace velmorant
