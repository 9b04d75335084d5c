// The arithmetic and texts behind the option widgets: number parsing, clamp
// and step snap of integer options, the decimals of a scaled slider, binding
// token lists and the audio-buffer slider's positions and words. Pure
// functions, so the widgets only draw.
#pragma once

#include <cstdint>
#include <string>

struct TovrekLauncherCModOption;

// What the widgets read of one option. The mod record carries no slider,
// wheel or scale fields, so options taken from it have them off.
struct OptionView {
  std::string label;
  std::string value;
  std::string default_value;
  int64_t minimum = 0;
  int64_t maximum = 0;
  int64_t step = 1;
  bool slider = false;
  bool wheel_allowed = false;
  int64_t display_scale = 0;
};

OptionView option_view(const TovrekLauncherCModOption& option);

// A signed decimal; an overflow or trailing characters give `fallback`, an
// empty text 0.
int64_t parse_option_number(const std::string& text, int64_t fallback);
// Clamped to at most `maximum`, then to at least `minimum` (a minimum above
// the maximum wins).
int64_t clamp_option_number(int64_t value, int64_t minimum, int64_t maximum);
// Snapped down onto the grid of `step` (below 1 counts as 1) that starts at
// `minimum`; computed without overflow over the whole 64-bit range.
int64_t snap_option_number(int64_t value, int64_t minimum, int64_t step);
// Clamp, then snap: the value a committed edit stores.
int64_t commit_option_number(int64_t value, int64_t minimum, int64_t maximum, int64_t step);

enum class NumberControl { InputField, IntegerSlider, ScaledSlider };
NumberControl number_control_for(const OptionView& option);
// Decimals shown for a scale: 10 gives 1, 20 and 100 give 2, 1000 gives 3.
int scaled_decimals(int64_t scale);
// The slider's value times the scale, rounded half away from zero.
int64_t scaled_to_number(double shown, int64_t scale);

// The audio-buffer target (milliseconds) form of an integer option.
bool is_audio_buffer_option(const OptionView& option);
int audio_buffer_position(int ms);
int audio_buffer_ms(int position);
const char* audio_buffer_word(int ms);
std::string audio_buffer_text(int ms);
constexpr int kAudioBufferDefaultMs = 70;

// A binding value as its three alternatives ("none" where missing); text
// after a third comma is dropped.
struct BindingSlots {
  std::string slot[3];
};
BindingSlots split_binding_text(const std::string& value);
// Joined back: trailing "none" alternatives are left out, one always stays.
std::string join_binding_slots(const BindingSlots& slots);
// The button text of one token: "Add...", a mouse or wheel word, the key's
// name, or the token itself when it is not understood.
std::string binding_token_label(const std::string& token);
