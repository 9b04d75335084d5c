#include "run/core_step.h"

#include "machine/bus.h"
#include "runtime/break_poll.h"
#include "runtime/call_stack.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/dispatch_miss.h"
#include "runtime/exceptions.h"
#include "runtime/force_interp.h"
#include "runtime/hle_bios_entry.h"
#include "runtime/machine_time.h"
#include "runtime/memory_interface.h"
#include "runtime/prefetch.h"
#include "runtime/time_base.h"
#include "selfheal/heal_manager.h"
#include "video/ppu.h"

namespace velmorant {

namespace {

// Runs `work`, in which time passes and an interrupt may be taken from the
// run loop itself. A bounded run that ends in that handler unwinds to here:
// the handler's bookkeeping goes back to where `work` began and the run loop
// sees the end.
template <class Work>
void beneath_run_loop(Work work) {
  const RuntimeIrqState irq = runtime_irq_state();
  const uint32_t floor = runtime_call_floor(), depth = runtime_call_depth();
  try {
    work();
  } catch (const RuntimeRunEnd&) {
    runtime_irq_state() = irq;
    runtime_call_set_floor(floor);
    runtime_call_truncate(depth);
    runtime_park_prefetch(RuntimePrefetch{});
  }
}

void advance_halted(CoreStepContext& c) {
  gba::GbaIo& io = c.bus->io;
  ++c.halted_steps;
  uint32_t budget = kHaltedStepBudget;
  // The interrupt that wakes the CPU runs its handler from inside the wait.
  beneath_run_loop([&] {
    // A bounded run ends at its frame's end, also while the CPU waits.
    while (budget != 0 && io.halted && !g_runtime_run_end_due) {
      const uint64_t vblank = g_runtime_vblank_count;
      const uint32_t next = runtime_halted_wait(c.bus, c.ppu, budget);
      c.idle_cycles += next;
      c.step_cycles += next;
      budget -= next;
      // A frame that passes with the CPU still halted gets its host work at
      // the frame boundary, as in a bridge that waits beneath native code.
      if (io.halted && g_runtime_vblank_count != vblank && runtime_frame_poll_stops()) break;
    }
  });
}

// A BIOS service that a step's end stopped goes on before any guest code
// runs; whether it has ended (the step goes on with the guest), else it
// stopped again and the step ends there. An interrupt due at its end is
// taken there, as at the end of any SWI.
bool resume_held_service() {
  bool ended = false;
  beneath_run_loop([&] { ended = runtime_resume_bios_service(); });
  return ended && !runtime_bios_service_held() && !runtime_run_end_reached();
}

}  // namespace

bool run_core_step(CoreStepContext& c) {
  c.step_cycles = 0;
  if (c.bus && c.bus->io.dma_stall_cycles != 0 && !runtime_resume_dma_stall()) {
    // DMA that a step's end stopped holds the CPU still: it goes on before
    // any guest code runs, and the step ends where it stops again.
  } else if (runtime_bios_service_held() && !resume_held_service()) {
    // The service stopped again, or the run ends at its end.
  } else if (c.bus && c.bus->io.halted) {
    advance_halted(c);
  } else if (g_force_interp) {
    runtime_force_interp_step();
  } else if (g_runtime_force_interp_predicate &&
             g_runtime_force_interp_predicate(g_cpu.R[15] & ~1u, (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0)) {
    runtime_force_interp_step();
  } else {
    // Without a translation the interpreter bridge runs the code. A step
    // ends where the break poll stopped the guest (a halt, a frame the host
    // must see, a break address, the run's end), whichever engine ran it:
    // code that came back only to hand over (to code not translated, or to
    // translated code from the bridge) goes on. A dispatch that ran nothing
    // ends the step as well.
    const uint64_t stops = runtime_poll_stop_count();
    for (;;) {
      const uint64_t clock = g_runtime_cycles;
      const uint32_t pc = g_cpu.R[15];
      runtime_dispatch(pc);
      // Overlays the worker finished take effect where the guest came back,
      // also when the step goes on.
      selfheal::self_heal_drain();
      if (runtime_poll_stop_count() != stops || (c.bus && c.bus->io.halted) || runtime_run_end_reached()) break;
      if (g_runtime_cycles == clock && g_cpu.R[15] == pc) break;
    }
  }
  // Overlays the worker finished take effect between steps.
  selfheal::self_heal_drain();
  c.step_stopped = g_runtime_run_end_due;
  c.run_ended = runtime_finish_step();
  ++c.steps;
  if (c.ppu) c.last_frame = c.ppu->frame_counter;
  return true;
}

}  // namespace velmorant
