// The host window as the in-game action pump sees it: one poll of its input
// turned into the pump's record, and the window operations its hotkeys use.
#pragma once

#include "persistence/action_pump.h"

namespace velmorant {

class HostWindow;
struct HostInputFrame;

// The pump's record of one polled frame.
ActionInput action_input_from(const HostInputFrame& frame, bool assist_tools);

class WindowActionHost final : public ActionHost {
 public:
  explicit WindowActionHost(HostWindow& window) : window_(window) {}
  void poll_input(ActionInput& input) override;
  int32_t window_mode() const override;
  void set_window_mode(int32_t mode) override;
  void step_window_scale(int32_t step) override;
  int32_t volume() const override;
  void set_volume(int32_t percent) override;
  bool fps_readout() const override;
  void set_fps_readout(bool on) override;
  bool suspend_in_background() override;

 private:
  HostWindow& window_;
};

}  // namespace velmorant
