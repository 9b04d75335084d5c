// The one callback table handed to every overlay: filled once at self-heal
// start-up with the runtime's globals and functions, read-only afterwards.
#pragma once

#include <cstdint>

#include "selfheal/overlay_loader.h"

struct GbaOverlayCallbacks;

namespace selfheal {

// Fills the table on the first call (on the thread that starts self-heal,
// whose copy of the thread-local RAM-code base it carries) and returns it.
const GbaOverlayCallbacks* overlay_callbacks();

// The overlay's yield poll behind its fast path: the low byte of the break
// word when the break poll can stop or act, else 0.
uint32_t runtime_should_yield();

// Before native code runs from outside it: the fast paths ask the runtime
// once more, whatever happened since the last overlay call.
void overlay_enter();

// Every call site's link stops holding: the native function a dispatch
// finds for some pc may be another now (or none).
void overlay_links_forget();

// Runs a native function and every one it ends in, one after another: a
// tail dispatch returns here with its target, so the host stack stays where
// it was however long the chain. Nested runs (a call into the runtime that
// runs native code again) have their own loop.
void run_native(OverlayFunction fn);
// Hands the function found for the innermost run_native's pending target to
// that loop (the dispatcher's claim).
void overlay_claim(OverlayFunction fn);

}  // namespace selfheal
