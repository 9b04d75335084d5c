#include "run/host_input_pump.h"

#include <algorithm>

#include "host/host_window.h"
#include "machine/io.h"
#include "run/assist_script.h"
#include "run/input_trace.h"
#include "run/launch_config.h"
#include "video/ppu.h"

namespace velmorant {

void apply_host_hotkeys(HostInputPump& p, const HostInputFrame& f) {
  HostWindow& w = *p.window;
  if (f.toggle_fullscreen) {
    const int32_t wanted = p.config && p.config->fullscreen != 0 ? p.config->fullscreen : 1;
    w.set_window_mode(w.window_mode() != 0 ? 0 : wanted);
  }
  if (f.window_bigger) w.step_window_scale(+1);
  if (f.window_smaller) w.step_window_scale(-1);
  if (f.volume_up) w.set_volume(w.volume() + 10);
  if (f.volume_down) w.set_volume(w.volume() - 10);
  if (f.toggle_perf) w.set_fps_readout(!w.fps_readout());
  if (f.toggle_pause && p.player_pause) *p.player_pause = !*p.player_pause;
  if (p.solar_override_index) {
    int32_t& level = *p.solar_override_index;
    if (f.solar_brighter) level = std::min(level < 0 ? 4 : level + 1, 8);
    if (f.solar_dimmer) level = std::max(level < 0 ? 4 : level - 1, 0);
    if (f.solar_live) level = -1;
  }
}

void pump_host_input(HostInputPump& p) {
  if (!p.window) return;
  ++p.polls;
  const HostInputFrame f = p.window->poll_input();
  if (f.quit && p.stop) *p.stop = true;
  if (p.io) p.io->set_keys(f.keys);
  apply_host_hotkeys(p, f);
  AssistRequests requests;
  if (p.assist) assist_script_pump(*p.assist, requests);
  if (p.fast_forward) {
    const bool held = f.fast_forward && p.window->assist_tools_enabled();
    *p.fast_forward = held || (p.assist && p.assist->fast_forward);
  }
  if (p.recorder && p.io && p.ppu) input_recorder_write(*p.recorder, p.ppu->frame_counter, p.io->reg16(gba::io_reg::kKeyinput));
  if (f.entered_background && !f.quit && !p.window->suspend_in_background() && p.stop) *p.stop = true;
}

}  // namespace velmorant
