// The one callback table handed to every overlay: filled once at self-heal
// start-up with the runtime's globals and functions, read-only afterwards.
#pragma once

#include <cstdint>

struct GbaOverlayCallbacks;

namespace selfheal {

// Fills the table on the first call (on the thread that starts self-heal,
// whose copy of the thread-local RAM-code base it carries) and returns it.
const GbaOverlayCallbacks* overlay_callbacks();

// The overlay's per-instruction yield poll: the low byte of the break word.
uint32_t runtime_should_yield();

}  // namespace selfheal
