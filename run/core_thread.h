// The core thread of debug-server mode and the run control around it: the
// command word with its parked and step flags, the operations through which
// the server's thread starts, pauses and steps the guest, parking before a
// savestate, and the resynchronisation after every state load.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "run/core_step.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace velmorant {

struct WramTraceContext;

enum CoreCommand : int32_t { kCoreIdle = 0, kCoreRun = 1, kCoreStepToVblank = 2, kCoreQuit = 3 };

// Every field is guarded by `mutex`; every change is followed by a
// notify-all on `wake`.
struct CoreThreadControl {
  std::mutex mutex;
  std::condition_variable wake;
  int32_t command = kCoreIdle;
  bool parked = true;  // written by the core thread only
  bool step_reached_vblank = false;
  bool step_done = true;
};

// Steps one run segment may take without reaching a vertical blank.
inline constexpr uint32_t kSegmentStepLimit = 2000000;
// How long an idle core waits between looks at the command word.
inline constexpr uint64_t kIdleWaitNs = 4000000;
// How long the server waits for the core to park.
inline constexpr uint64_t kParkTimeoutNs = 2000000000;

inline constexpr char kCoreNotParked[] = "core not parked (running/wedged) \xE2\x80\x94 pause first";

using CoreStepFn = bool (*)(CoreStepContext&);

// The core thread's body; returns when it reads the quit command. `step`
// replaces run_core_step (tests); `trace`, when open, gets one pass per
// vertical blank.
void core_thread_main(CoreThreadControl& control, CoreStepContext& context, WramTraceContext* trace,
                      CoreStepFn step = run_core_step);

// "continue": command 1.
void request_run(CoreThreadControl& control);
// "pause": a running core (command 1) goes idle; a pending step or quit is
// left alone. Waits until the core parks, at most 2 seconds.
void request_park(CoreThreadControl& control);
// Runs to the next vertical blank and parks; whether one was reached.
bool step_to_vblank(CoreThreadControl& control);
// Asks a running core to park and waits for it, at most 2 seconds; false
// with the "core not parked" text when it did not park.
bool park_core(CoreThreadControl& control, std::string& error);
// Quit: command 3, then the caller joins the thread.
void request_quit(CoreThreadControl& control);

// Debug-server mode's frame: starts the core thread (parked), runs `serve`
// on the calling thread until it returns, then quits and joins the core.
// The result is serve's.
bool run_core_under_server(CoreThreadControl& control, CoreStepContext& context, WramTraceContext* trace,
                           const std::function<bool()>& serve, CoreStepFn step = run_core_step);

// One core step on the calling (server) thread. Refused with the "core not
// parked" text unless the core thread is parked and idle; the step runs
// under the control's mutex so the core thread cannot start a segment
// meanwhile.
bool step_instruction_parked(CoreThreadControl& control, CoreStepContext& context, std::string& error,
                             CoreStepFn step = run_core_step);

using SnapshotFileOp = std::function<bool(const std::string& path, std::string& error)>;

// Parks, then saves or loads through `op`; a successful load is followed
// by `resync`.
bool savestate_save_parked(CoreThreadControl& control, const std::string& path, std::string& error,
                           const SnapshotFileOp& save);
bool savestate_load_parked(CoreThreadControl& control, const std::string& path, std::string& error,
                           const SnapshotFileOp& load, const std::function<void()>& resync);

// What a state load replaced: the sound voices, the derived key register,
// the last frame seen, the runtime clock and flight recorder, the state
// epoch and the queued sound.
void resync_after_state_load(gba::GbaBus& bus, const gba::GbaPpu& ppu, CoreStepContext& context);
// The same without the overlay sound voices, which a replay's snapshot
// load leaves playing.
void resync_machine_after_snapshot(gba::GbaBus& bus, const gba::GbaPpu& ppu, CoreStepContext& context);

// "{"ok":true,"run":...}" of the core: command word and parked flag read
// under the mutex, the rest a momentary view.
std::string core_status_text(CoreThreadControl& control, const gba::GbaPpu* ppu);

}  // namespace velmorant
