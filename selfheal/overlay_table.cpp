#include "selfheal/overlay_table.h"

#include <cstddef>

#include "machine/bus.h"
#include "machine/bus_page_table.h"
#include "machine/wait_states.h"
#include "runtime/banked_registers.h"
#include "runtime/block_cache.h"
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
#include "selfheal/buffer_chain.h"
#include "selfheal/heal_manager.h"
#include "selfheal/overlay_loader.h"

#define OVERLAY_RUNTIME_ARM_HOST
#include "runtime/include/overlay_runtime_arm.h"

namespace selfheal {

namespace {

static_assert(sizeof(GbaOverlayCallbacks) == 608, "the table is 76 fields");
static_assert(sizeof(OverlayCallStack::entries) == sizeof(RuntimeCallStack::entries) &&
                  offsetof(OverlayCallStack, count) == offsetof(RuntimeCallStack, count) &&
                  offsetof(OverlayCallStack, floor) == offsetof(RuntimeCallStack, floor) &&
                  offsetof(OverlayCallStack, low_water) == offsetof(RuntimeCallStack, low_water),
              "call stacks agree");
static_assert(sizeof(OverlayMemoryArea) == sizeof(gba::GbaPageTable::Area), "memory areas agree");
static_assert(offsetof(OverlayMemoryArea, base) == offsetof(gba::GbaPageTable::Area, base) &&
                  offsetof(OverlayMemoryArea, mask) == offsetof(gba::GbaPageTable::Area, mask) &&
                  offsetof(OverlayMemoryArea, low) == offsetof(gba::GbaPageTable::Area, low) &&
                  offsetof(OverlayMemoryArea, span) == offsetof(gba::GbaPageTable::Area, span),
              "memory areas agree");
static_assert(sizeof(OverlayWaitStateTable) == sizeof(gba::WaitStateTable), "wait tables agree");
static_assert(sizeof(RuntimeEntryHook) == sizeof(OverlayEntryHook), "entry hooks agree");

GbaOverlayCallbacks g_table{};

// The fast-path words of the table (see the header). Only runtime code
// changes what they stand for, and it runs inside the table's calls: the
// slow tick and the full poll work them out afresh, and every call that may
// run other guest code or the host, or touch a device, re-arms both.
uint32_t g_poll_armed = 1;
uint32_t g_tick_direct = 0;

// The plain memory overlays read and write in place: the bound bus's page
// table, less what the runtime must see. A read hook sees every load, so
// loads then all take the bus functions.
const gba::GbaPageTable::Area kNoAreas[16] = {};
OverlayMemoryMap g_memory = {reinterpret_cast<const OverlayMemoryArea*>(kNoAreas),
                             reinterpret_cast<const OverlayMemoryArea*>(kNoAreas),
                             reinterpret_cast<const OverlayMemoryArea*>(kNoAreas),
                             &g_runtime_activity,
                             // The bus counts loads of palette, VRAM and OAM, and of the cartridge's
                             // device window, as activity (the idle-loop test looks for it).
                             {0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 0, 0}};

// Moves whenever what the areas of g_memory stand for may have changed (other
// areas, or the page table filled again): overlays keep the windows of plain
// memory they found while it stays.
uint32_t g_memory_generation = 1;
uint64_t g_memory_builds = 0;

// Cheap while nothing changed: the page table compares its key.
void refresh_memory() {
  const auto* none = reinterpret_cast<const OverlayMemoryArea*>(kNoAreas);
  const OverlayMemoryArea *read = none, *write = none, *write8 = none;
  uint64_t builds = g_memory_builds;
  if (gba::GbaBus* bus = g_runtime_bus) {
    const gba::GbaPageTable& table = runtime_page_table(*bus);
    if (!g_runtime_bus_read_hook) read = reinterpret_cast<const OverlayMemoryArea*>(table.read_areas());
    write = reinterpret_cast<const OverlayMemoryArea*>(table.write_areas());
    write8 = reinterpret_cast<const OverlayMemoryArea*>(table.byte_write_areas());
    builds = table.builds();
  }
  if (read != g_memory.read || write != g_memory.write || write8 != g_memory.write8 || builds != g_memory_builds) {
    g_memory.read = read;
    g_memory.write = write;
    g_memory.write8 = write8;
    g_memory_builds = builds;
    ++g_memory_generation;
  }
}

// The BIOS reads as itself only while the pc is inside it: the interpreter
// sets the flag before each instruction, native code at each tick and after
// every call that may have run other guest code (an interrupt handler in the
// BIOS leaves it set), so devices and snapshots see the same flag.
inline void expose_pc(gba::GbaBus* bus) {
  if (bus) bus->bios_readable = g_cpu.R[15] <= 0x3FFF;
}

// The links of native call sites (see OverlayLinks). The epoch only moves on,
// for the whole process: a link filled in an earlier session, whose module
// stays loaded, never holds again.
// `fill` is the link of the tail dispatch pending, filled when the loop
// finds its function.
struct Links {
  OverlayLinks words{OVERLAY_LINKS_OFF, 0, 0, 0, nullptr, nullptr};
  uint32_t epoch = 1;
  OverlayLink* fill = nullptr;
};
Links g_links;

// Links hold again only when the resolve is plain (the translator's step
// with nothing before it) and no trace records calls.
inline void look_at_links() {
  g_links.words.generation = runtime_resolve_is_plain() ? g_links.epoch : OVERLAY_LINKS_OFF;
}

inline void rearm() {
  break_buffer_chain();
  g_poll_armed = 1;
  g_tick_direct = 0;
  // The next linked call asks the runtime, which looks again.
  g_links.words.generation = OVERLAY_LINKS_OFF;
  expose_pc(g_runtime_bus);
  refresh_memory();
}

void settle() {
  break_buffer_chain();
  // The frame of native code reads the instruction trace behind the poll.
  g_poll_armed = runtime_break_may_act() || g_runtime_insn_trace ? 1u : 0u;
  gba::GbaBus* bus = g_runtime_bus;
  g_tick_direct = bus && runtime_clock_only_ticks(bus, bus->io) ? 1u : 0u;
  look_at_links();
  expose_pc(bus);
  refresh_memory();
}

// I/O accesses catch the devices up (interrupts may become due, a frame
// boundary may pass) and writes may halt the CPU or start a DMA. An access
// to the cartridge's areas may change what is plain there (a save chip or a
// cartridge port that wakes up); one to RAM or video memory changes nothing.
inline void after_access(uint32_t address) {
  const uint32_t region = address >> 24;
  if (region == 4u)
    rearm();
  else if (region >= 8u)
    refresh_memory();
}

template <typename T, T (*Read)(uint32_t)>
uint32_t read_access(uint32_t address) {
  break_buffer_chain();
  const uint32_t value = Read(address);
  after_access(address);
  return value;
}

template <typename T, void (*Write)(uint32_t, T)>
void write_access(uint32_t address, uint32_t value) {
  break_buffer_chain();
  Write(address, T(value));
  after_access(address);
}

// The tail dispatch of overlays. Inside run_native's loop the target is left
// for that loop (in the links' words, which linked calls read); a function
// run by other means dispatches on top of itself.
struct Chain {
  OverlayFunction claimed = nullptr;
};
Chain g_chain;

struct LoopScope {
  uint32_t saved = g_links.words.loop_active;
  LoopScope() {
    g_links.words.loop_active = 1;
    ++g_runtime_native_depth;
  }
  ~LoopScope() {
    --g_runtime_native_depth;
    g_links.words.loop_active = saved;
    g_links.words.pending = 0;
    g_links.words.next = nullptr;
    g_links.fill = nullptr;
    g_chain.claimed = nullptr;
  }
};

// What a plain resolve of a target finds (see claim_plain).
enum class Claim { None, Found, Ran };

// The translated function that runtime_resolve would run for `target`, when
// nothing but the translator's step would act on the way (the runtime's own
// test): claimed through the translator's service, which counts the call.
// None: the runtime must resolve it; Ran: the service ran it itself. Never
// for the BIOS, which the poll always looks at whatever the armed words say.
Claim claim_plain(uint32_t target, OverlayFunction& fn) {
  const uint32_t pc = target & ~1u;
  fn = nullptr;
  if (pc <= 0x3FFFu || !runtime_resolve_is_plain()) return Claim::None;
  const OverlayFunction saved = g_chain.claimed;
  g_chain.claimed = nullptr;
  const bool hit = self_heal_claim(pc, (g_cpu.cpsr & CPSR_T_BIT) != 0) != 0;
  fn = g_chain.claimed;
  g_chain.claimed = saved;
  if (!hit) return Claim::None;
  return fn ? Claim::Found : Claim::Ran;
}

// Runs `fn` and every function it ends in. Native code leaves the fast-path
// words as they should be (every table call that may change what they stand
// for re-arms them), so a function claimed plainly runs on without asking the
// runtime again; `armed` says whether they are good at the start. False when
// the runtime ran since (a resolve, the interpreter): the caller re-arms.
//
// A dispatch of `target` found `fn`, which the resolve found plainly: links
// hold again, and `link` is filled when a later call or branch of its site
// may run the function at once.
void fill_link(OverlayLink* link, uint32_t target, OverlayFunction fn) {
  g_links.words.generation = g_links.epoch;
  uint64_t *calls = nullptr, *total = nullptr;
  uint32_t resume = 0;
  if (link && self_heal_link_counters(target & ~1u, (g_cpu.cpsr & CPSR_T_BIT) != 0, fn, &calls, &total, &resume)) {
    *link = {g_links.epoch, target, fn, calls, resume};
    g_links.words.native_calls = total;
  }
}

// The loop after a function returned: the tail dispatches it left, each run
// or claimed as the next function (`fn`); one that a link found is that
// function. False when the runtime ran.
bool follow_pending(OverlayFunction& fn) {
  bool armed = true;
  while (!fn && g_links.words.pending) {
    g_links.words.pending = 0;
    if (g_links.words.next) {
      fn = g_links.words.next;
      g_links.words.next = nullptr;
      break;
    }
    const uint32_t target = g_links.words.target;
    OverlayLink* link = g_links.fill;
    g_links.fill = nullptr;
    const Claim claim = claim_plain(target, fn);
    if (claim == Claim::Found) {
      fill_link(link, target, fn);
      break;
    }
    armed = false;
    if (claim == Claim::Ran) continue;
    // Runs the target as any dispatch would, unless it is a translated
    // function: that one comes back here through overlay_claim.
    (void)runtime_dispatch_chained(target);
    fn = g_chain.claimed;
    g_chain.claimed = nullptr;
  }
  return armed;
}

// Runs `fn` and every function it ends in, inside the loop already set up.
bool chain_on(OverlayFunction fn, bool armed) {
  while (fn) {
    if (!armed) overlay_enter();
    fn();
    fn = nullptr;
    armed = follow_pending(fn);
  }
  return armed;
}

bool run_chain(OverlayFunction fn, bool armed) {
  LoopScope scope;
  return chain_on(fn, armed);
}

// A linked callee left a tail dispatch: the loop below it (the caller's)
// follows it before the caller goes on, as the callee's own loop would.
void call_pending() {
  OverlayFunction fn = nullptr;
  const bool armed = follow_pending(fn);
  if (!chain_on(fn, armed)) rearm();
}

// A call or branch of native code to `target`: a translated function found
// plainly runs at once, anything else through the runtime's dispatch.
uint64_t native_call(uint32_t target) {
  OverlayFunction fn = nullptr;
  switch (claim_plain(target, fn)) {
    case Claim::Found:
      if (!run_chain(fn, true)) rearm();
      return 0;
    case Claim::Ran: rearm(); return 0;
    case Claim::None: break;
  }
  const uint64_t result = runtime_dispatch(target);
  rearm();
  return result;
}

uint64_t native_call_exchange(uint32_t target) {
  runtime_exchange_to(target);
  return native_call(target);
}

// A linked call that did not hold: the target dispatched as native_call
// would, and the link filled when a run loop lies below and the function
// found is one a later call may run at once (see self_heal_link_counters).
void call_link(uint32_t target, OverlayLink* link) {
  OverlayFunction fn = nullptr;
  switch (claim_plain(target, fn)) {
    case Claim::Found:
      fill_link(g_links.words.loop_active ? link : nullptr, target, fn);
      if (!run_chain(fn, true)) rearm();
      return;
    case Claim::Ran: rearm(); return;
    case Claim::None: break;
  }
  (void)runtime_dispatch(target);
  rearm();
}

void tail_dispatch(uint32_t target, int exchange) {
  if (exchange) runtime_exchange_to(target);
  if (g_links.words.loop_active) {
    g_links.words.pending = 1;
    g_links.words.target = target;
    return;
  }
  (void)native_call(target);
}

// A linked branch that did not hold: the tail dispatch, its link filled by
// the loop that finds the function.
void tail_link(uint32_t target, OverlayLink* link) {
  tail_dispatch(target, 0);
  if (g_links.words.loop_active) g_links.fill = link;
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
  t.bus_read_u32 = read_access<uint32_t, instruction_read_u32>;
  t.bus_read_u16 = read_access<uint16_t, instruction_read_u16>;
  t.bus_read_u8 = read_access<uint8_t, instruction_read_u8>;
  t.bus_write_u32 = write_access<uint32_t, instruction_write_u32>;
  t.bus_write_u16 = write_access<uint16_t, instruction_write_u16>;
  t.bus_write_u8 = write_access<uint8_t, instruction_write_u8>;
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
  t.runtime_dispatch = native_call;
  t.runtime_dispatch_exchange = native_call_exchange;
  // Taken only when the stack is full or traced. A full stack with native
  // frames on every entry asks for the step's end: the next poll takes it.
  t.runtime_call_push_return = [](uint32_t return_pc) {
    runtime_call_push_return(return_pc);
    if (g_runtime_run_end_due) settle();
  };
  t.runtime_call_should_return = [](uint32_t pc) -> int { return int(runtime_call_should_return(pc)); };
  t.runtime_call_cancel_return = runtime_call_cancel_return;
  // The clock-only path the interpreter takes when no device event falls
  // due, no DMA stalls and no interrupt the CPU could take waits;
  // runtime_tick otherwise.
  t.runtime_tick = [](uint32_t n) {
    gba::GbaBus* bus = g_runtime_bus;
    if (bus)
      runtime_tick_interpreted(bus, bus->io, n);
    else
      runtime_tick(n);
    settle();
  };
  t.runtime_tick_internal = [](uint32_t n, uint32_t internal, uint32_t access) {
    gba::GbaBus* bus = g_runtime_bus;
    if (bus)
      runtime_tick_interpreted(bus, bus->io, n, internal, access);
    else
      runtime_tick(n);
    settle();
  };
  t.runtime_should_yield = runtime_should_yield;
  t.runtime_mem_cycles = [](uint32_t a, uint32_t w, int s) -> uint32_t {
    return runtime_mem_cycles(a, w, uint32_t(s));
  };
  t.runtime_mul_cycles = [](uint32_t m, int s, uint32_t b) -> uint32_t {
    return runtime_mul_cycles(m, uint32_t(s), b);
  };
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
    // Its tick came first: a request the restored I bit lets through is
    // taken at this boundary, where the interpreter takes it.
    runtime_take_irq_at_boundary();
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
  t.runtime_idle_backedge = chain_broken<runtime_idle_backedge, void, uint32_t>;
  t.gba_mod_function_entry = [](uint32_t pc, int thumb, RuntimeCpuState* cpu) -> int {
    // Every function asks at its entry; with no mod's check installed
    // nothing runs that could change the armed words.
    if (!runtime_mod_function_entry_installed()) return 0;
    const int r = gba_mod_function_entry(pc, thumb != 0, cpu);
    rearm();
    return r;
  };
  t.trace_enabled = &g_runtime_trace_flag;
  t.waits = reinterpret_cast<OverlayWaitStateTable*>(&g_runtime_waits);
  t.resume_pc = &g_runtime_resume_pc;
  t.native_ram_base = &g_runtime_native_ram_base;
  t.poll_armed = &g_poll_armed;
  t.tick_direct = &g_tick_direct;
  t.next_event = &g_runtime_next_event;
  t.pending_cycles = &g_runtime_pending_cycles;
  t.memory = &g_memory;
  t.runtime_tail_dispatch = tail_dispatch;
  t.memory_generation = &g_memory_generation;
  t.call_stack = reinterpret_cast<OverlayCallStack*>(&runtime_call_words());
  t.mod_entry_installed = runtime_mod_function_entry_word();
  t.links = &g_links.words;
  t.runtime_call_link = call_link;
  t.runtime_call_pending = call_pending;
  t.runtime_tail_link = tail_link;
  // The buffer's, whose chain the bus, the slow tick, the poll and anything
  // that re-arms break too (above), and every entry from the runtime.
  fill_buffer_entries(t);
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

void overlay_links_forget() {
  ++g_links.epoch;
  g_links.words.generation = OVERLAY_LINKS_OFF;
}

void overlay_claim(OverlayFunction fn) { g_chain.claimed = fn; }

void run_native(OverlayFunction fn) {
  break_buffer_chain();
  (void)run_chain(fn, false);
}

const GbaOverlayCallbacks* overlay_callbacks() {
  if (g_table.abi_version == 0) fill(g_table);
  return &g_table;
}

}  // namespace selfheal
