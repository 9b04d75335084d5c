// Once per frame, the sound the machine produced is taken out of the sound
// unit's output ring, mixed with the overlay sounds and handed to the host
// window. Without a host window (or during fast-forward) the frames are
// dropped after they are pulled.
#pragma once

#include <cstdint>

namespace gba {
class GbaApu;
}

namespace velmorant {

class HostWindowPort;

struct AudioPump {
  gba::GbaApu* apu = nullptr;
  HostWindowPort* host = nullptr;
  uint64_t epoch_seen = 0;
  uint64_t frames_pulled = 0;
};

// Most stereo frames one pump pulls.
inline constexpr uint32_t kAudioPumpFrames = 2048;

void audio_pump(AudioPump& pump, bool fast_forward);

}  // namespace velmorant
