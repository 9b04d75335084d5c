// Windowed play's once-per-frame input step: polls the host window, writes
// the player's keys into the I/O block, follows the fast-forward hold, the
// pause, quit and background requests and carries out the window hotkeys
// (full screen, window size, volume, frame-rate readout, solar light).
#pragma once

#include <cstdint>

namespace gba {
class GbaIo;
class GbaPpu;
}  // namespace gba

namespace velmorant {

class HostWindow;
struct AssistScript;
struct HostInputFrame;
struct InputRecorder;
struct LaunchConfig;

struct HostInputPump {
  HostWindow* window = nullptr;
  gba::GbaIo* io = nullptr;
  gba::GbaPpu* ppu = nullptr;
  const LaunchConfig* config = nullptr;
  bool* stop = nullptr;
  bool* player_pause = nullptr;
  bool* fast_forward = nullptr;
  int32_t* solar_override_index = nullptr;  // -1 none, 0..8
  AssistScript* assist = nullptr;
  InputRecorder* recorder = nullptr;
  uint64_t polls = 0;
};

void pump_host_input(HostInputPump& pump);

// The hotkeys' effect on the window and the run, for one polled frame.
void apply_host_hotkeys(HostInputPump& pump, const HostInputFrame& frame);

}  // namespace velmorant
