// Keeps the game running to its normal end when its X11 window is destroyed
// from outside or the display connection is lost: Xlib's default handlers
// exit the process on the spot, before the battery save is written.
#pragma once

struct SDL_Window;

namespace velmorant {

// Installs the handlers for the display of `window` when it is an X11
// window; does nothing on other video drivers.
void guard_x11_window(SDL_Window* window);

// Why the guarded window is gone ("destroyed", "display connection lost"),
// or null while it is there.
const char* x11_window_lost();

// True once the display connection is gone: nothing may wait on it then.
bool x11_display_lost();

}  // namespace velmorant
