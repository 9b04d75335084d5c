// Replay diagnostics in the run: the session's recording settings, the start
// of a replay verification ("--replay-diagnostic"), the per-frame replay
// step, and the exit code a replay leaves.
#pragma once

#include <string>

#include "diagnostics/replay_diagnostics.h"

namespace velmorant {

struct RunSession;

// Directory, names, identity, budget and the side files of this session.
ReplayCaptureSettings replay_session_settings(const RunSession& session);
// The replay callbacks over the session's machine and snapshots.
ReplayCallbacks replay_session_callbacks(RunSession& session);

// Starts verification of the recording named by "--replay-diagnostic"; the
// exit code 2 when it cannot start, else -1.
int start_replay_road(RunSession& session);
// Starts recording this session when the player's setting and the switches
// ask for it and the run can carry it (windowed play with present-in-place,
// no cheats, no debug server).
void start_capture_road(RunSession& session, bool headless, bool present_in_place);
// At a frame boundary: fingerprints and input once per new frame, then the
// stop flag when the replay ended, failed or the frame budget is spent.
void replay_frame_step(RunSession& session, char site);
// 0 without a replay or after a full match, 3 after a divergence, 4 when the
// run stopped before the recording's end.
int replay_exit_code(const RunSession& session);

}  // namespace velmorant
