// Turning the next suitable input event into the binding being captured:
// keys, mouse buttons, controller buttons and axes go to the console's
// binding store, the hotkey map or the model; Escape cancels and Backspace
// clears.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

struct LauncherModel;

// 0 when no capture runs (the event belongs to the widgets), 1 when the
// capture consumed it. Window and quit events always return 0 so the window
// can still close, move and take focus during a capture.
int poll_binding_capture(LauncherModel* model, const SDL_Event* event);

// SDL's controller button name with the launcher's short forms ("select",
// "l1", "r3", ...); "button" when SDL has none.
const char* pad_button_name(int button);
// The display text of a pad code: a button, an axis direction, a chord of
// buttons or "(unbound)".
void pad_code_text(int32_t code, char* out, size_t size);
