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

// The binding capture is the frame loop's (shortcut_capture() of
// launcher/shell/frame_loop.h): an armed widget's ID, the alternative that
// receives the input, the wheel flag and the captured text. This ends it.
void cancel_option_binding_capture();
