// Widgets that edit one mod option and hand back its new value as text: a
// label with the control's width, an integer (field, slider or scaled
// slider), a key binding of up to three alternatives, and the audio-buffer
// slider. Each writes `out` only when it returns true.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/settings/option_values.h"

constexpr size_t kOptionTextCapacity = 128;

void draw_option_label(const char* label);
bool draw_number_option(const OptionView& option, char (&out)[kOptionTextCapacity], bool allow_audio_buffer);
bool draw_key_binding_option(const OptionView& option, char (&out)[kOptionTextCapacity]);
bool draw_audio_buffer_slider(const char* id, int* milliseconds);

// The one binding capture of the launcher, shared with the frame loop's
// event filter, which stores the captured token while a widget is armed.
struct OptionBindingCapture {
  uint32_t armed_widget = 0;
  int slot = 0;
  int last_frame = 0;
  bool wheel_allowed = false;
  char captured[32] = {};
};
OptionBindingCapture& option_binding_capture();
void cancel_option_binding_capture();
// The event filter's part: a key press (scancode), a mouse button press
// (1..5) or a wheel step (+1 up, -1 down). Escape cancels. True when the
// event was taken.
bool option_capture_key(int scancode, bool repeat);
bool option_capture_mouse_button(int button);
bool option_capture_wheel(int direction);

union SDL_Event;
// The frame loop's filter for one SDL event while a binding widget is armed:
// 1 when the capture took it (key and mouse-button releases included, so the
// widgets never see half of a press), 0 when it belongs to the widgets.
int poll_option_binding_capture(const SDL_Event* event);
