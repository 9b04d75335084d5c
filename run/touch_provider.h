// The per-frame input provider: once per vertical blank it advances the
// touch system (queued and scripted touches play, gestures are committed),
// hands the frame to the game's touch handler when it has one, and records
// the frame's key words for the touch reports.
#pragma once

namespace velmorant {

struct RunSession;

// Installs the provider as the execution core's vertical-blank hook.
void install_touch_provider(RunSession& session);

}  // namespace velmorant
