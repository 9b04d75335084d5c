#include "run/driver_steps.h"

#include <cstdio>

#include "diagnostics/widescreen_probes.h"
#include "machine/bus.h"
#include "persistence/suspend_files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "run/frame_helpers.h"
#include "run/replay_road.h"
#include "run/run_options.h"
#include "run/run_session.h"
#include "run/state_roads.h"
#include "runtime/break_poll.h"
#include "runtime/cpu_state.h"
#include "runtime/exceptions.h"
#include "video/ppu.h"

namespace velmorant {

namespace {

// A suspend state is resumed only while its marker names the battery save
// as it is now; the marker goes either way.
void resume_suspend_state(RunSession& s) {
  const StatePaths paths{s.config.rom_path, s.config.state_dir};
  const std::string state = suspend_state_path(paths);
  if (suspend_marker_matches(suspend_pending_path(paths), s.config.save_path) && platform::file_exists(state)) {
    std::string error;
    if (load_state_and_resync(s, state, error)) {
      platform::out_now("suspend_resumed path=\"%s\" frame=%llu\n", state.c_str(),
                        (unsigned long long)s.ppu->frame_counter);
    } else {
      platform::runtime_log.err("suspend resume failed: %s (booting normally)\n", error.c_str());
    }
  }
  remove_suspend_pending(paths);
}

// The state the run starts from: -1, or the exit code when --load-state fails.
int load_start_state(RunSession& s) {
  const LaunchConfig& c = s.config;
  if (c.load_state.empty()) {
    if (s.options.suspend_support) resume_suspend_state(s);
    return -1;
  }
  std::string error;
  if (!load_state_and_resync(s, c.load_state, error)) {
    platform::runtime_log.err("--load-state \"%s\" failed: %s\n", c.load_state.c_str(), error.c_str());
    runtime_clear_execution_context();
    return 1;
  }
  platform::out_now("savestate_loaded path=\"%s\" pc=0x%08x frame=%llu\n", c.load_state.c_str(), g_cpu.R[15],
                    (unsigned long long)s.ppu->frame_counter);
  return -1;
}

}  // namespace

bool present_in_place_on() {
  // The sidecar probe runs guest code between frames, never inside one.
  if (ws_sidecar_armed()) return false;
  return platform::switches().present_in_place;
}

int refuse_replay_road() {
  platform::diagnostics_log.err("--replay-diagnostic needs present-in-place and no --tcp\n");
  runtime_clear_execution_context();
  return 2;
}

int prepare_run(RunSession& s, bool headless) {
  LaunchConfig& c = s.config;
  if (int code = setup_input_trace(s.input_recorder, s.input_replay); code >= 0) {
    runtime_clear_execution_context();
    return code;
  }
  if (int code = setup_assist_script(s.assist); code >= 0) {
    runtime_clear_execution_context();
    return code;
  }
  if (!c.replay_diagnostic.empty()) {
    if (!present_in_place_on()) return refuse_replay_road();
    if (int code = start_replay_road(s); code >= 0) return code;
  } else {
    start_capture_road(s, headless, present_in_place_on());
  }
  s.step_limit = c.has_steps ? (c.steps > 0 ? c.steps : 0) : -1;
  if (int code = load_start_state(s); code >= 0) return code;
  setup_demo_input(s.demo, headless);
  return -1;
}

void apply_frame_keys(RunSession& s, uint64_t frame) {
  if (s.input_replay.active)
    apply_replayed_keys(s.input_replay, frame, s.bus->io);
  else
    apply_demo_keys(s.demo, frame, s.bus->io);
}

void enter_run_loop(RunSession& s) {
  runtime_mark_host_stack_base();
  apply_frame_keys(s, s.ppu->frame_counter);
}

void start_loop_clock(RunSession& s) {
  s.start_ns = platform::monotonic_ns();
  s.start_frame = s.ppu->frame_counter;
  s.step.last_frame = s.start_frame;
  s.last_frame_steps = s.start_frame;
}

bool reached_new_frame(const RunSession& s, uint64_t frame, uint64_t& last_handled) {
  if (frame == last_handled) return false;
  last_handled = frame;
  if (ws_sidecar_armed()) {
    if (!ws_sidecar_active())
      ws_sidecar_refresh_cache();
    else if (s.ppu->frame_width() > 240)
      ws_sidecar_sync_active();
  }
  return true;
}

void count_loop_pass(RunSession& s, int64_t& passes) {
  if (++passes >= s.step_limit && s.step_limit > 0) s.stop = true;
}

int leave_run_loop() {
  runtime_restore_run_end_state();
  runtime_set_run_end_frame(kRuntimeNoRunEnd);
  return -1;
}

}  // namespace velmorant
