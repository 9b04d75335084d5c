#include "run/window_action_host.h"

#include "host/host_window.h"

namespace velmorant {

ActionInput action_input_from(const HostInputFrame& f, bool assist_tools) {
  ActionInput in;
  in.quit = f.quit;
  in.keys = f.keys;
  in.save_slot = f.save_slot;
  in.load_slot = f.load_slot;
  in.solar_brighter = f.solar_brighter;
  in.solar_dimmer = f.solar_dimmer;
  in.solar_live = f.solar_live;
  // The fast-forward and rewind holds are assist tools.
  in.turbo = f.fast_forward && assist_tools;
  in.rewind = f.rewind && assist_tools;
  in.toggle_fullscreen = f.toggle_fullscreen;
  in.toggle_pause = f.toggle_pause;
  in.window_bigger = f.window_bigger;
  in.window_smaller = f.window_smaller;
  in.volume_up = f.volume_up;
  in.volume_down = f.volume_down;
  in.toggle_perf = f.toggle_perf;
  // The pump scales a drag's pixels and the gyro's rate itself.
  in.mouse_tilt_active = f.mouse_drag;
  in.mouse_tilt = float(f.mouse_drag_dx);
  in.gyro_rate = f.gyro_rate;
  in.background = f.entered_background;
  in.terminating = f.terminating;
  return in;
}

void WindowActionHost::poll_input(ActionInput& input) {
  input = action_input_from(window_.poll_input(), window_.assist_tools_enabled());
}
int32_t WindowActionHost::window_mode() const { return window_.window_mode(); }
void WindowActionHost::set_window_mode(int32_t mode) { window_.set_window_mode(mode); }
void WindowActionHost::step_window_scale(int32_t step) { window_.step_window_scale(step); }
int32_t WindowActionHost::volume() const { return window_.volume(); }
void WindowActionHost::set_volume(int32_t percent) { window_.set_volume(percent); }
bool WindowActionHost::fps_readout() const { return window_.fps_readout(); }
void WindowActionHost::set_fps_readout(bool on) { window_.set_fps_readout(on); }
bool WindowActionHost::suspend_in_background() { return window_.suspend_in_background(); }

}  // namespace velmorant
