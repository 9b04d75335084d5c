#include "selfheal/overlay_table.h"

#include "machine/bus.h"
#include "machine/wait_states.h"
#include "runtime/banked_registers.h"
#include "runtime/break_poll.h"
#include "runtime/call_stack.h"
#include "runtime/coverage.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/exceptions.h"
#include "runtime/flight_recorder.h"
#include "runtime/machine_time.h"
#include "runtime/memory_interface.h"
#include "runtime/neighbour_services.h"
#include "runtime/time_base.h"
#include "runtime/trace.h"
#include "selfheal/overlay_loader.h"

#define OVERLAY_RUNTIME_ARM_HOST
#include "runtime/include/overlay_runtime_arm.h"

namespace selfheal {

namespace {

static_assert(sizeof(GbaOverlayCallbacks) == 456, "the table is 57 fields");
static_assert(sizeof(OverlayWaitStateTable) == sizeof(gba::WaitStateTable), "wait tables agree");
static_assert(sizeof(RuntimeEntryHook) == sizeof(OverlayEntryHook), "entry hooks agree");

GbaOverlayCallbacks g_table{};

// The fast-path words of the table (see the header). Only runtime code
// changes what they stand for, and it runs inside the table's calls: the
// slow tick and the full poll work them out afresh, and every call that may
// run other guest code or the host, or touch a device, re-arms both.
uint32_t g_poll_armed = 1;
uint32_t g_tick_direct = 0;

inline void rearm() {
  g_poll_armed = 1;
  g_tick_direct = 0;
}

void settle() {
  g_poll_armed = runtime_break_may_act() ? 1u : 0u;
  const gba::GbaBus* bus = g_runtime_bus;
  g_tick_direct = bus && runtime_clock_only_ticks(bus, bus->io) ? 1u : 0u;
}

// I/O accesses catch the devices up (interrupts may become due, a frame
// boundary may pass) and writes may halt the CPU or start a DMA.
inline void after_access(uint32_t address) {
  if ((address >> 24) == 4u) rearm();
}

template <typename T, T (*Read)(uint32_t)>
uint32_t read_access(uint32_t address) {
  const uint32_t value = Read(address);
  after_access(address);
  return value;
}

template <typename T, void (*Write)(uint32_t, T)>
void write_access(uint32_t address, uint32_t value) {
  Write(address, T(value));
  after_access(address);
}

// Calls that may run other guest code, the host or the devices.
template <uint64_t (*Call)(uint32_t)>
uint64_t then_rearm(uint32_t value) {
  const uint64_t result = Call(value);
  rearm();
  return result;
}

void fill(GbaOverlayCallbacks& t) {
  t.cpu = &g_cpu;
  t.insn_trace = &g_runtime_insn_trace;
  t.clock = &g_runtime_cycles;
  t.break_pc = &g_runtime_break_pc;
  t.bus_read_u32 = read_access<uint32_t, bus_read_u32>;
  t.bus_read_u16 = read_access<uint16_t, bus_read_u16>;
  t.bus_read_u8 = read_access<uint8_t, bus_read_u8>;
  t.bus_write_u32 = write_access<uint32_t, bus_write_u32>;
  t.bus_write_u16 = write_access<uint16_t, bus_write_u16>;
  t.bus_write_u8 = write_access<uint8_t, bus_write_u8>;
  t.arm_cond_passes = [](uint32_t c) -> int { return int(arm_cond_passes(c)); };
  t.arm_shift_lsl = [](uint32_t v, uint32_t n, int c) -> uint32_t { return arm_shift_lsl(v, n, uint32_t(c)); };
  t.arm_shift_lsr = [](uint32_t v, uint32_t n, int c) -> uint32_t { return arm_shift_lsr(v, n, uint32_t(c)); };
  t.arm_shift_asr = [](uint32_t v, uint32_t n, int c) -> uint32_t { return arm_shift_asr(v, n, uint32_t(c)); };
  t.arm_shift_ror = [](uint32_t v, uint32_t n, int c) -> uint32_t { return arm_shift_ror(v, n, uint32_t(c)); };
  t.arm_set_nz = arm_set_nz;
  t.arm_set_nzc_logic = [](uint32_t r, int c) -> uint32_t { return arm_set_nzc_logic(r, uint32_t(c)); };
  t.arm_set_nzcv_add = arm_set_nzcv_add;
  t.arm_set_nzcv_adc = arm_set_nzcv_adc;
  t.arm_set_nzcv_sub = arm_set_nzcv_sub;
  t.arm_set_nzcv_sbc = arm_set_nzcv_sbc;
  t.runtime_dispatch = then_rearm<runtime_dispatch>;
  t.runtime_dispatch_exchange = then_rearm<runtime_dispatch_exchange>;
  t.runtime_call_push_return = runtime_call_push_return;
  t.runtime_call_should_return = [](uint32_t pc) -> int { return int(runtime_call_should_return(pc)); };
  t.runtime_call_cancel_return = runtime_call_cancel_return;
  // The clock-only path the interpreter takes when no device event falls
  // due, no DMA stalls and no interrupt waits; runtime_tick otherwise.
  t.runtime_tick = [](uint32_t n) {
    gba::GbaBus* bus = g_runtime_bus;
    if (bus) runtime_tick_interpreted(bus, bus->io, n);
    else runtime_tick(n);
    settle();
  };
  t.runtime_should_yield = runtime_should_yield;
  t.runtime_mem_cycles = [](uint32_t a, uint32_t w, int s) -> uint32_t { return runtime_mem_cycles(a, w, uint32_t(s)); };
  t.runtime_mul_cycles = [](uint32_t m, int s, uint32_t b) -> uint32_t { return runtime_mul_cycles(m, uint32_t(s), b); };
  t.runtime_swi = then_rearm<runtime_swi>;
  t.runtime_irq = then_rearm<runtime_irq>;
  t.runtime_mrs_cpsr = runtime_mrs_cpsr;
  t.runtime_mrs_spsr = runtime_mrs_spsr;
  t.runtime_msr_cpsr = [](uint32_t value, uint32_t mask) {
    runtime_msr_cpsr(value, mask);
    rearm();
  };
  t.runtime_msr_spsr = runtime_msr_spsr;
  t.runtime_read_user_reg = runtime_read_user_reg;
  t.runtime_write_user_reg = runtime_write_user_reg;
  t.runtime_exception_return = [](uint32_t pc) {
    runtime_exception_return(pc);
    rearm();
  };
  t.runtime_restore_cpsr_from_spsr = []() -> uint32_t {
    runtime_restore_cpsr_from_spsr();
    rearm();
    return g_cpu.cpsr;
  };
  t.runtime_insn_fp = [] { (void)runtime_insn_fp(); };
  t.runtime_trace_event = [](int kind, uint32_t pc, uint32_t target, uint32_t a, uint32_t b) {
    runtime_trace_event(uint32_t(kind), pc, target, a, b);
  };
  t.runtime_unimplemented_op = [](const char* what, uint32_t pc) {
    runtime_unimplemented_op(what, pc);
    rearm();
  };
  t.entry_hook = reinterpret_cast<OverlayEntryHook*>(&g_runtime_fn_entry_hook);
  t.runtime_idle_backedge = runtime_idle_backedge;
  t.gba_mod_function_entry = [](uint32_t pc, int thumb, RuntimeCpuState* cpu) -> int {
    const int r = gba_mod_function_entry(pc, thumb != 0, cpu);
    rearm();
    return r;
  };
  t.trace_enabled = &g_runtime_trace_flag;
  t.waits = reinterpret_cast<OverlayWaitStateTable*>(&g_runtime_waits);
  t.runtime_exception_return_refill = runtime_exception_return_refill;
  t.runtime_prefetch_adjust = [](uint32_t cycles, uint32_t pc, int thumb) -> uint32_t {
    return uint32_t(runtime_prefetch_adjust(int32_t(cycles), pc, uint32_t(thumb)));
  };
  t.resume_pc = &g_runtime_resume_pc;
  t.native_ram_base = &g_runtime_native_ram_base;
  t.poll_armed = &g_poll_armed;
  t.tick_direct = &g_tick_direct;
  t.next_event = &g_runtime_next_event;
  t.pending_cycles = &g_runtime_pending_cycles;
  // Last: a filled version says the whole table is there.
  t.abi_version = OVERLAY_ABI_VERSION;
  static_assert(OVERLAY_ABI_VERSION == kOverlayAbiVersion, "the loader checks the table's version");
}

}  // namespace

uint32_t runtime_should_yield() {
  const uint32_t stop = ::runtime_should_yield();
  // The poll may have run the host's frame work.
  settle();
  if (stop) g_poll_armed = 1;
  return stop;
}

void overlay_enter() { rearm(); }

const GbaOverlayCallbacks* overlay_callbacks() {
  if (g_table.abi_version == 0) fill(g_table);
  return &g_table;
}

}  // namespace selfheal
