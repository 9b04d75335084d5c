#include "runtime/force_interp.h"

#include <cstdio>
#include <cstdlib>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "machine/bus.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "runtime/banked_registers.h"
#include "runtime/break_poll.h"
#include "runtime/call_stack.h"
#include "runtime/coverage.h"
#include "runtime/dispatch_miss.h"
#include "runtime/exceptions.h"
#include "runtime/flight_recorder.h"
#include "runtime/interp_glue.h"
#include "runtime/memory_interface.h"
#include "runtime/neighbour_services.h"
#include "runtime/prefetch.h"
#include "runtime/trace.h"

namespace {
uint32_t g_polling = 0;
// Forced steps running, counting those nested in interrupt handlers.
uint32_t g_step_nesting = 0;
struct StepNesting {
  StepNesting() { ++g_step_nesting; }
  ~StepNesting() { --g_step_nesting; }
};
}  // namespace

ForceInterpBus::ForceInterpBus(gba::GbaBus* wrapped) : wrapped_(wrapped) {
  set_timing_overrides(wrapped->timing_overrides());
  // The wrapped bus's live table stays bound while the step runs.
  set_buffer_switch(wrapped->buffer_switch());
  set_lead_slot(wrapped->lead_slot());
}

uint8_t ForceInterpBus::read_u8(uint32_t address) { return bus_read_u8(address); }
uint16_t ForceInterpBus::read_u16(uint32_t address) { return bus_read_u16(address); }
uint32_t ForceInterpBus::read_u32(uint32_t address) { return bus_read_u32(address); }
void ForceInterpBus::write_u8(uint32_t address, uint8_t value) { bus_write_u8(address, value & 0xFF); }
void ForceInterpBus::write_u16(uint32_t address, uint16_t value) { bus_write_u16(address, value & 0xFFFF); }
void ForceInterpBus::write_u32(uint32_t address, uint32_t value) { bus_write_u32(address, value); }
int32_t ForceInterpBus::access_cycles(uint32_t address, int width, bool sequential) {
  return wrapped_->access_cycles(address, width, sequential);
}
int32_t ForceInterpBus::wait_cycles(uint32_t address, bool halfword, bool sequential) {
  return wrapped_->wait_cycles(address, halfword, sequential);
}
int32_t ForceInterpBus::prefetch_adjust(int32_t cycles, uint32_t fetch_address, bool thumb) {
  return wrapped_->prefetch_adjust(cycles, fetch_address, thumb);
}
bool ForceInterpBus::prefetch_applies(uint32_t fetch_address) { return wrapped_->prefetch_applies(fetch_address); }
bool ForceInterpBus::buffer_times(uint32_t address) { return wrapped_->buffer_times(address); }
uint32_t ForceInterpBus::buffer_fetch(uint32_t address, bool word, bool sequential, uint32_t lead) {
  return wrapped_->buffer_fetch(address, word, sequential, lead);
}
uint32_t ForceInterpBus::buffer_data_access(uint32_t address, uint32_t width) {
  return wrapped_->buffer_data_access(address, width);
}
void ForceInterpBus::set_access_lead(uint32_t lead) { wrapped_->set_access_lead(lead); }
void ForceInterpBus::set_closing_access(uint32_t cycles) { wrapped_->set_closing_access(cycles); }
uint32_t ForceInterpBus::buffer_own_fetch(uint32_t address, bool word, bool then_new) {
  return wrapped_->buffer_own_fetch(address, word, then_new);
}
uint32_t ForceInterpBus::buffer_skipped_fetch(uint32_t address, bool word) {
  return wrapped_->buffer_skipped_fetch(address, word);
}
uint32_t ForceInterpBus::buffer_refill(uint32_t target, bool word, uint32_t lead) {
  return wrapped_->buffer_refill(target, word, lead);
}
bool ForceInterpBus::buffer_after_store() { return wrapped_->buffer_after_store(); }
void ForceInterpBus::set_buffer_after_store(bool after) { wrapped_->set_buffer_after_store(after); }

bool runtime_force_interp_polling() { return g_polling != 0; }
void runtime_set_force_interp_polling(bool on) { g_polling = on ? 1 : 0; }

bool runtime_strict_static() { return platform::switches().strict_static; }

void runtime_strict_static_refusal(uint32_t pc, const char* what) {
  platform::runtime_arm_log.err(
      "STRICT_STATIC %s interpreter execution for pc=0x%08X is forbidden; use verified AOT "
      "coverage.\n",
      what, pc);
  runtime_trace_dump(96);
  std::abort();
}

uint64_t runtime_force_interp_step() {
  gba::GbaBus* bus = g_runtime_bus;
  if (!bus) return 0;
  const bool thumb_now = g_cpu.cpsr & CPSR_T_BIT;
  if (int handled = gba_mod_function_entry(g_cpu.R[15], thumb_now, &g_cpu)) return uint64_t(handled);

  // A step inside an interrupt handler checks the end of the run: the
  // handler may never return to the run loop. It checks at every step, as
  // once the run has ended no instruction runs and no frame boundary comes.
  if (g_step_nesting) {
    // Beneath native code the sticky stop of the poll below ends the step.
    if (runtime_run_end_reached() && g_runtime_native_depth == 0) throw RuntimeRunEnd{};
  }
  g_polling = 1;
  const uint64_t w = runtime_break();
  g_polling = 0;
  if (w & 0xFF) return w;
  if (runtime_strict_static()) runtime_strict_static_refusal(g_cpu.R[15], "forced");

  armv4t::CpuState cpu{};
  runtime_cpu_to_interp(g_cpu, cpu);
  const uint32_t pc = cpu.r[15];
  const uint32_t mode = cpu.mode & 0x1F;
  bus->bios_readable = pc <= 0x3FFF;
  if (g_runtime_insn_trace) runtime_insn_fp();

  // The pipeline of the previous step carries over while nothing else ran.
  RuntimePrefetch pipeline = runtime_resume_prefetch();
  const uint32_t opcode = pipeline.take(*bus, pc, cpu.thumb != 0);
  const armv4t::DecodedInstruction insn =
      cpu.thumb ? armv4t::decode_thumb(uint16_t(opcode), pc) : armv4t::decode_arm(opcode, pc);
  ForceInterpBus adapter(bus);
  uint32_t cycles = 1;
  const armv4t::ExecResult r = armv4t::execute(cpu, adapter, insn, &cycles);

  runtime_count_interpreted(1);
  if (r != armv4t::ExecResult::Next) pipeline.flush();
  const uint64_t irqs_before = runtime_irq_entry_count();

  const RuntimeIrqState irq = runtime_irq_state();
  const uint32_t floor = runtime_call_floor(), depth = runtime_call_depth();
  try {
    StepNesting nesting;
    if (r == armv4t::ExecResult::Undefined || r == armv4t::ExecResult::NotImplemented) {
      runtime_cpu_from_interp(cpu, g_cpu);
      runtime_undefined_entry(pc, cpu.thumb != 0);
    } else if (r == armv4t::ExecResult::Swi) {
      runtime_cpu_from_interp(cpu, g_cpu);
      g_cpu.R[15] = pc + (cpu.thumb ? 2 : 4);
      runtime_swi(insn.immediate24);
    } else {
      const uint32_t cpsr_before = g_cpu.cpsr;
      runtime_cpu_from_interp(cpu, g_cpu);
      if (insn.kind == armv4t::kind_value(armv4t::InstructionKind::Msr) && !insn.use_spsr)
        runtime_note_msr_cpsr(cpsr_before);
      if (r == armv4t::ExecResult::ExceptionReturn) runtime_note_exception_return(mode);
      g_runtime_cycle_source = "finterp";
      RuntimeIrqFlatScope flat;
      runtime_tick(cycles);
      g_runtime_cycle_source = "gen";
    }
  } catch (const RuntimeRunEnd&) {
    if (g_step_nesting) throw;
    // The run ended in an interrupt handler that never came back: the
    // bookkeeping goes back to this step's start and the run loop takes over.
    runtime_irq_state() = irq;
    runtime_call_set_floor(floor);
    runtime_call_truncate(depth);
    runtime_park_prefetch(RuntimePrefetch{});
    g_runtime_cycle_source = "gen";
    return 1;
  }
  // An interrupt taken meanwhile refilled the pipeline.
  if (runtime_irq_entry_count() != irqs_before) pipeline.flush();
  runtime_park_prefetch(pipeline);
  bus->bios_readable = g_cpu.R[15] <= 0x3FFF;
  if (bus->io.halted && g_cpu.R[15] <= 0x3FFF)
    bus->bios_latch = bus->open_bus_value(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) != 0);
  return 0;
}
