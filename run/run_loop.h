// Run modes: the bounded headless run with its loop, and the entry points of
// windowed play and the debug server, which this build cannot open.
#pragma once

#include <cstdint>

namespace velmorant {

struct RunSession;

// Exit code when the run ends without the exit reports (a mode that cannot
// run), or -1 when the loop ran and the exit reports follow.
int run_selected_mode(RunSession& session);

// The work done once per new frame of a headless run, whichever way the guest
// reaches it (the run loop, or the frame boundary of a run that presents in
// place): the memory trace, autosave, battery-save cadence, sound pump and
// frame-phase timings. A frame already handled is skipped. `inside_guest`:
// called from the frame boundary hook while guest code runs, where no
// autosave snapshot is taken.
void run_frame_steps(RunSession& session, uint64_t frame, bool inside_guest = false);

}  // namespace velmorant
