// The per-instruction break poll, the frame boundary (present in place), the
// idle-loop elision at marked back-edges, and the host callback slots.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

using RuntimePresentHook = std::function<bool(uint64_t vblank_count, uint8_t halted)>;
using RuntimeHostHook = std::function<void()>;

// Host callback slots, set by the host that drives the machine. The
// machine-time advance calls the host pump, frame start and vblank slots when
// they hold a target; the frame boundary calls the present slot.
struct RuntimeHostHooks {
  RuntimeHostHook host_pump;
  RuntimeHostHook frame_start;
  RuntimeHostHook vblank;
  RuntimePresentHook present;
  // When the host pump last ran (steady clock); none before the first
  // eligible check.
  bool pumped = false;
  uint64_t pump_ns = 0;
  void reset() { *this = RuntimeHostHooks{}; }
};
extern RuntimeHostHooks g_runtime_host_hooks;

// 0, or a guest address at which the poll stops.
extern uint32_t g_runtime_break_pc;
// Set while a check that needs every poll is armed (the hang watchdog), so
// that interpreted code does not skip the poll between frames.
extern bool g_runtime_poll_every_instruction;

// The end of a bounded run as a picture-unit frame count (kRuntimeNoRunEnd:
// none). A bridge that no run-loop return waits for (an interrupt handler, a
// call from native code) checks it at every frame boundary and, once it is
// reached, throws RuntimeRunEnd to the outermost bridge, which hands back to
// the run loop; from then on every poll stops.
inline constexpr uint64_t kRuntimeNoRunEnd = UINT64_MAX;
struct RuntimeRunEnd {};
// Native code running now (nested runs count each): native frames may have
// no unwind tables, so the end of a bounded run is never thrown through
// them. A bridge beneath native code stops as at a poll stop instead (the
// stop is sticky, so the native code returns at its next poll).
extern uint32_t g_runtime_native_depth;
void runtime_set_run_end_frame(uint64_t frame);
// Set at the frame wrap that reaches the bound (and when a bound already
// reached is set), and by a stop request: from then on every cheap poll test
// goes to the full poll, so both engines stop at the first instruction
// boundary at or after the bound's frame end, and a halted CPU stops waiting
// there. Atomic: a stop request may come from another thread or a signal
// handler (a load is a plain load).
extern std::atomic<bool> g_runtime_run_end_due;
// Requests that guest code come back to the run loop at the next instruction
// boundary, at any interrupt depth, in any mode, with any engine, unwinding
// handlers and nested bridges as the end of a bounded run does:
// kRuntimeStopRun ends the run (a quit, a closed window, a signal),
// kRuntimeStopStep only the run loop's current step (a pause, the end of a
// step that would otherwise never come back). Safe from any thread and from
// a signal handler.
inline constexpr uint32_t kRuntimeStopStep = 1, kRuntimeStopRun = 2;
void runtime_request_stop(uint32_t why);
// Whether the run has been asked to end (kRuntimeStopRun).
bool runtime_stop_run_requested();
// Whether the run ends for good: asked to, its frame bound reached, or the
// present hook's stop. Work that cannot be resumed (a BIOS service) stops.
bool runtime_run_ends();
// The run loop after each step: a step end taken is forgotten (a state kept
// inside a handler beneath native code is put back) so that the next step
// goes on where the guest stopped; a run end stays. Whether the run ends.
bool runtime_finish_step();
// The picture unit wrapped to a new frame: the bound may now be reached.
void runtime_note_frame_wrap(uint64_t frame_counter);
// Whether the poll acts on a new frame now: at the first poll in user or
// system mode outside interrupt handlers, or anywhere once the guest has
// stayed in a privileged mode or inside handlers for a whole frame.
bool runtime_frame_poll_due();
// Starts the count of frames spent in a privileged mode afresh. Saving and
// loading the machine call it: the count is not part of a snapshot, so a
// run resumed from one (a replay from its checkpoint above all) must begin
// it where the run that took the snapshot did.
void runtime_restart_privileged_frame_count();
// Whether a present-in-place hook takes the frame's host work.
bool runtime_present_hook_installed();
// True (and the poll's stop made sticky) once the bound is reached, once
// the present-in-place hook has ended the run, or once a stop is requested
// (until runtime_finish_step takes a step end).
bool runtime_run_end_reached();
// A bounded run that ends inside an interrupt handler beneath native code:
// the machine's state at the end is kept while the native frames leave the
// handler and return, and put back once the run loop has taken over, so the
// run ends where an interpreted run ends (inside the handler).
void runtime_keep_run_end_state();
// Puts the kept state back (true), or does nothing (false); either way
// nothing stays kept.
bool runtime_restore_run_end_state();
// Forgets the stop state of the frame boundary: no bound, no sticky stop, no
// yield asked for, nothing kept, the privileged frame count from zero. A new
// machine starts with it.
void runtime_reset_frame_stop();

uint64_t runtime_break();
// How many polls have stopped guest code so far (any engine): a run-loop
// step ends at such a stop, not where native code hands over to code it
// does not hold.
uint64_t runtime_poll_stop_count();
// Whether runtime_break can stop or act now: on a slice run, a sticky stop,
// the force-interpret predicate, a BIOS pc (its latch), a halted CPU, a
// frame boundary the poll has not yet seen, a bounded run's end, a break
// address or the hang watchdog. Without any of them it returns 0 having
// done nothing.
bool runtime_break_may_act();
uint8_t runtime_should_yield();
void runtime_idle_backedge(uint32_t target);
// Whether the last I/O read, made at `pc`, read DISPSTAT or VCOUNT, whose
// flags and line change only at the picture unit's phases: a wait loop that
// polls them may be skipped up to the next phase.
bool runtime_last_read_polls_picture_position(uint32_t pc);
// The same, or a read of KEYINPUT, which the host sets at frame boundaries
// alone: a wait loop that polls either stays as it is up to the next event
// (or the picture unit's next phase).
bool runtime_last_read_holds_until_an_event(uint32_t pc);

void runtime_set_present_in_place_hook(RuntimePresentHook hook);
void runtime_request_present_yield();
void runtime_set_host_pump_hook(RuntimeHostHook hook);
void runtime_set_frame_start_hook(RuntimeHostHook hook);
void runtime_set_vblank_hook(RuntimeHostHook hook);

void runtime_mark_host_stack_base();
size_t runtime_host_stack_used();
// Ends the process through runtime_fatal, naming `what` and the guest pc,
// when guest nesting has used the host stack up to its last 512 KiB (the
// stack of the thread that marked the base). Nothing before the mark.
void runtime_check_host_stack(const char* what);
// Whether guest nesting has used half the host stack that guest code may
// use: nesting that the guest can grow without end (SWIs, calls) stops
// opening host levels there and goes on in the loop below.
bool runtime_host_stack_deep();
uint32_t runtime_present_call_depth_limit();
size_t runtime_present_stack_budget();

// Idle elision counters and switch.
struct RuntimeIdleCounters {
  uint64_t skip_ops;
  uint64_t skipped_iterations;
  uint64_t skipped_cycles;
  uint64_t vcount_spin_elisions;
  size_t sites;
};
RuntimeIdleCounters runtime_idle_counters();
void runtime_set_idle_elision(bool on);
void runtime_idle_reset_sites();
// Forgets the idle sites and zeroes every idle and unwind counter (the
// elision switch stays as read at start-up). A new machine starts with it.
void runtime_reset_idle_state();
// Unwind counters of present in place: call depth, host stack.
uint64_t runtime_present_depth_unwinds();
uint64_t runtime_present_stack_unwinds();
