/* The one header every overlay source includes. An overlay is compiled apart
 * from the program and cannot link against it: it reaches the runtime only
 * through the table of pointers that the loader hands to overlay_init and the
 * overlay keeps in g_ovl. This header maps the names that emitted code uses
 * (g_cpu, bus_read_u32, runtime_tick, ...) onto that table.
 *
 * Compiles as C99 (tcc) and as C++17 (g++); links with no reference to the
 * program. Any change to the table's order, count or field types must change
 * OVERLAY_ABI_VERSION. */
#ifndef VELMORANT_OVERLAY_RUNTIME_ARM_H
#define VELMORANT_OVERLAY_RUNTIME_ARM_H

#include <stdint.h>
#include <string.h>

#define OVERLAY_ABI_VERSION 16u

#ifdef __cplusplus
extern "C" {
#endif

/* The program fills the table with the same declaration: it defines
 * OVERLAY_RUNTIME_ARM_HOST and brings its own RuntimeCpuState, and the names
 * of emitted code are not mapped. */
#ifndef OVERLAY_RUNTIME_ARM_HOST
/* The guest CPU record: 45 little-endian words, as the runtime keeps it. */
typedef struct RuntimeCpuState {
  uint32_t R[16];
  uint32_t cpsr;
  uint32_t r13_bank[6];
  uint32_t r14_bank[6];
  uint32_t spsr_bank[6];
  uint32_t user_r8_r12[5];
  uint32_t fiq_r8_r12[5];
} RuntimeCpuState;
#endif

/* Layout of the runtime's live wait-state table: wait cycles by address bits
 * 24-27 for one non-sequential or sequential 16-bit or 32-bit access. */
typedef struct OverlayWaitStateTable {
  uint8_t n16[16];
  uint8_t s16[16];
  uint8_t n32[16];
  uint8_t s32[16];
  uint32_t prefetch_enabled;
  uint32_t prefetch_head;
  /* The timed prefetch buffer: the time it is worked out to, the halfword
   * it fetches, what follows the cartridge bus's last access, the halfwords
   * held, the cycles left of the fetch and whether it runs. */
  uint64_t buffer_clock;
  uint32_t buffer_head, buffer_bus_next, buffer_count, buffer_left, buffer_running, buffer_after_store;
} OverlayWaitStateTable;

typedef void (*OverlayEntryHook)(uint32_t guest_address);

/* The prefetch buffer's chain across native code (see OverlayRunMemo): the
 * last site that took or recorded its fetch (0: none holds) and the machine
 * time it did. The buffer's fields are then as that site left them. Any of
 * the table's calls that may touch the buffer, and the runtime's entry into
 * native code, set `last` to 0. */
typedef struct OverlayBufferChain {
  const void* last;
  uint64_t at;
} OverlayBufferChain;

/* Layout of the runtime's call-return stack: the return addresses native
 * frames wait for, `count` of them; those up to `floor` are not this run's,
 * and `low_water` is the lowest count since the stack was last loaded. */
typedef struct OverlayCallStack {
  uint32_t entries[1024];
  uint32_t count;
  uint32_t floor;
  uint32_t low_water;
} OverlayCallStack;

/* Plain memory by address bits 24-27, as the machine's page table keeps it:
 * the host byte of `address` is base + (address & mask), served when
 * (address & mask) - low < span; span 0 serves nothing. */
typedef struct OverlayMemoryArea {
  uint8_t* base;
  uint32_t mask;
  uint32_t low;
  uint32_t span;
} OverlayMemoryArea;

/* The areas that loads, 16/32-bit stores and byte stores may use directly;
 * everything else goes through the bus functions. The runtime swaps the
 * pointers whenever what they stand for changes (an observer, a read hook, a
 * cartridge device). A direct read of a region whose `read_activity` is 1
 * counts as activity as the bus's does; 2 counts only in the cartridge
 * header's device window (offsets 0xC0-0xCB). */
typedef struct OverlayMemoryMap {
  const OverlayMemoryArea* read;
  const OverlayMemoryArea* write;
  const OverlayMemoryArea* write8;
  uint64_t* activity;
  uint8_t read_activity[16];
} OverlayMemoryMap;

/* A call or branch site's link to the native function its target ran last:
 * good while `generation` equals the runtime's (see OverlayLinks) and the
 * target is the same; `calls` counts the function's calls as the runtime's
 * dispatch does, and `resume` is the point inside it the target lies at (0
 * for its entry). Zero until the runtime fills it. */
typedef struct OverlayLink {
  uint32_t generation;
  uint32_t target;
  void (*fn)(void);
  uint64_t* calls;
  uint32_t resume;
} OverlayLink;

/* The runtime's side of the links, and the tail dispatch of its run loop.
 * `generation` moves whenever a linked function may no longer be what a
 * dispatch of its target would run (functions installed or dropped, a
 * session ended), and is OVERLAY_LINKS_OFF while something other than the
 * translator would act on a dispatch (a trace, a watched pc, forced
 * interpretation, a parked yield, static native maps) or the runtime has run
 * since the last look. `loop_active` is non-zero while a run loop below
 * takes tail dispatches: `pending` says one left `target` for it, or, when
 * `next` is set, the native function a link found for it. */
#define OVERLAY_LINKS_OFF 0xFFFFFFFFu
typedef struct OverlayLinks {
  uint32_t generation;
  uint32_t loop_active;
  uint32_t pending;
  uint32_t target;
  uint64_t* native_calls;
  void (*next)(void);
} OverlayLinks;

typedef struct GbaOverlayCallbacks {
  uint32_t abi_version;
  RuntimeCpuState* cpu;
  uint32_t* insn_trace;
  uint64_t* clock;
  uint32_t* break_pc;
  uint32_t (*bus_read_u32)(uint32_t address);
  uint32_t (*bus_read_u16)(uint32_t address);
  uint32_t (*bus_read_u8)(uint32_t address);
  void (*bus_write_u32)(uint32_t address, uint32_t value);
  void (*bus_write_u16)(uint32_t address, uint32_t value);
  void (*bus_write_u8)(uint32_t address, uint32_t value);
  int (*arm_cond_passes)(uint32_t condition);
  uint32_t (*arm_shift_lsl)(uint32_t value, uint32_t amount, int set_carry);
  uint32_t (*arm_shift_lsr)(uint32_t value, uint32_t amount, int set_carry);
  uint32_t (*arm_shift_asr)(uint32_t value, uint32_t amount, int set_carry);
  uint32_t (*arm_shift_ror)(uint32_t value, uint32_t amount, int set_carry);
  uint32_t (*arm_set_nz)(uint32_t result);
  uint32_t (*arm_set_nzc_logic)(uint32_t result, int carry);
  uint32_t (*arm_set_nzcv_add)(uint32_t a, uint32_t b, uint32_t result);
  uint32_t (*arm_set_nzcv_adc)(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
  uint32_t (*arm_set_nzcv_sub)(uint32_t a, uint32_t b, uint32_t result);
  uint32_t (*arm_set_nzcv_sbc)(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
  uint64_t (*runtime_dispatch)(uint32_t target);
  uint64_t (*runtime_dispatch_exchange)(uint32_t target);
  void (*runtime_call_push_return)(uint32_t return_pc);
  int (*runtime_call_should_return)(uint32_t pc);
  void (*runtime_call_cancel_return)(uint32_t pc);
  void (*runtime_tick)(uint32_t cycles);
  uint32_t (*runtime_should_yield)(void);
  uint32_t (*runtime_mem_cycles)(uint32_t address, uint32_t width_bytes, int sequential);
  uint32_t (*runtime_mul_cycles)(uint32_t multiplier, int is_signed, uint32_t base);
  uint64_t (*runtime_swi)(uint32_t comment);
  uint64_t (*runtime_irq)(uint32_t return_address);
  uint32_t (*runtime_mrs_cpsr)(void);
  uint32_t (*runtime_mrs_spsr)(void);
  void (*runtime_msr_cpsr)(uint32_t value, uint32_t field_mask);
  void (*runtime_msr_spsr)(uint32_t value, uint32_t field_mask);
  uint32_t (*runtime_read_user_reg)(uint32_t reg);
  void (*runtime_write_user_reg)(uint32_t reg, uint32_t value);
  void (*runtime_exception_return)(uint32_t pc);
  uint32_t (*runtime_restore_cpsr_from_spsr)(void);
  void (*runtime_insn_fp)(void);
  void (*runtime_trace_event)(int kind, uint32_t pc, uint32_t target, uint32_t a, uint32_t b);
  void (*runtime_unimplemented_op)(const char* what, uint32_t pc);
  OverlayEntryHook* entry_hook;
  void (*runtime_idle_backedge)(uint32_t pc);
  int (*gba_mod_function_entry)(uint32_t pc, int thumb, RuntimeCpuState* cpu);
  uint32_t* trace_enabled;
  OverlayWaitStateTable* waits;
  uint32_t (*runtime_exception_return_refill)(uint32_t pc);
  uint32_t* resume_pc;
  uint32_t* native_ram_base;
  /* Version 8: the words of the two per-instruction calls' fast paths. The
   * runtime keeps poll_armed non-zero whenever runtime_should_yield could
   * stop or act or the instruction trace is on, and tick_direct non-zero while a tick that does not reach
   * next_event only moves the clock (adding to clock and pending_cycles,
   * taking from next_event). */
  uint32_t* poll_armed;
  uint32_t* tick_direct;
  int64_t* next_event;
  uint64_t* pending_cycles;
  /* Version 9: plain memory read and written in place, and the tail
   * dispatch that hands the next function to the caller's loop rather than
   * calling it on top of this one's frame. */
  const OverlayMemoryMap* memory;
  void (*runtime_tail_dispatch)(uint32_t target, int exchange);
  /* Version 10: a count that moves whenever what `memory` stands for may
   * have changed (other areas, or the same filled again). */
  const uint32_t* memory_generation;
  /* Version 10: the call-return stack, whose top native code pushes and
   * pops in place while no trace records it, and a word that is non-zero
   * while a mod checks function entries. */
  OverlayCallStack* call_stack;
  const uint32_t* mod_entry_installed;
  /* Version 11: calls from native code to native code through links (see
   * runtime_call_linked): the runtime's words, the dispatch that fills a
   * link as it runs the target, and the rest of a run loop for a linked
   * callee that left a tail dispatch. */
  OverlayLinks* links;
  void (*runtime_call_link)(uint32_t target, OverlayLink* link);
  void (*runtime_call_pending)(void);
  void (*runtime_tail_link)(uint32_t target, OverlayLink* link);
  /* Version 12: the prefetch buffer's timing of cartridge code while it is
   * on, the runtime's one model of it (runtime/memory_interface.h): the
   * opcode fetch at an instruction's first cycle, a cartridge data access
   * that stops the buffer, and what the refill after a taken branch adds
   * over its buffer-off cycles. Version 13: the data access returns the
   * cycles it waits for the buffer's begun fetch. */
  uint32_t (*runtime_buffer_opcode)(uint32_t fetch_address, uint32_t form);
  uint32_t (*runtime_buffer_data_access)(uint32_t address, uint32_t width);
  uint32_t (*runtime_buffer_refill)(uint32_t target, uint32_t thumb, uint32_t owed);
  /* Version 14: the tick of an instruction whose last `internal` cycles are
   * internal ones, after a data access of `access` cycles (0: none known):
   * a DMA that becomes due there takes the bus in them. */
  void (*runtime_tick_internal)(uint32_t cycles, uint32_t internal, uint32_t access);
  /* Version 15: the buffer's three timings at a given machine time (the
   * instruction's first cycle; the data access's own), for a batched run of
   * cartridge code, whose clock lags by what it owes. */
  uint32_t (*runtime_buffer_opcode_at)(uint64_t now, uint32_t fetch_address, uint32_t form);
  uint32_t (*runtime_buffer_data_access_at)(uint64_t now, uint32_t address, uint32_t width);
  uint32_t (*runtime_buffer_refill_at)(uint64_t now, uint32_t target, uint32_t thumb, uint32_t owed);
  /* Version 16: the buffer's chain, and the running instruction's opcode
   * fetch cycles, which its data access and I/O follow (runtime_buffer_opcode
   * sets them): written by a fetch native code takes from its own record. */
  OverlayBufferChain* buffer_chain;
  uint32_t* buffer_lead;
  /* The one-by-one opcode fetch and refill of a site that keeps what it
   * found in its two memos `memos` (OverlayRunMemo), in the chain: the
   * runtime's one copy of what every object would otherwise compile. */
  uint32_t (*runtime_buffer_kept_fetch)(struct OverlayRunMemo* memos, uint32_t fetch_address, uint32_t form);
  uint32_t (*runtime_buffer_kept_refill)(struct OverlayRunMemo* memos, uint32_t target, uint32_t thumb, uint32_t owed);
} GbaOverlayCallbacks;

/* Defined once by every overlay source; set by overlay_init. Hidden, so the
 * overlay reaches it without a lookup through its global offset table. */
#if defined(__GNUC__) && !defined(__TINYC__)
extern __attribute__((visibility("hidden"))) const GbaOverlayCallbacks* g_ovl;
#else
extern const GbaOverlayCallbacks* g_ovl;
#endif

/* Whether the condition field `cond` holds for the status word `cpsr`: the
 * one rule of emitted code and of the runtime. */
static inline int overlay_condition_holds(uint32_t cpsr, uint32_t cond) {
  const int n = (cpsr >> 31) & 1, z = (cpsr >> 30) & 1, c = (cpsr >> 29) & 1, v = (cpsr >> 28) & 1;
  switch (cond & 0xFu) {
    case 0: return z;
    case 1: return !z;
    case 2: return c;
    case 3: return !c;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return c && !z;
    case 9: return !c || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    case 14: return 1;
    default: return 0;
  }
}

#ifdef __cplusplus
}
#endif

#ifndef OVERLAY_RUNTIME_ARM_HOST

#define CPSR_T_BIT 0x00000020u
#define CPSR_Z_BIT 0x40000000u
#define CPSR_N_BIT 0x80000000u
#define RUNTIME_TRACE_MEM_WRITE 4
#define RUNTIME_TRACE_BRANCH 5

/* The exports every overlay defines (overlay_abi, overlay_init, its
 * function): visible from the shared object, with C names. */
#ifdef _WIN32
#define OVL_DLLEXPORT __declspec(dllexport)
#else
#define OVL_DLLEXPORT __attribute__((visibility("default")))
#endif
#ifdef __cplusplus
#define OVL_EXPORT extern "C" OVL_DLLEXPORT
#else
#define OVL_EXPORT OVL_DLLEXPORT
#endif

/* Globals, usable as lvalues. */
#define g_cpu (*g_ovl->cpu)
#define g_runtime_resume_pc (*g_ovl->resume_pc)
#define g_runtime_waits (*g_ovl->waits)
#define g_runtime_fn_entry_hook (*g_ovl->entry_hook)
#define g_runtime_insn_trace (*g_ovl->insn_trace)
#define g_runtime_native_ram_base (*g_ovl->native_ram_base)

/* Functions: object-like names, so that a call reads as a call through the
 * table's field. */
#define runtime_dispatch (g_ovl->runtime_dispatch)
#define runtime_dispatch_exchange (g_ovl->runtime_dispatch_exchange)
#define runtime_call_cancel_return (g_ovl->runtime_call_cancel_return)
#define runtime_swi (g_ovl->runtime_swi)
#define runtime_mrs_cpsr (g_ovl->runtime_mrs_cpsr)
#define runtime_mrs_spsr (g_ovl->runtime_mrs_spsr)
#define runtime_msr_cpsr (g_ovl->runtime_msr_cpsr)
#define runtime_msr_spsr (g_ovl->runtime_msr_spsr)
#define runtime_read_user_reg (g_ovl->runtime_read_user_reg)
#define runtime_write_user_reg (g_ovl->runtime_write_user_reg)
#define runtime_exception_return (g_ovl->runtime_exception_return)
#define runtime_exception_return_refill (g_ovl->runtime_exception_return_refill)
#define runtime_buffer_opcode (g_ovl->runtime_buffer_opcode)
#define runtime_buffer_data_access (g_ovl->runtime_buffer_data_access)
#define runtime_buffer_refill (g_ovl->runtime_buffer_refill)
#define runtime_restore_cpsr_from_spsr (g_ovl->runtime_restore_cpsr_from_spsr)
#define runtime_insn_fp (g_ovl->runtime_insn_fp)
#define runtime_trace_event (g_ovl->runtime_trace_event)
#define runtime_unimplemented_op (g_ovl->runtime_unimplemented_op)
#define runtime_idle_backedge (g_ovl->runtime_idle_backedge)
#define gba_mod_function_entry(pc, thumb, cpu) \
  (*g_ovl->mod_entry_installed ? g_ovl->gba_mod_function_entry((pc), (thumb), (cpu)) : 0)
#define runtime_trace_enabled() (*g_ovl->trace_enabled != 0u)

/* The carry flag as 0 or 1. */
#define cpsr_c() ((g_cpu.cpsr >> 29) & 1u)

/* The condition test, the flag setters and the multiply timing are pure
 * work on the status word: an optimising compiler builds them into the
 * overlay rather than calling through the table, as they run at almost every
 * instruction. They give the same results as the runtime's own. */
#define OVERLAY_CPSR_C_BIT 0x20000000u
#define OVERLAY_CPSR_V_BIT 0x10000000u
#define OVERLAY_NZCV 0xF0000000u

static inline uint32_t overlay_nz_bits(uint32_t result) {
  return (result & CPSR_N_BIT) | (result == 0u ? CPSR_Z_BIT : 0u);
}

static inline int overlay_cond_passes(uint32_t cond) { return overlay_condition_holds(g_cpu.cpsr, cond); }

static inline uint32_t overlay_set_nz(uint32_t result) {
  g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT)) | overlay_nz_bits(result);
  return g_cpu.cpsr;
}

static inline uint32_t overlay_set_nzc_logic(uint32_t result, int carry) {
  g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT | OVERLAY_CPSR_C_BIT)) | overlay_nz_bits(result) |
               (carry ? OVERLAY_CPSR_C_BIT : 0u);
  return g_cpu.cpsr;
}

static inline uint32_t overlay_set_nzcv(uint32_t result, uint32_t carry, uint32_t overflow) {
  g_cpu.cpsr = (g_cpu.cpsr & ~OVERLAY_NZCV) | overlay_nz_bits(result) | (carry ? OVERLAY_CPSR_C_BIT : 0u) |
               (overflow ? OVERLAY_CPSR_V_BIT : 0u);
  return g_cpu.cpsr;
}

static inline uint32_t overlay_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result) {
  return overlay_set_nzcv(result, result < a, (~(a ^ b) & (a ^ result)) >> 31);
}

static inline uint32_t overlay_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
  const uint64_t sum = (uint64_t)a + b + carry_in;
  return overlay_set_nzcv(result, (uint32_t)(sum >> 32), (~(a ^ b) & (a ^ result)) >> 31);
}

static inline uint32_t overlay_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result) {
  return overlay_set_nzcv(result, a >= b, ((a ^ b) & (a ^ result)) >> 31);
}

static inline uint32_t overlay_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
  const uint64_t sum = (uint64_t)a + (0xFFFFFFFFull - b) + carry_in;
  return overlay_set_nzcv(result, (uint32_t)(sum >> 32), ((a ^ b) & (a ^ result)) >> 31);
}

static inline uint32_t overlay_mul_cycles(uint32_t m, int is_signed, uint32_t extra) {
  uint32_t k;
#if defined(__GNUC__) && !defined(__TINYC__)
  /* One cycle per byte of the multiplier that is not all zeros (or, signed,
   * all ones) above the lowest: the count of significant bytes, at least 1.
   * clz ^ 31 is the highest set bit's index, a single bit scan; `extra`
   * whole cycles go in as eighths, in the same add. Signed, bit i of
   * m ^ (m << 1) says whether bits i and i - 1 differ: bits 31 to 8 are all
   * alike when none above bit 8 is set. */
  if (is_signed) return ((uint32_t)(__builtin_clz((m ^ (m << 1)) | 0x100u) ^ 31) + 7u + 8u * extra) >> 3;
  return ((uint32_t)(__builtin_clz(m | 1u) ^ 31) + 8u + 8u * extra) >> 3;
#endif
  if (!is_signed)
    k = m <= 0xFFu ? 1u : m <= 0xFFFFu ? 2u : m <= 0xFFFFFFu ? 3u : 4u;
  else
    k = (m <= 0xFFu || (m & 0xFFFFFF00u) == 0xFFFFFF00u)       ? 1u
        : (m <= 0xFFFFu || (m & 0xFFFF0000u) == 0xFFFF0000u)   ? 2u
        : (m <= 0xFFFFFFu || (m & 0xFF000000u) == 0xFF000000u) ? 3u
                                                               : 4u;
  return extra + k;
}

/* The break poll and the tick of every instruction: most of the time the
 * poll has nothing to ask and the tick only moves the clock. */
#define runtime_should_yield() (*g_ovl->poll_armed ? g_ovl->runtime_should_yield() : 0u)

/* The frame of one instruction: the poll, then the instruction trace. The
 * runtime keeps poll_armed non-zero while the trace is on, so the one word
 * says whether either has anything to do. */
static inline int overlay_poll_and_trace(void) {
  if ((g_ovl->runtime_should_yield)()) return 1;
  if (g_runtime_insn_trace) runtime_insn_fp();
  return 0;
}
#define runtime_poll_stops() (*g_ovl->poll_armed && overlay_poll_and_trace())

static inline void overlay_tick(uint32_t cycles) {
  const GbaOverlayCallbacks* t = g_ovl;
  if (*t->tick_direct && *t->next_event > (int64_t)cycles) {
    *t->clock += cycles;
    *t->pending_cycles += cycles;
    *t->next_event -= cycles;
  } else {
    t->runtime_tick(cycles);
  }
}
#define runtime_tick overlay_tick

/* The same for an instruction that ends on internal cycles: they matter
 * only where the tick runs the devices. */
static inline void overlay_tick_internal(uint32_t cycles, uint32_t internal, uint32_t access) {
  const GbaOverlayCallbacks* t = g_ovl;
  if (*t->tick_direct && *t->next_event > (int64_t)cycles) {
    *t->clock += cycles;
    *t->pending_cycles += cycles;
    *t->next_event -= cycles;
  } else {
    t->runtime_tick_internal(cycles, internal, access);
  }
}
#define runtime_tick_internal overlay_tick_internal

/* A straight run of instructions with no way out of the function and at most
 * one data access each keeps its cycles in a local and charges them with one
 * tick, as long as nothing can happen between its ticks: no poll armed, no
 * trace, ticks that only move the clock. Each instruction's tick checks the
 * next event as its own tick would. */
static inline int overlay_batch_ready(void) {
  const GbaOverlayCallbacks* t = g_ovl;
  return !*t->poll_armed && *t->tick_direct && !*t->insn_trace && !*t->trace_enabled;
}

static inline int64_t overlay_batch_left(void) { return *g_ovl->next_event; }

static inline void overlay_batch_tick_cycles(uint64_t cycles) {
  const GbaOverlayCallbacks* t = g_ovl;
  *t->clock += cycles;
  *t->pending_cycles += cycles;
  *t->next_event -= cycles;
}
/* A run's way out: the buffer's fields settled first (OVERLAY_RUN_SETTLE),
 * and the chain handed on to the code after the run. */
#define overlay_batch_tick(cycles)     \
  do {                                 \
    OVERLAY_RUN_SETTLE();              \
    OVERLAY_RUN_CHAIN_OUT();           \
    overlay_batch_tick_cycles(cycles); \
  } while (0)

/* Branch hints: a batched run expects to go round in its fast form, an
 * access to be short. */
#if defined(__GNUC__) && !defined(__TINYC__)
#define OVERLAY_LIKELY(x) __builtin_expect(!!(x), 1)
#define OVERLAY_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define OVERLAY_LIKELY(x) (x)
#define OVERLAY_UNLIKELY(x) (x)
#endif

/* A call's return address pushed and the return to it popped in place
 * (the top of the stack is the one a return finds first), the runtime's
 * calls when the stack is full or a trace records its moves. */
static inline void runtime_call_push_return(uint32_t return_pc) {
  OverlayCallStack* s = g_ovl->call_stack;
  if (OVERLAY_LIKELY(s->count < 1024u && !*g_ovl->trace_enabled))
    s->entries[s->count++] = return_pc & ~1u;
  else
    g_ovl->runtime_call_push_return(return_pc);
}
static inline int runtime_call_should_return(uint32_t pc) {
  OverlayCallStack* s = g_ovl->call_stack;
  const uint32_t n = s->count;
  if (OVERLAY_LIKELY(n > s->floor && s->entries[n - 1u] == (pc & ~1u) && !*g_ovl->trace_enabled)) {
    s->count = n - 1u;
    if (n - 1u < s->low_water) s->low_water = n - 1u;
    return 1;
  }
  return g_ovl->runtime_call_should_return(pc);
}

/* A call of `target` from a call site whose link `k` the runtime fills: while
 * the link holds and a run loop lies below, the native function runs at once,
 * as the runtime's dispatch would run it after finding it (counted, in the
 * same loop, a tail dispatch it leaves followed before the caller goes on);
 * otherwise the runtime dispatches it and fills the link. */
/* Whether link `k` still holds for `target` with a run loop below; if so the
 * function is counted and its resume point set, as the dispatch does. */
static inline int overlay_link_taken(OverlayLink* k, uint32_t target) {
  const GbaOverlayCallbacks* t = g_ovl;
  OverlayLinks* l = t->links;
  if (OVERLAY_UNLIKELY(k->generation != l->generation || k->target != target || !l->loop_active)) return 0;
  ++*k->calls;
  ++*l->native_calls;
  if (k->resume) *t->resume_pc = k->resume;
  return 1;
}

static inline void overlay_call_linked(OverlayLink* k, uint32_t target) {
  if (OVERLAY_LIKELY(overlay_link_taken(k, target))) {
    k->fn();
    if (OVERLAY_UNLIKELY(g_ovl->links->pending)) g_ovl->runtime_call_pending();
  } else {
    g_ovl->runtime_call_link(target, k);
  }
}
#define runtime_call_linked overlay_call_linked

/* A branch to `target` that ends the function: while the link holds, the
 * loop below runs the native function next without looking for it, as it
 * would run what its dispatch found; otherwise the runtime's tail dispatch,
 * which fills the link when its loop finds the function. */
static inline void overlay_tail_linked(OverlayLink* k, uint32_t target) {
  if (OVERLAY_LIKELY(overlay_link_taken(k, target))) {
    g_ovl->links->next = k->fn;
    g_ovl->links->pending = 1u;
  } else {
    g_ovl->runtime_tail_link(target, k);
  }
}

/* Whether a batched run may take a callee's body in place of the call: no
 * mod and no hook watches function entries, no entry resumes inside one,
 * and the call's return address has room on the call-return stack, where
 * the callee's return would find it on top. */
static inline int overlay_inline_calls_ready(void) {
  const GbaOverlayCallbacks* t = g_ovl;
  const OverlayCallStack* s = t->call_stack;
  return !*t->mod_entry_installed && !*t->entry_hook && !*t->resume_pc && s->count < 1024u && s->count >= s->floor;
}

/* The cycles of one data access, from the live wait table that the bound
 * bus times its accesses by (overlays run only with a bus bound). */
static inline uint32_t overlay_mem_cycles_in(const OverlayWaitStateTable* w, uint32_t address, uint32_t width,
                                             int sequential) {
  uint32_t r;
  if (address > 0x0FFFFFFFu) return 1u;
  r = address >> 24;
  if (r >= 14u) return (uint32_t)w->n16[r] + 1u;
  /* A sequential access that opens a 128 KiB block of the cartridge is
   * non-sequential there. */
  if (sequential && r >= 8u && (address & 0x1FFFFu) == 0u) sequential = 0;
  if (width == 4u) return (uint32_t)(sequential ? w->s32[r] : w->n32[r]) + 1u;
  return (uint32_t)(sequential ? w->s16[r] : w->n16[r]) + 1u;
}
#define runtime_mem_cycles(address, width, sequential) \
  overlay_mem_cycles_in(g_ovl->waits, (address), (width), (sequential))

#ifndef __TINYC__
#define arm_cond_passes overlay_cond_passes
#define arm_set_nz overlay_set_nz
#define arm_set_nzc_logic overlay_set_nzc_logic
#define arm_set_nzcv_add overlay_set_nzcv_add
#define arm_set_nzcv_adc overlay_set_nzcv_adc
#define arm_set_nzcv_sub overlay_set_nzcv_sub
#define arm_set_nzcv_sbc overlay_set_nzcv_sbc
#define runtime_mul_cycles overlay_mul_cycles
#else
/* tcc inlines nothing: its calls of these would cost more than the table's,
 * whose targets the program's optimising compiler built. */
#define arm_cond_passes (g_ovl->arm_cond_passes)
#define arm_set_nz (g_ovl->arm_set_nz)
#define arm_set_nzc_logic (g_ovl->arm_set_nzc_logic)
#define arm_set_nzcv_add (g_ovl->arm_set_nzcv_add)
#define arm_set_nzcv_adc (g_ovl->arm_set_nzcv_adc)
#define arm_set_nzcv_sub (g_ovl->arm_set_nzcv_sub)
#define arm_set_nzcv_sbc (g_ovl->arm_set_nzcv_sbc)
#define runtime_mul_cycles (g_ovl->runtime_mul_cycles)
#endif

/* Guest memory: plain memory in place, the bus functions for the rest (I/O,
 * BIOS, save chips, devices, watched areas). Addresses arrive aligned to the
 * access width, so an access inside the span never runs past its array. */
static inline const OverlayMemoryArea* overlay_area(const OverlayMemoryArea* areas, uint32_t address,
                                                    uint32_t* offset) {
  const OverlayMemoryArea* a = &areas[(address >> 24) & 15u];
  *offset = address & a->mask;
  return (address >> 28) == 0u && *offset - a->low < a->span ? a : 0;
}

/* The host byte of a plain load, counted as activity where the bus counts
 * it; null when the bus must take the load. */
static inline const uint8_t* overlay_plain_read(uint32_t address) {
  const OverlayMemoryMap* m = g_ovl->memory;
  uint32_t offset, kind;
  const OverlayMemoryArea* a = overlay_area(m->read, address, &offset);
  if (!a) return 0;
  kind = m->read_activity[(address >> 24) & 15u];
  if (kind == 1u || (kind == 2u && offset - 0xC0u < 12u)) ++*m->activity;
  return a->base + offset;
}

/* The host byte of a plain store; every store the bus takes counts as
 * activity, and so does one made here. */
static inline uint8_t* overlay_plain_write(uint32_t address, uint32_t width) {
  const OverlayMemoryMap* m = g_ovl->memory;
  uint32_t offset;
  const OverlayMemoryArea* a = overlay_area(width == 1u ? m->write8 : m->write, address, &offset);
  if (!a) return 0;
  ++*m->activity;
  return a->base + offset;
}

static inline uint32_t overlay_load(const uint8_t* p, uint32_t width) {
  uint32_t v32;
  uint16_t v16;
  if (width == 1u) return *p;
  if (width == 2u) {
    memcpy(&v16, p, 2);
    return v16;
  }
  memcpy(&v32, p, 4);
  return v32;
}

static inline void overlay_store(uint8_t* p, uint32_t width, uint32_t value) {
  const uint16_t v16 = (uint16_t)value;
  if (width == 1u)
    *p = (uint8_t)value;
  else if (width == 2u)
    memcpy(p, &v16, 2);
  else
    memcpy(p, &value, 4);
}

#ifndef __TINYC__
static inline uint32_t overlay_read(uint32_t address, uint32_t width, uint32_t (*bus)(uint32_t)) {
  const uint8_t* p = overlay_plain_read(address);
  return p ? overlay_load(p, width) : bus(address);
}

static inline void overlay_write(uint32_t address, uint32_t width, uint32_t value, void (*bus)(uint32_t, uint32_t)) {
  uint8_t* p = overlay_plain_write(address, width);
  if (p)
    overlay_store(p, width, value);
  else
    bus(address, value);
}

#define bus_read_u32(address) overlay_read((address), 4u, g_ovl->bus_read_u32)
#define bus_read_u16(address) overlay_read((address), 2u, g_ovl->bus_read_u16)
#define bus_read_u8(address) overlay_read((address), 1u, g_ovl->bus_read_u8)
#define bus_write_u32(address, value) overlay_write((address), 4u, (uint32_t)(value), g_ovl->bus_write_u32)
#define bus_write_u16(address, value) overlay_write((address), 2u, (uint32_t)(value), g_ovl->bus_write_u16)
#define bus_write_u8(address, value) overlay_write((address), 1u, (uint32_t)(value), g_ovl->bus_write_u8)
#else
/* tcc inlines nothing: a call of the helpers above would cost more than the
 * table's, whose functions take plain memory in place themselves. */
#define bus_read_u32 (g_ovl->bus_read_u32)
#define bus_read_u16 (g_ovl->bus_read_u16)
#define bus_read_u8 (g_ovl->bus_read_u8)
#define bus_write_u32 (g_ovl->bus_write_u32)
#define bus_write_u16 (g_ovl->bus_write_u16)
#define bus_write_u8 (g_ovl->bus_write_u8)
#endif

/* ---- batched runs ----
 * A batched run keeps the guest registers, the flags, the cycles it owes and
 * the activity it made in locals, and writes them back at every way out;
 * nothing can see them in between, as the run calls nothing that could look.
 * The flags are kept as the compiler finds them cheapest: N is bit 31 of
 * _fn, Z is whether _fz is 0 (both the last result, as a rule), C is _fc (0
 * or 1) and V is bit 31 of _fv; the emitter writes conditions on them out. */
/* The status word's flags back from _fn and _fz, with C `c` (0 or 1) and V
 * bit 31 of `v`. */
#define OVERLAY_BATCH_STORE_FLAGS_WITH(c, v)                                                                      \
  (g_cpu.cpsr = (g_cpu.cpsr & ~OVERLAY_NZCV) | (_fn & CPSR_N_BIT) | (_fz == 0u ? CPSR_Z_BIT : 0u) | ((c) << 29) | \
                (((v) >> 31) << 28))
#define OVERLAY_BATCH_FLAGS_LOAD()        \
  do {                                    \
    const uint32_t _bf_p = g_cpu.cpsr;    \
    _fn = _bf_p & CPSR_N_BIT;             \
    _fz = (_bf_p & CPSR_Z_BIT) ? 0u : 1u; \
    _fc = (_bf_p >> 29) & 1u;             \
    _fv = _bf_p << 3;                     \
  } while (0)
#define OVERLAY_BATCH_FLAGS_STORE() OVERLAY_BATCH_STORE_FLAGS_WITH(_fc, _fv)
#define OVERLAY_BATCH_NZ(r)     \
  do {                          \
    const uint32_t _bf_r = (r); \
    _fn = _bf_r;                \
    _fz = _bf_r;                \
  } while (0)
#define OVERLAY_BATCH_LOGIC(r, carry)                      \
  do {                                                     \
    const uint32_t _bf_r = (r), _bf_c = (carry) ? 1u : 0u; \
    _fn = _bf_r;                                           \
    _fz = _bf_r;                                           \
    _fc = _bf_c;                                           \
  } while (0)
#define OVERLAY_BATCH_ADD(a, b, r)                        \
  do {                                                    \
    const uint32_t _bf_a = (a), _bf_b = (b), _bf_r = (r); \
    _fn = _bf_r;                                          \
    _fz = _bf_r;                                          \
    _fc = _bf_r < _bf_a;                                  \
    _fv = ~(_bf_a ^ _bf_b) & (_bf_a ^ _bf_r);             \
  } while (0)
#define OVERLAY_BATCH_ADC(a, b, carry_in, r)                     \
  do {                                                           \
    const uint32_t _bf_a = (a), _bf_b = (b), _bf_r = (r);        \
    const uint64_t _bf_s = (uint64_t)_bf_a + _bf_b + (carry_in); \
    _fn = _bf_r;                                                 \
    _fz = _bf_r;                                                 \
    _fc = (uint32_t)(_bf_s >> 32);                               \
    _fv = ~(_bf_a ^ _bf_b) & (_bf_a ^ _bf_r);                    \
  } while (0)
#define OVERLAY_BATCH_SUB(a, b, r)                        \
  do {                                                    \
    const uint32_t _bf_a = (a), _bf_b = (b), _bf_r = (r); \
    _fn = _bf_r;                                          \
    _fz = _bf_r;                                          \
    _fc = _bf_a >= _bf_b;                                 \
    _fv = (_bf_a ^ _bf_b) & (_bf_a ^ _bf_r);              \
  } while (0)
#define OVERLAY_BATCH_SBC(a, b, carry_in, r)                                       \
  do {                                                                             \
    const uint32_t _bf_a = (a), _bf_b = (b), _bf_r = (r);                          \
    const uint64_t _bf_s = (uint64_t)_bf_a + (0xFFFFFFFFull - _bf_b) + (carry_in); \
    _fn = _bf_r;                                                                   \
    _fz = _bf_r;                                                                   \
    _fc = (uint32_t)(_bf_s >> 32);                                                 \
    _fv = (_bf_a ^ _bf_b) & (_bf_a ^ _bf_r);                                       \
  } while (0)

/* A run whose every setting of C and V is a subtraction (or every one an
 * addition) keeps the last one's result and second operand instead, _fr =
 * a - _fb (or a + _fb), and works C and V out only where they are read: the
 * result is the destination register's value, so keeping it costs nothing.
 * Loading picks a result and operand that give the status word's C and V. */
#define OVERLAY_BATCH_SUB_A() (_fr + _fb)
#define OVERLAY_BATCH_SUB_C() ((uint32_t)(OVERLAY_BATCH_SUB_A() >= _fb))
#define OVERLAY_BATCH_SUB_V() ((OVERLAY_BATCH_SUB_A() ^ _fb) & (OVERLAY_BATCH_SUB_A() ^ _fr))
#define OVERLAY_BATCH_ADD_A() (_fr - _fb)
#define OVERLAY_BATCH_ADD_C() ((uint32_t)(_fr < OVERLAY_BATCH_ADD_A()))
#define OVERLAY_BATCH_ADD_V() (~(OVERLAY_BATCH_ADD_A() ^ _fb) & (OVERLAY_BATCH_ADD_A() ^ _fr))
#define OVERLAY_BATCH_SUB_KEEP(a, b, r)      \
  do {                                       \
    const uint32_t _bf_b = (b), _bf_r = (r); \
    (void)(a);                               \
    _fn = _bf_r;                             \
    _fz = _bf_r;                             \
    _fr = _bf_r;                             \
    _fb = _bf_b;                             \
  } while (0)
#define OVERLAY_BATCH_ADD_KEEP(a, b, r) OVERLAY_BATCH_SUB_KEEP(a, b, r)
#define OVERLAY_BATCH_KEPT_LOAD(sub)                                                           \
  do {                                                                                         \
    const uint32_t _bf_p = g_cpu.cpsr, _bf_c = (_bf_p >> 29) & 1u, _bf_v = (_bf_p >> 28) & 1u; \
    _fn = _bf_p & CPSR_N_BIT;                                                                  \
    _fz = (_bf_p & CPSR_Z_BIT) ? 0u : 1u;                                                      \
    if (sub) {                                                                                 \
      _fr = _bf_v ? (_bf_c ? 0x7FFFFFFFu : 0x80000000u) : (_bf_c ? 0u : 0xFFFFFFFFu);          \
      _fb = _bf_v ? (_bf_c ? 1u : 0xFFFFFFFFu) : (_bf_c ? 0u : 1u);                            \
    } else {                                                                                   \
      _fr = _bf_v ? (_bf_c ? 0u : 0x80000000u) : 0u;                                           \
      _fb = _bf_v ? (_bf_c ? 0x80000000u : 1u) : (_bf_c ? 0xFFFFFFFFu : 0u);                   \
    }                                                                                          \
  } while (0)
#define OVERLAY_BATCH_SUB_FLAGS_LOAD() OVERLAY_BATCH_KEPT_LOAD(1)
#define OVERLAY_BATCH_ADD_FLAGS_LOAD() OVERLAY_BATCH_KEPT_LOAD(0)
#define OVERLAY_BATCH_SUB_FLAGS_STORE() OVERLAY_BATCH_STORE_FLAGS_WITH(OVERLAY_BATCH_SUB_C(), OVERLAY_BATCH_SUB_V())
#define OVERLAY_BATCH_ADD_FLAGS_STORE() OVERLAY_BATCH_STORE_FLAGS_WITH(OVERLAY_BATCH_ADD_C(), OVERLAY_BATCH_ADD_V())

/* What an instruction of an unchecked pass adds to the cycles owed (the
 * pass adds its fixed cycles at its end). */
#define OVERLAY_PASS_CYCLES(c) ((uint64_t)(int64_t)(int32_t)(c))

/* The guest addresses one data access of a batched run served last: the
 * `len` bytes from `lo` lie in place from `host`. Each access there takes
 * `cycles` and adds `activity` to the activity count. Empty at the run's
 * start. */
typedef struct OverlayWindow {
  uint32_t lo;
  uint32_t len;
  uint8_t* host;
  uint32_t cycles;
  uint32_t activity;
} OverlayWindow;
#define OVERLAY_WINDOW_EMPTY \
  { 0u, 0u, 0, 0u, 0u }

/* Where a window lies: returned in registers, so that the run's windows
 * stay in its registers too. */
typedef struct OverlayWindowPlace {
  uint32_t lo;
  uint32_t len;
  uint8_t* host;
} OverlayWindowPlace;

/* The window of plain memory around `address` for a load (kind 0), a 16/32-
 * bit store (1) or a byte store (2); empty when the access is not plain. A
 * load's window lies wholly inside or outside the cartridge header's device
 * window. */
static OverlayWindowPlace overlay_window_at(int kind, uint32_t address) {
  const OverlayMemoryMap* m = g_ovl->memory;
  const OverlayMemoryArea* areas = kind == 0 ? m->read : kind == 1 ? m->write : m->write8;
  const uint32_t r = address >> 24;
  const OverlayMemoryArea* a;
  OverlayWindowPlace w = {0u, 0u, 0};
  uint32_t offset, from, to, mirror;
  uint64_t lo, hi;
  if (r > 15u) return w;
  a = &areas[r];
  offset = address & a->mask;
  if (offset - a->low >= a->span) return w;
  from = a->low;
  to = a->low + a->span;
  if (kind == 0 && m->read_activity[r] == 2u) {
    if (offset - 0xC0u < 12u) {
      from = 0xC0u;
      to = 0xCCu;
    } else if (offset < 0xC0u) {
      if (to > 0xC0u) to = 0xC0u;
    } else if (from < 0xCCu) {
      from = 0xCCu;
    }
  }
  /* The same mirror as `address`, inside its region. */
  mirror = address - offset;
  lo = (uint64_t)mirror + from;
  hi = (uint64_t)mirror + to;
  if (lo < ((uint64_t)r << 24)) lo = (uint64_t)r << 24;
  if (hi > ((uint64_t)(r + 1u) << 24)) hi = (uint64_t)(r + 1u) << 24;
  /* A cartridge window keeps to one 128 KiB block: a block transfer across
   * a block's start (non-sequential there) leaves the batched form. */
  if (r - 8u < 6u) {
    if (lo < (address & ~0x1FFFFu)) lo = address & ~0x1FFFFu;
    if (hi > (uint64_t)(address & ~0x1FFFFu) + 0x20000u) hi = (uint64_t)(address & ~0x1FFFFu) + 0x20000u;
  }
  w.lo = (uint32_t)lo;
  w.len = (uint32_t)(hi - lo);
  w.host = a->base + ((uint32_t)lo - mirror);
  return w;
}

/* Whether an access of `kind` at `address`, plain memory, counts as
 * activity: every store, and the loads the bus counts. */
static uint32_t overlay_window_activity(int kind, uint32_t address) {
  const OverlayMemoryMap* m = g_ovl->memory;
  const uint32_t r = (address >> 24) & 15u;
  if (kind != 0 || m->read_activity[r] == 1u) return 1u;
  return m->read_activity[r] == 2u && (address & m->read[r].mask) - 0xC0u < 12u ? 1u : 0u;
}

/* The window each kind of access (see overlay_window_at) of this object's
 * batched runs found last in each region, with its activity, and the memory
 * generation they belong to: a run's window that misses takes the kept one
 * when it holds the access (runs start with empty windows, often at the
 * addresses of the run before), else the memory map is asked. */
static struct {
  uint32_t generation;
  OverlayWindowPlace place[3][16];
  uint32_t activity[3][16];
} overlay_kept;
#define OVERLAY_KEPT(field, kind, a) overlay_kept.field[kind][((a) >> 24) & 15u]

static void overlay_keep_window(int kind, uint32_t address) {
  const uint32_t generation = *g_ovl->memory_generation;
  if (overlay_kept.generation != generation) {
    memset(&overlay_kept, 0, sizeof overlay_kept);
    overlay_kept.generation = generation;
  }
  OVERLAY_KEPT(place, kind, address) = overlay_window_at(kind, address);
  OVERLAY_KEPT(activity, kind, address) =
      OVERLAY_KEPT(place, kind, address).len ? overlay_window_activity(kind, address) : 0u;
}

/* Whether an access at `a` lies outside the window `w`; on a miss the window
 * moves to `a` (filled for an access of `kind` and `width`), or the run
 * leaves for `bail` when `a` is not plain memory. The _HIT forms never move
 * it: they leave on a miss (the pass that cannot reach the next event counts
 * on the windows' cycles). */
#define OVERLAY_BATCH_WINDOW(bail, w, a, kind, width)                              \
  do {                                                                             \
    if (OVERLAY_UNLIKELY((a) - (w).lo >= (w).len)) {                               \
      if (overlay_kept.generation != *g_ovl->memory_generation ||                  \
          (a)-OVERLAY_KEPT(place, kind, a).lo >= OVERLAY_KEPT(place, kind, a).len) \
        overlay_keep_window((kind), (a));                                          \
      (w).lo = OVERLAY_KEPT(place, kind, a).lo;                                    \
      (w).len = OVERLAY_KEPT(place, kind, a).len;                                  \
      (w).host = OVERLAY_KEPT(place, kind, a).host;                                \
      if ((a) - (w).lo >= (w).len) goto bail;                                      \
      (w).cycles = overlay_mem_cycles_in(g_ovl->waits, (a), (width), 0);           \
      (w).activity = OVERLAY_KEPT(activity, kind, a);                              \
    }                                                                              \
  } while (0)
#define OVERLAY_BATCH_WINDOW_HIT(bail, w, a, kind, width)     \
  do {                                                        \
    if (OVERLAY_UNLIKELY((a) - (w).lo >= (w).len)) goto bail; \
  } while (0)

/* Window `w` takes window `from` (of an access of the same kind and width)
 * when it misses `a` and `from` holds it. */
#define OVERLAY_WINDOW_SHARE(w, from, a)                                                                 \
  do {                                                                                                   \
    const uint32_t _ovl_sa = (a);                                                                        \
    if (OVERLAY_UNLIKELY(_ovl_sa - (w).lo >= (w).len) && _ovl_sa - (from).lo < (from).len) (w) = (from); \
  } while (0)

/* Host loads and stores of the batched form. tcc calls every function, so
 * there they are plain accesses (the host allows them unaligned). */
#ifdef __TINYC__
#define OVERLAY_HOST_LOAD(p, width) \
  ((width) == 4u ? *(const uint32_t*)(p) : (width) == 2u ? (uint32_t) * (const uint16_t*)(p) : (uint32_t) * (p))
#define OVERLAY_HOST_STORE(p, width, value) \
  do {                                      \
    if ((width) == 4u)                      \
      *(uint32_t*)(p) = (value);            \
    else if ((width) == 2u)                 \
      *(uint16_t*)(p) = (uint16_t)(value);  \
    else                                    \
      *(p) = (uint8_t)(value);              \
  } while (0)
#else
#define OVERLAY_HOST_LOAD(p, width) overlay_load((p), (width))
#define OVERLAY_HOST_STORE(p, width, value) overlay_store((p), (width), (value))
#endif

/* The accesses of a batched run; `check` is OVERLAY_BATCH_WINDOW or
 * OVERLAY_BATCH_WINDOW_HIT. The _UNCOUNTED forms serve a pass that counts
 * its accesses' activity once, at its end. */
#define OVERLAY_BATCH_READ_UNCOUNTED(check, bail, w, width, address) \
  ({                                                                 \
    const uint32_t _ovl_a = (address);                               \
    check(bail, w, _ovl_a, 0, (width));                              \
    OVERLAY_HOST_LOAD((w).host + (_ovl_a - (w).lo), (width));        \
  })
#define OVERLAY_BATCH_WRITE_UNCOUNTED(check, bail, w, width, address, value)      \
  do {                                                                            \
    const uint32_t _ovl_a = (address);                                            \
    check(bail, w, _ovl_a, (width) == 1u ? 2 : 1, (width));                       \
    OVERLAY_HOST_STORE((w).host + (_ovl_a - (w).lo), (width), (uint32_t)(value)); \
  } while (0)
#define OVERLAY_BATCH_READ(check, bail, w, width, address)                                \
  ({                                                                                      \
    const uint32_t _ovl_v = OVERLAY_BATCH_READ_UNCOUNTED(check, bail, w, width, address); \
    _act += (w).activity;                                                                 \
    _ovl_v;                                                                               \
  })
#define OVERLAY_BATCH_WRITE(check, bail, w, width, address, value)        \
  do {                                                                    \
    OVERLAY_BATCH_WRITE_UNCOUNTED(check, bail, w, width, address, value); \
    _act += 1u;                                                           \
  } while (0)

/* A block transfer's `bytes` from the word address `a`, all inside window
 * `w` (which `check` moves to `a` on a miss, for a word access of `kind`),
 * or the run leaves for `bail` before any of them moves; then its words in
 * place. */
#define OVERLAY_BATCH_SPAN(check, bail, w, kind, a, bytes)                  \
  do {                                                                      \
    const uint32_t _ovl_s = (a);                                            \
    check(bail, w, _ovl_s, kind, 4u);                                       \
    if (OVERLAY_UNLIKELY((w).len - (_ovl_s - (w).lo) < (bytes))) goto bail; \
  } while (0)
#define OVERLAY_BATCH_WORD_IN(w, a) OVERLAY_HOST_LOAD((w).host + ((uint32_t)(a) - (w).lo), 4u)
#define OVERLAY_BATCH_PUT_WORD_IN(w, a, value) \
  OVERLAY_HOST_STORE((w).host + ((uint32_t)(a) - (w).lo), 4u, (uint32_t)(value))

/* Whether window `outer` holds every address of window `inner`, in the same
 * place in host memory. */
#define OVERLAY_WINDOW_HOLDS(outer, inner)                                                             \
  ((inner).lo - (outer).lo <= (outer).len && (inner).len <= (outer).len - ((inner).lo - (outer).lo) && \
   (uintptr_t)(inner).host - (uintptr_t)(outer).host == (uintptr_t)((inner).lo - (outer).lo))

/* An access at the address an earlier access of the pass checked against
 * its window `same`, which window `w` holds: no check of its own; its
 * activity is still its own window's. */
#define OVERLAY_BATCH_READ_SAME_UNCOUNTED(same, w, width, address) \
  OVERLAY_HOST_LOAD((same).host + ((uint32_t)(address) - (same).lo), (width))
#define OVERLAY_BATCH_WRITE_SAME_UNCOUNTED(same, w, width, address, value) \
  OVERLAY_HOST_STORE((same).host + ((uint32_t)(address) - (same).lo), (width), (uint32_t)(value))
#define OVERLAY_BATCH_READ_SAME(same, w, width, address) \
  (_act += (w).activity, OVERLAY_BATCH_READ_SAME_UNCOUNTED(same, w, width, address))
#define OVERLAY_BATCH_WRITE_SAME(same, w, width, address, value)        \
  do {                                                                  \
    OVERLAY_BATCH_WRITE_SAME_UNCOUNTED(same, w, width, address, value); \
    _act += 1u;                                                         \
  } while (0)

/* Pipeline refill of a branch to `address`: the non-sequential and the
 * sequential fetch waits of its region, 16-bit wide for Thumb, 32-bit for
 * ARM; nothing above the 28-bit address space. */
static inline uint32_t runtime_refill_cycles(uint32_t address, uint32_t thumb) {
  const uint32_t r = (address >> 24) & 15u;
  /* The opcode after the target; at the first address of a 128 KiB
   * cartridge block it is fetched non-sequentially. */
  const uint32_t next = address + (thumb ? 2u : 4u);
  const uint32_t q = (next >> 24) & 15u;
  const int opens = (next >> 24) - 8u < 6u && (next & 0x1FFFFu) == 0;
  if (address > 0x0FFFFFFFu) return 0u;
  if (thumb) return (uint32_t)g_ovl->waits->n16[r] + (uint32_t)(opens ? g_ovl->waits->n16[q] : g_ovl->waits->s16[q]);
  return (uint32_t)g_ovl->waits->n32[r] + (uint32_t)(opens ? g_ovl->waits->n32[q] : g_ovl->waits->s32[q]);
}

/* ---- short forms ----
 * The lines every instruction repeats, one word each (armv4t/short_forms.h
 * writes them) for the same statements, so that an object's text grows with
 * its guest code rather than with the frame around each instruction. */

/* A buffer-off wait of the live table: `kind` n16, s16, n32 or s32. */
#define OVERLAY_WAIT(kind, region) ((uint32_t)g_runtime_waits.kind[region])

/* An instruction's frame: its pc, then the poll. */
#define OVERLAY_FRAME(pc)             \
  do {                                \
    g_cpu.R[15] = (pc);               \
    if (runtime_poll_stops()) return; \
  } while (0)
/* The frame of cartridge code at 0x`hex`u, declaring its cycles _cyc_`hex`:
 * `off` with the prefetch buffer off, else `on` and the buffer's opcode
 * fetch at `at` (of `form`). Opens a block's statements: it declares. */
#define OVERLAY_STEP(hex, off, on, at, form) \
  OVERLAY_FRAME(0x##hex##u);                 \
  uint32_t _cyc_##hex = (off);               \
  if (g_runtime_waits.prefetch_enabled) _cyc_##hex = (on) + OVERLAY_ONE_FETCH((at), (form))
/* An instruction's end: the next pc, then its tick. */
#define OVERLAY_NEXT(pc, c) \
  do {                      \
    g_cpu.R[15] = (pc);     \
    runtime_tick(c);        \
  } while (0)
/* The buffer-timed lines of cartridge code (see OVERLAY_STEP): the opcode
 * fetch's cycles `on` and the fetch at `at`, a cartridge data access at
 * `ea` of `width` bytes and the refill after a taken branch to `target`. */
#define OVERLAY_BUFFER_OPCODE(c, on, at, form)                                        \
  do {                                                                                \
    if (g_runtime_waits.prefetch_enabled) c = (on) + OVERLAY_ONE_FETCH((at), (form)); \
  } while (0)
#define OVERLAY_BUFFER_DATA(c, ea, width)                                   \
  do {                                                                      \
    if (g_runtime_waits.prefetch_enabled && (ea)-0x08000000u < 0x06000000u) \
      c += runtime_buffer_data_access((ea), (width));                       \
  } while (0)
/* A cartridge load of cartridge code: while the buffer is on it waits for
 * the buffer's fetch (the access's cycles `c` and memory cycles `m` both take
 * the wait); while it is off the opcode fetch after it is a new access,
 * which follows the internal cycle (`m` no longer ends the bus work) where
 * the area's waits differ. In a batched run's copy for the buffer off the
 * waits are the run's locals `n` and `s`. */
#define OVERLAY_BUFFER_LOAD(c, m, ea, width)                                  \
  do {                                                                        \
    if (g_runtime_waits.prefetch_enabled && (ea)-0x08000000u < 0x06000000u) { \
      uint32_t _bw = runtime_buffer_data_access((ea), (width));               \
      c += _bw;                                                               \
      m += _bw;                                                               \
    }                                                                         \
  } while (0)
#define OVERLAY_ROM_LOAD(ea, c, m, r)                                          \
  do {                                                                         \
    if ((ea)-0x08000000u < 0x06000000u && !g_runtime_waits.prefetch_enabled) { \
      c += (uint32_t)g_runtime_waits.n16[r] - g_runtime_waits.s16[r];          \
      if (g_runtime_waits.n16[r] != g_runtime_waits.s16[r]) m = 0u;            \
    }                                                                          \
  } while (0)
#define OVERLAY_RUN_ROM_LOAD(ea, c, m, n, s) \
  do {                                       \
    if ((ea)-0x08000000u < 0x06000000u) {    \
      c += (n) - (s);                        \
      if ((n) != (s)) m = 0u;                \
    }                                        \
  } while (0)
#define OVERLAY_BUFFER_REFILL(c, target, thumb)                                          \
  do {                                                                                   \
    if (g_runtime_waits.prefetch_enabled) c += OVERLAY_ONE_REFILL((target), (thumb), c); \
  } while (0)
/* The same lines in a batched run's copy for the buffer on: timed at the
 * run's time, the clock when it began (`_run_clock`) and the cycles it owes
 * (`_owed`) before the instruction. The opcode fetch leaves its cycles in
 * `_lead`, after which the instruction's data access comes. An opcode
 * fetch where nothing of the instruction may go one by one after it
 * (OVERLAY_RUN_OPCODE), or added once its access is known to stay in the
 * run (OVERLAY_RUN_FETCH). */
#define OVERLAY_RUN_NOW() (_run_clock + _owed)
#if defined(__GNUC__) && !defined(__TINYC__)
/* Each site keeps what its last fetches or refills found in two memos
 * (OverlayRunMemo): a site after a join, reached in turn from two places,
 * keeps both ways in. The first is tried inline, then the second; one taken
 * in a chain leaves the buffer's fields to be written where something reads
 * them (OVERLAY_RUN_SETTLE). The site's cycles: a fetch (`refill` 0) or a
 * refill with inputs `input`, `form` and `owed`. */
#define OVERLAY_RUN_SITE(input, form, owed, refill)                       \
  __extension__({                                                         \
    static OverlayRunMemo _ovl_memo[2];                                   \
    OVERLAY_RUN_TAKE(_ovl_memo, 1, (input), (form), (owed), (refill), 0); \
  })
/* A site's cycles from its two memos `memos`: the first that holds the
 * access as the chain stands (overlay_memo_holds, by `role`) is taken, else
 * the access is worked out and recorded, and `recorded` evaluated. */
#define OVERLAY_RUN_TAKE(memos, role, input, form, owed, refill, recorded)                                    \
  __extension__({                                                                                             \
    const uint64_t _ovl_now = OVERLAY_RUN_NOW();                                                              \
    uint32_t _ovl_c;                                                                                          \
    if (OVERLAY_LIKELY(overlay_memo_holds(memos, _ovl_now, input, form, owed, _memo_last, _memo_at, role))) { \
      _ovl_c = (memos)[0].cost;                                                                               \
      _memo_owes = 1;                                                                                         \
      _memo_last = (memos);                                                                                   \
    } else if (overlay_memo_holds((memos) + 1, _ovl_now, input, form, owed, _memo_last, _memo_at, role)) {    \
      _ovl_c = (memos)[1].cost;                                                                               \
      _memo_owes = 1;                                                                                         \
      _memo_last = (memos) + 1;                                                                               \
    } else {                                                                                                  \
      OVERLAY_RUN_SETTLE();                                                                                   \
      const OverlayRunMemo* _ovl_k =                                                                          \
          overlay_one_slow(memos, _ovl_now, input, form, owed, _memo_last, _memo_at, refill);                 \
      _ovl_c = _ovl_k->cost;                                                                                  \
      _memo_last = _ovl_k->chain;                                                                             \
      (void)(recorded);                                                                                       \
    }                                                                                                         \
    _memo_at = _ovl_now;                                                                                      \
    _ovl_c;                                                                                                   \
  })
#define OVERLAY_RUN_FETCH(at, form) (_lead = OVERLAY_RUN_SITE((at), (form), 0u, 0))
/* A site whose ways in are all known to the emitter: reached only from the
 * sites whose `next` or `next2` names its `row` (-1: none) in the run's
 * array of their memos (OVERLAY_RUN_LINKED_MEMOS), with no cartridge data
 * access between. Where a site records a memo anew (its version moves), the
 * memos of the sites after it that were recorded after that memo are
 * unlinked (overlay_memo_unlink), so such a site's memo (`role` without 1)
 * whose `last` is the memo the chain just took holds it at its version: it
 * is taken on that link, its inputs and its gap, or without the gap where
 * the cycles since are that memo's cost and a constant (`role` without 2).
 * A site with ways in the emitter does not know (`role` 1: after a label
 * other runs or a loop reach, say) is taken in the chain as any site. */
#define OVERLAY_RUN_SITE_IN(input, form, owed, refill, row, role, next, next2)                                         \
  __extension__({                                                                                                      \
    OverlayRunMemo* const _ovl_memo = _run_memo[row];                                                                  \
    OVERLAY_RUN_TAKE(_ovl_memo, role, (input), (form), (owed), (refill),                                               \
                     ((next) >= 0 ? overlay_memo_unlink(_run_memo[(next) < 0 ? 0 : (next)], _ovl_memo) : (void)0,      \
                      (next2) >= 0 ? overlay_memo_unlink(_run_memo[(next2) < 0 ? 0 : (next2)], _ovl_memo) : (void)0)); \
  })
#define OVERLAY_RUN_FETCH_IN(at, form, row, role, next, next2) \
  (_lead = OVERLAY_RUN_SITE_IN((at), (form), 0u, 0, row, role, next, next2))
/* (Of a branch to cartridge code, in either state: its inputs constants
 * but the cycles owed.) */
#define OVERLAY_RUN_REFILL_IN(c, target, thumb, row, role, next, next2) \
  (c += OVERLAY_RUN_SITE_IN((target), (thumb), c, 1, row, role, next, next2))
/* The memos of a run's `n` sites that know their ways in. */
#define OVERLAY_RUN_LINKED_MEMOS(n) static OverlayRunMemo _run_memo[n][2]
/* (An exception return's refill reads the saved status: not kept.) */
#define OVERLAY_RUN_REFILL(c, target, thumb)                                              \
  (c += (thumb) <= 1u ? OVERLAY_RUN_SITE((target), (thumb), c, 1) : __extension__({       \
     OVERLAY_RUN_SETTLE();                                                                \
     const uint32_t _ovl_c = overlay_run_refill(OVERLAY_RUN_NOW(), (target), (thumb), c); \
     OVERLAY_RUN_CHAIN_ENDS();                                                            \
     _ovl_c;                                                                              \
   }))
/* One by one, each site keeps what its last fetch or refill found in two
 * memos of its own, in the chain (the runtime's overlay_one_fetch). */
#define OVERLAY_ONE_FETCH(at, form)                            \
  __extension__({                                              \
    static OverlayRunMemo _ovl_memo[2];                        \
    g_ovl->runtime_buffer_kept_fetch(_ovl_memo, (at), (form)); \
  })
#define OVERLAY_ONE_REFILL(target, thumb, owed)                              \
  __extension__({                                                            \
    static OverlayRunMemo _ovl_memo[2];                                      \
    g_ovl->runtime_buffer_kept_refill(_ovl_memo, (target), (thumb), (owed)); \
  })
/* A cartridge data access ends the chain. */
#define OVERLAY_RUN_CHAIN_ENDS() (_memo_last = 0)
/* The buffer's fields written as the chain's last site left them. */
#define OVERLAY_RUN_SETTLE()                     \
  do {                                           \
    if (_memo_owes) {                            \
      overlay_memo_settle(_memo_last, _memo_at); \
      _memo_owes = 0;                            \
    }                                            \
  } while (0)
/* A run takes the chain from the code before it (no other code may hold it
 * while the run goes on) and hands it on at its way out. */
#define OVERLAY_RUN_MEMO_LOCALS()                                                         \
  uint64_t _memo_at __attribute__((unused)) = g_ovl->buffer_chain->at;                    \
  const struct OverlayRunMemo* _memo_last __attribute__((unused)) = overlay_chain_take(); \
  int _memo_owes __attribute__((unused)) = 0;                                             \
  enum { _memo_chained = 1 }
/* A run that has no buffer sites (the copy for the buffer off, code outside
 * the cartridge) leaves the chain as it is: it touches nothing of it. */
#define OVERLAY_RUN_OFF_LOCALS()                                       \
  const struct OverlayRunMemo* _memo_last __attribute__((unused)) = 0; \
  uint64_t _memo_at __attribute__((unused)) = 0u;                      \
  int _memo_owes __attribute__((unused)) = 0;                          \
  enum { _memo_chained = 0 }
#define OVERLAY_RUN_CHAIN_OUT()               \
  do {                                        \
    if (_memo_chained) {                      \
      g_ovl->buffer_chain->last = _memo_last; \
      g_ovl->buffer_chain->at = _memo_at;     \
    }                                         \
  } while (0)
/* A run for the buffer on that goes on in another such run of the function
 * hands it the chain as it holds it (the buffer's fields still unwritten
 * where it owes them), in the function's _chain_ locals; a run entered from
 * outside takes it from the code before it. */
#define OVERLAY_RUN_CHAIN_LOCALS()                   \
  const struct OverlayRunMemo* _chain_memo_last = 0; \
  uint64_t _chain_memo_at = 0u;                      \
  int _chain_memo_owes = 0
#define OVERLAY_RUN_CHAIN_TAKE()              \
  do {                                        \
    _chain_memo_at = g_ovl->buffer_chain->at; \
    _chain_memo_last = overlay_chain_take();  \
    _chain_memo_owes = 0;                     \
  } while (0)
#define OVERLAY_RUN_CHAIN_PASS()   \
  do {                             \
    _chain_memo_last = _memo_last; \
    _chain_memo_at = _memo_at;     \
    _chain_memo_owes = _memo_owes; \
  } while (0)
#define OVERLAY_RUN_CHAINED_LOCALS()                                                  \
  uint64_t _memo_at __attribute__((unused)) = _chain_memo_at;                         \
  const struct OverlayRunMemo* _memo_last __attribute__((unused)) = _chain_memo_last; \
  int _memo_owes __attribute__((unused)) = _chain_memo_owes;                          \
  enum { _memo_chained = 1 }
#else
#define OVERLAY_ONE_FETCH(at, form) runtime_buffer_opcode((at), (form))
#define OVERLAY_ONE_REFILL(target, thumb, owed) runtime_buffer_refill((target), (thumb), (owed))
#define OVERLAY_RUN_FETCH(at, form) (_lead = overlay_run_fetch(OVERLAY_RUN_NOW(), (at), (form)))
#define OVERLAY_RUN_FETCH_IN(at, form, row, role, next, next2) OVERLAY_RUN_FETCH((at), (form))
#define OVERLAY_RUN_REFILL_IN(c, target, thumb, row, role, next, next2) OVERLAY_RUN_REFILL(c, (target), (thumb))
#define OVERLAY_RUN_LINKED_MEMOS(n) enum { _run_memo_none = 0 }
#define OVERLAY_RUN_CHAIN_ENDS() (_memo_last = 0)
#define OVERLAY_RUN_REFILL(c, target, thumb) (c += overlay_run_refill(OVERLAY_RUN_NOW(), (target), (thumb), c))
#define OVERLAY_RUN_SETTLE() \
  do {                       \
  } while (0)
/* The buffer's fields are written in place here: no chain holds past the
 * run's start. */
#define OVERLAY_RUN_OFF_LOCALS()                                       \
  const struct OverlayRunMemo* _memo_last __attribute__((unused)) = 0; \
  uint64_t _memo_at __attribute__((unused)) = 0u;                      \
  int _memo_owes __attribute__((unused)) = 0
#define OVERLAY_RUN_MEMO_LOCALS()                                                       \
  const int _memo_cleared __attribute__((unused)) = (g_ovl->buffer_chain->last = 0, 0); \
  OVERLAY_RUN_OFF_LOCALS()
#define OVERLAY_RUN_CHAIN_OUT() \
  do {                          \
  } while (0)
/* The buffer's fields are the runtime's here: a run going on in another
 * hands on nothing but its time. */
#define OVERLAY_RUN_CHAIN_LOCALS() enum { _chain_memo_none = 0 }
#define OVERLAY_RUN_CHAIN_TAKE()   \
  do {                             \
    g_ovl->buffer_chain->last = 0; \
  } while (0)
#define OVERLAY_RUN_CHAIN_PASS() \
  do {                           \
  } while (0)
#define OVERLAY_RUN_CHAINED_LOCALS() OVERLAY_RUN_OFF_LOCALS()
#endif
/* Every run has the locals: where memos are kept, the chain's last site
 * taken from or into its memo, when, and whether the buffer's fields still
 * wait for what it left (the chain OverlayRunMemo describes); a cartridge
 * data access ends the chain, the run's way out (overlay_batch_tick)
 * settles the fields. */
#define OVERLAY_RUN_OPCODE(c, on, at, form) (c = (on) + OVERLAY_RUN_FETCH((at), (form)))
#define OVERLAY_RUN_OPCODE_IN(c, on, at, form, row, role, next, next2) \
  (c = (on) + OVERLAY_RUN_FETCH_IN((at), (form), row, role, next, next2))
#define OVERLAY_RUN_LOAD(c, m, ea, width)                                                            \
  do {                                                                                               \
    if ((ea)-0x08000000u < 0x06000000u) {                                                            \
      OVERLAY_RUN_SETTLE();                                                                          \
      uint32_t _bw = g_ovl->runtime_buffer_data_access_at(OVERLAY_RUN_NOW() + _lead, (ea), (width)); \
      c += _bw;                                                                                      \
      m += _bw;                                                                                      \
      OVERLAY_RUN_CHAIN_ENDS();                                                                      \
    }                                                                                                \
  } while (0)
#define OVERLAY_RUN_DATA(c, ea, width)                                                     \
  do {                                                                                     \
    if ((ea)-0x08000000u < 0x06000000u) {                                                  \
      OVERLAY_RUN_SETTLE();                                                                \
      c += g_ovl->runtime_buffer_data_access_at(OVERLAY_RUN_NOW() + _lead, (ea), (width)); \
      OVERLAY_RUN_CHAIN_ENDS();                                                            \
    }                                                                                      \
  } while (0)

/* In line where GCC builds the object (into a site's memo miss, once an
 * object; tcc's objects call them at every site). */
#if defined(__GNUC__) && !defined(__TINYC__)
#define OVERLAY_RUN_INLINE static inline __attribute__((always_inline))
#else
#define OVERLAY_RUN_INLINE static inline
#endif

/* The fetches a running buffer ends `n` cycles on, `*left` (not 0) the
 * cycles left of the one under way and `s` each next one's, where no 128
 * KiB block opens before it fills (machine/wait_states.h's
 * buffer_ends_in_block). */
OVERLAY_RUN_INLINE void overlay_buffer_ends(uint64_t n, uint32_t s, uint32_t* head, uint32_t* count, uint32_t* left) {
  const uint32_t room = *count < 8u ? 8u - *count : 1u;
  const uint32_t m = (uint32_t)n - *left;
  if (m >= s * (room - 1u)) {
    *head += 2u * room, *count += room, *left = 0u;
  } else {
    const uint32_t more = m / s + 1u;
    *head += 2u * more, *count += more, *left = s * more - m;
  }
}

/* The buffer's common fetches of an opcode (a halfword, or with `word` an
 * ARM opcode's two) at `now` decided in place, as the runtime's model
 * decides them (machine/wait_states.h): the CPU's access at the buffer's
 * head with its fetch not done, a halfword or word the buffer holds, and
 * the CPU's own access to a stopped buffer, as after a cartridge data
 * access. True with the cycles in `taken_cost`; false, the state untouched,
 * for every other (the runtime's). */
OVERLAY_RUN_INLINE int overlay_buffer_take(OverlayWaitStateTable* w, uint64_t now, uint32_t address, uint32_t word,
                                           uint32_t sequential, uint32_t* taken_cost) {
  const uint32_t bytes = 2u << word;
  const uint64_t n = now - w->buffer_clock;
  uint32_t head = w->buffer_head, count = w->buffer_count, left = w->buffer_left;
  /* (No 128 KiB block opens at the opcode or the halfwords after it.) */
  const int in_block = ((address + bytes) & 0x1FFFFu) > bytes;
  const uint32_t r = (address >> 24) & 15u;
  const uint32_t s = (uint32_t)w->s16[r] + 1u;
  if (w->buffer_running && address == head && left != 0u && n < left && in_block) {
    /* At the buffer's head, its fetch not done by `now`: the CPU waits for
     * the rest of a fetch begun and served to it; else its own access. */
    const uint32_t rest = left - (uint32_t)n;
    const int begun = rest < s;
    uint32_t cost, next;
    if ((sequential || count == 0u) && begun) {
      cost = rest, next = address + 2u;
    } else {
      const int goes_on = n == 0u && address == w->buffer_bus_next && !begun;
      cost = (begun ? rest : 0u) + (goes_on || sequential ? s : (uint32_t)w->n16[r] + 1u);
      next = goes_on ? address + 2u : 0xFFFFFFFFu;
    }
    if (word) {
      /* The second half goes on from it at the cycle it ended. */
      cost += s;
      next = next == address + 2u ? address + 4u : 0xFFFFFFFFu;
    }
    w->buffer_count = 0u;
    w->buffer_head = address + bytes;
    w->buffer_left = s;
    w->buffer_clock = now + cost;
    w->buffer_bus_next = next;
    *taken_cost = cost;
    return 1;
  }
  if (!w->buffer_running && left == 0u && (n >> 32) == 0u && in_block) {
    /* Stopped (as after a cartridge data access): a new access, sequential
     * only where the bus's last one ended just before it; the buffer goes
     * on from the halfword after it. */
    const int goes_on = w->buffer_bus_next == 0xFFFFFFFFu || w->buffer_bus_next == address;
    const uint32_t cost = (sequential && goes_on ? s : (uint32_t)w->n16[r] + 1u) + (word ? s : 0u);
    w->buffer_running = 1u;
    w->buffer_count = 0u;
    w->buffer_head = address + bytes;
    w->buffer_left = s;
    w->buffer_clock = now + cost;
    w->buffer_bus_next = 0xFFFFFFFFu;
    *taken_cost = cost;
    return 1;
  }
  {
    const uint32_t off = address - (head - 2u * count);
    /* Held: within 18 bytes of head, at least 20 bytes into its 128 KiB
     * block and 52 short of its end, no block opens where this looks. */
    if (w->buffer_running && (n >> 32) == 0u && (sequential || off == 0u) && (head & 0x1FFFFu) - 20u < 0x20000u - 72u) {
      const uint32_t hs = (uint32_t)w->s16[(head >> 24) & 15u] + 1u;
      if (left != 0u) {
        if ((uint32_t)n >= left)
          overlay_buffer_ends(n, hs, &head, &count, &left);
        else
          left -= (uint32_t)n;
      }
      if (off < 2u * count) {
        uint64_t clock = now;
        int taken = 1;
        count = (head - address) / 2u - 1u;
        if (word) {
          taken = count != 0u || left == 1u;
          if (left == 1u) {
            head += 2u, left = count + 1u >= 8u ? 0u : hs;
          } else {
            left -= left != 0u;
            count -= 1u;
          }
          clock = now + 1u;
        }
        if (taken) {
          w->buffer_head = head;
          w->buffer_count = count;
          w->buffer_left = left;
          w->buffer_clock = clock;
          w->buffer_bus_next = 0xFFFFFFFFu;
          *taken_cost = 1u;
          return 1;
        }
      }
    }
  }
  return 0;
}

/* An instruction's own opcode fetch (`form`: bit 0 an ARM opcode, bit 1
 * the next fetch a new access, bit 2 a skipped instruction's). */
OVERLAY_RUN_INLINE uint32_t overlay_run_fetch(uint64_t now, uint32_t address, uint32_t form) {
  OverlayWaitStateTable* w = g_ovl->waits;
  const uint32_t skipped = form & 4u;
  uint32_t cost;
  if (overlay_buffer_take(w, now, address, form & 1u, skipped || w->buffer_after_store == 0u, &cost)) {
    if (!skipped) w->buffer_after_store = (form >> 1) & 1u;
    return cost;
  }
  return g_ovl->runtime_buffer_opcode_at(now, address, form);
}

/* The refill after a taken branch to `target` in place where the target is
 * the CPU's own access and no 128 KiB block opens in the halfwords taken
 * (as the runtime's model decides it); the runtime's entry otherwise. */
OVERLAY_RUN_INLINE uint32_t overlay_run_refill(uint64_t now, uint32_t target, uint32_t thumb, uint32_t owed) {
  OverlayWaitStateTable* w = g_ovl->waits;
  const uint32_t r = (target >> 24) & 15u;
  const uint32_t halves = thumb ? 2u : 4u;
  if (thumb <= 1u && (target >> 24) - 8u < 6u && ((target + 2u * halves) & 0x1FFFFu) > 2u * halves) {
    const uint32_t counted = 2u + (thumb ? (uint32_t)w->n16[r] + w->s16[r] : (uint32_t)w->n32[r] + w->s32[r]);
    const uint64_t at = now + (owed - counted);
    uint64_t n = at - w->buffer_clock;
    uint32_t head = w->buffer_head, count = w->buffer_count, in_flight = w->buffer_left;
    /* Fetches the buffer ends by `at` within its 128 KiB block (the branch
     * comes after them). */
    const int ended =
        w->buffer_running && at >= w->buffer_clock && in_flight != 0u && n >= in_flight && (n >> 32) == 0u;
    int closed = 1;
    if (ended) {
      closed = (head & 0x1FFFFu) + 2u * (count < 8u ? 8u - count : 1u) < 0x20000u;
      overlay_buffer_ends(n, (uint32_t)w->s16[(head >> 24) & 15u] + 1u, &head, &count, &in_flight);
      n = 0u;
    }
    if (closed && w->buffer_running && at >= w->buffer_clock && (in_flight == 0u || n < in_flight)) {
      const uint32_t left = in_flight == 0u ? 0u : in_flight - (uint32_t)n;
      const uint32_t hr = (head >> 24) & 15u;
      const uint32_t step =
          (uint32_t)((head & 0x1FFFFu) == 0u && (head >> 24) - 8u < 6u ? w->n16[hr] : w->s16[hr]) + 1u;
      const int begun = left != 0u && left < step;
      if (target != head - 2u * count || (count == 0u && !begun)) {
        const uint32_t s = (uint32_t)w->s16[r] + 1u;
        /* (A run of fetches goes on into the target only at the cycle the
         * last ended, before any of the buffer's own end.) */
        const int goes_on = !ended && n == 0u && target == w->buffer_bus_next && !begun;
        const uint32_t first = (begun ? left : 0u) + (goes_on ? s : (uint32_t)w->n16[r] + 1u);
        const uint32_t cost = first + (halves - 1u) * s;
        w->buffer_head = target + 2u * halves;
        w->buffer_bus_next = goes_on ? w->buffer_head : 0xFFFFFFFFu;
        w->buffer_count = 0u;
        w->buffer_left = s;
        w->buffer_clock = at + cost;
        return cost - counted;
      }
    }
    if (thumb == 1u && w->buffer_count != 0u && target == w->buffer_head - 2u * w->buffer_count) {
      /* A Thumb branch to the first halfword held: taken from the buffer,
       * then the one after it as code goes on. */
      const OverlayWaitStateTable kept = *w;
      uint32_t first, second;
      if (overlay_buffer_take(w, at, target, 0u, 0u, &first) &&
          overlay_buffer_take(w, at + first, target + 2u, 0u, 1u, &second))
        return first + second - counted;
      *w = kept;
    }
  }
  return g_ovl->runtime_buffer_refill_at(now, target, thumb, owed);
}

#if defined(__GNUC__) && !defined(__TINYC__)
/* The buffer's state with its clock relative to an access, and the
 * cartridge's waits (bytes 8-15 of each wait table). Read and written field
 * by field, as the runtime writes them: a wider load over narrower stores
 * just made stalls the host. */
typedef struct OverlayMemoState {
  uint64_t clock;
  uint32_t head, bus_next, count, left, running, after_store;
  uint64_t n16, s16, n32, s32;
} OverlayMemoState;

/* What a run's fetch or refill site found the last time: the buffer's state
 * before it with the cartridge's waits, its inputs, its cycles and the
 * state after it. Each is a pure function of the state before and the
 * inputs, so where they recur the site takes its cycles and state from
 * here. Taken in a chain: where the site taken just before it in the same
 * run (`last`, at the `version` it had) left the state this one was
 * recorded after, `gap` cycles before, and nothing else came between (a
 * cartridge data access ends the chain), the state before is the recorded
 * one without comparing it, and the buffer's fields are written only where
 * something reads them. At a chain's start the state is compared. */
typedef struct OverlayRunMemo {
  const struct OverlayRunMemo* last;
  uint64_t gap;
  uint64_t version, last_version;
  uint32_t input, form, owed, cost;
  uint32_t recent; /* (of a site's first memo) which of its two was taken last off the inline way */
  /* What the chain goes on from once this memo is taken: the site's first
   * memo where both left the same state (the code after a join then keeps
   * one chain whichever way came in), else this one. */
  const struct OverlayRunMemo* chain;
  OverlayMemoState after;
  OverlayMemoState before;
} OverlayRunMemo;

/* The buffer's state at `now` and the cartridge's waits. */
OVERLAY_RUN_INLINE void overlay_memo_state(const OverlayWaitStateTable* w, uint64_t now, OverlayMemoState* state) {
  state->clock = w->buffer_clock - now;
  state->head = w->buffer_head;
  state->bus_next = w->buffer_bus_next;
  state->count = w->buffer_count;
  state->left = w->buffer_left;
  state->running = w->buffer_running;
  state->after_store = w->buffer_after_store;
  __builtin_memcpy(&state->n16, w->n16 + 8, 8);
  __builtin_memcpy(&state->s16, w->s16 + 8, 8);
  __builtin_memcpy(&state->n32, w->n32 + 8, 8);
  __builtin_memcpy(&state->s32, w->s32 + 8, 8);
}

/* Whether the memo `m` holds the access with inputs `input`, `form` and
 * `owed` at `now` as the chain's next after `last` (`last_at`). A site
 * whose inputs are constants has them in its memo once it holds any. */
OVERLAY_RUN_INLINE int overlay_memo_chained(const OverlayRunMemo* m, uint64_t now, uint32_t input, uint32_t form,
                                            uint32_t owed, const OverlayRunMemo* last, uint64_t last_at) {
  return last != 0 && m->last == last && m->last_version == last->version && m->gap == now - last_at &&
         ((__builtin_constant_p(input) && __builtin_constant_p(form) && __builtin_constant_p(owed)) ||
          (m->input == input && m->form == form && m->owed == owed));
}

/* Whether memo `m` of a site whose ways in are known holds the access with
 * these inputs at `now` after `last` (`last_at`), the memo the site before
 * took, at the version it has (see OVERLAY_RUN_SITE_IN); the gap compared
 * where `gapped`. (Inputs that are constants as in overlay_memo_chained.) */
OVERLAY_RUN_INLINE int overlay_memo_linked(const OverlayRunMemo* m, uint64_t now, uint32_t input, uint32_t form,
                                           uint32_t owed, const OverlayRunMemo* last, uint64_t last_at, int gapped) {
  return last != 0 && m->last == last && (!gapped || m->gap == now - last_at) &&
         (__builtin_constant_p(input) || m->input == input) && (__builtin_constant_p(form) || m->form == form) &&
         (__builtin_constant_p(owed) || m->owed == owed);
}

/* Whether memo `m` holds the access as the chain stands: in the chain
 * (`role` 1: overlay_memo_chained) or on its link, the gap compared where
 * `role` has 2 (overlay_memo_linked, see OVERLAY_RUN_SITE_IN). */
OVERLAY_RUN_INLINE int overlay_memo_holds(const OverlayRunMemo* m, uint64_t now, uint32_t input, uint32_t form,
                                          uint32_t owed, const OverlayRunMemo* last, uint64_t last_at, int role) {
  return (role & 1) ? overlay_memo_chained(m, now, input, form, owed, last, last_at)
                    : overlay_memo_linked(m, now, input, form, owed, last, last_at, role & 2);
}

/* The memos `next` of a site after the one whose memos are `site`: each
 * recorded after one of those at a version it no longer has is unlinked. */
static __attribute__((noinline, cold, unused)) void overlay_memo_unlink(OverlayRunMemo* next,
                                                                        const OverlayRunMemo* site) {
  for (int i = 0; i < 2; ++i)
    if ((next[i].last == site || next[i].last == site + 1) && next[i].last_version != next[i].last->version)
      next[i].last = 0;
}

/* The buffer's fields as memo `m`'s access left them, it at `at`. */
static __attribute__((noinline, unused)) void overlay_memo_settle(const OverlayRunMemo* m, uint64_t at) {
  OverlayWaitStateTable* w = g_ovl->waits;
  const OverlayMemoState* a = &m->after;
  w->buffer_clock = at + a->clock;
  w->buffer_head = a->head;
  w->buffer_bus_next = a->bus_next;
  w->buffer_count = a->count;
  w->buffer_left = a->left;
  w->buffer_running = a->running;
  w->buffer_after_store = a->after_store;
}

/* Whether two states, each relative to its own access, are the same. */
OVERLAY_RUN_INLINE int overlay_memo_states_equal(const OverlayMemoState* a, const OverlayMemoState* b) {
  return ((a->clock ^ b->clock) | (a->head ^ b->head) | (a->bus_next ^ b->bus_next) | (a->count ^ b->count) |
          (a->left ^ b->left) | (a->running ^ b->running) | (a->after_store ^ b->after_store) | (a->n16 ^ b->n16) |
          (a->s16 ^ b->s16) | (a->n32 ^ b->n32) | (a->s32 ^ b->s32)) == 0u;
}

/* Whether the buffer's fields (current) at `now` and the cartridge's waits
 * are those memo `m` recorded before its access with these inputs. (The
 * state is read field by field into registers, not copied.) */
OVERLAY_RUN_INLINE int overlay_memo_recorded_in(const OverlayRunMemo* m, uint64_t now, uint32_t input, uint32_t form,
                                                uint32_t owed) {
  if (m->version == 0u || m->input != input || m->form != form || m->owed != owed) return 0;
  OverlayMemoState a;
  overlay_memo_state(g_ovl->waits, now, &a);
  return overlay_memo_states_equal(&a, &m->before);
}

/* Memo `m`'s access comes after the chain's `last` (`last_at`), at `now`. */
OVERLAY_RUN_INLINE void overlay_memo_link(OverlayRunMemo* m, uint64_t now, const OverlayRunMemo* last,
                                          uint64_t last_at) {
  m->last = last;
  m->last_version = last ? last->version : 0u;
  m->gap = now - last_at;
}

/* Memo `m`'s access taken where its state was compared: the buffer's fields
 * as it left them, the chain on from it. */
OVERLAY_RUN_INLINE uint32_t overlay_memo_taken(OverlayRunMemo* m, uint64_t now, const OverlayRunMemo* last,
                                               uint64_t last_at) {
  overlay_memo_settle(m, now);
  overlay_memo_link(m, now, last, last_at);
  return m->cost;
}

/* The access worked out (`cost`, the buffer's fields `before` it given):
 * recorded, the chain going on from it. */
static __attribute__((noinline, unused)) uint32_t overlay_memo_record(OverlayRunMemo* m, uint64_t now,
                                                                      const OverlayMemoState* before, uint32_t input,
                                                                      uint32_t form, uint32_t owed, uint32_t cost,
                                                                      const OverlayRunMemo* last, uint64_t last_at) {
  m->before = *before;
  overlay_memo_state(g_ovl->waits, now, &m->after);
  m->input = input, m->form = form, m->owed = owed, m->cost = cost;
  /* Linked before its own version moves: a site that follows itself was
   * recorded after what it left the time before, not after this. */
  overlay_memo_link(m, now, last, last_at);
  m->version += 1u;
  return cost;
}

static __attribute__((noinline, cold, unused)) uint32_t overlay_run_fetch_miss(OverlayRunMemo* m, uint64_t now,
                                                                               uint32_t input, uint32_t form,
                                                                               const OverlayRunMemo* last,
                                                                               uint64_t last_at) {
  OverlayMemoState before;
  overlay_memo_state(g_ovl->waits, now, &before);
  const uint32_t cost = overlay_run_fetch(now, input, form);
  return overlay_memo_record(m, now, &before, input, form, 0u, cost, last, last_at);
}

static __attribute__((noinline, cold, unused)) uint32_t overlay_run_refill_miss(OverlayRunMemo* m, uint64_t now,
                                                                                uint32_t input, uint32_t form,
                                                                                uint32_t owed,
                                                                                const OverlayRunMemo* last,
                                                                                uint64_t last_at) {
  OverlayMemoState before;
  overlay_memo_state(g_ovl->waits, now, &before);
  const uint32_t cost = overlay_run_refill(now, input, form, owed);
  return overlay_memo_record(m, now, &before, input, form, owed, cost, last, last_at);
}

/* Which of a site's two memos `m` an access that holds in
 * neither takes: an empty one, else the one not used last. */
OVERLAY_RUN_INLINE OverlayRunMemo* overlay_memo_victim(OverlayRunMemo* m) {
  return m[0].version == 0u ? m : m[1].version == 0u ? m + 1 : m + (m[0].recent ^ 1u);
}

/* A site's fetch (`refill` 0) or refill with inputs `input`,
 * `form` and `owed` at `now`, where the chain does not hold it in the first
 * of its two memos `m` (a site reached from two places, a return to two
 * callers, keeps both): from the second where the chain holds it there,
 * else from either whose recorded state is the buffer's, else worked out
 * and recorded. The fields are left current; the memo used is returned. */
static __attribute__((noinline, unused)) const OverlayRunMemo* overlay_one_slow(OverlayRunMemo* m, uint64_t now,
                                                                                uint32_t input, uint32_t form,
                                                                                uint32_t owed,
                                                                                const OverlayRunMemo* last,
                                                                                uint64_t last_at, int refill) {
  OverlayRunMemo* k = m + 1;
  if (overlay_memo_chained(k, now, input, form, owed, last, last_at)) {
    overlay_memo_settle(k, now);
  } else if (overlay_memo_recorded_in(k = m, now, input, form, owed) ||
             overlay_memo_recorded_in(k = m + 1, now, input, form, owed)) {
    overlay_memo_taken(k, now, last, last_at);
  } else {
    k = overlay_memo_victim(m);
    if (refill)
      overlay_run_refill_miss(k, now, input, form, owed, last, last_at);
    else
      overlay_run_fetch_miss(k, now, input, form, last, last_at);
  }
  m->recent = (uint32_t)(k - m);
  k->chain = k == m || (m->version != 0u && overlay_memo_states_equal(&m->after, &k->after)) ? m : k;
  return k;
}

/* The chain as the code before a run left it, taken by the run. */
OVERLAY_RUN_INLINE const OverlayRunMemo* overlay_chain_take(void) {
  OverlayBufferChain* c = g_ovl->buffer_chain;
  const OverlayRunMemo* last = (const OverlayRunMemo*)c->last;
  c->last = 0;
  return last;
}

#ifdef OVERLAY_KEPT_SITES
/* (Compiled once, by the runtime, as an object would compile them:
 * selfheal/buffer_kept_sites.cpp.) */

/* The site's access at the clock: from its first memo where the chain holds
 * it there, else as overlay_one_slow; the chain goes on from the memo used. */
OVERLAY_RUN_INLINE const OverlayRunMemo* overlay_one_site(OverlayRunMemo* m, uint32_t input, uint32_t form,
                                                          uint32_t owed, int refill) {
  OverlayBufferChain* c = g_ovl->buffer_chain;
  const uint64_t now = *g_ovl->clock;
  const OverlayRunMemo* last = (const OverlayRunMemo*)c->last;
  const OverlayRunMemo* k = m;
  if (OVERLAY_LIKELY(overlay_memo_chained(m, now, input, form, owed, last, c->at))) {
    overlay_memo_settle(m, now);
    m->recent = 0u;
  } else {
    k = overlay_one_slow(m, now, input, form, owed, last, c->at, refill);
  }
  c->last = k->chain;
  c->at = now;
  return k;
}

/* An instruction's opcode fetch one by one (runtime_buffer_opcode's): its
 * cycles are the instruction's lead, as the runtime's fetch leaves them. */
static uint32_t overlay_one_fetch(OverlayRunMemo* m, uint32_t at, uint32_t form) {
  const uint32_t cost = overlay_one_site(m, at, form, 0u, 0)->cost;
  *g_ovl->buffer_lead = cost;
  return cost;
}

/* The refill after a taken branch one by one (runtime_buffer_refill's); an
 * exception return's, which reads the saved status, is the runtime's and
 * ends the chain. */
static uint32_t overlay_one_refill(OverlayRunMemo* m, uint32_t target, uint32_t thumb, uint32_t owed) {
  if (OVERLAY_UNLIKELY(thumb > 1u)) return g_ovl->runtime_buffer_refill_at(*g_ovl->clock, target, thumb, owed);
  return overlay_one_site(m, target, thumb, owed, 1)->cost;
}
#endif /* OVERLAY_KEPT_SITES */
#endif

/* Whether an instruction of a batched run, of `c` cycles, reaches the next
 * event: its run leaves before it. */
#define OVERLAY_REACHES(c) OVERLAY_UNLIKELY((int64_t)(_owed + (c)) >= _limit)
/* A resume point's case of the function's resume switch. */
#define OVERLAY_RESUME(hex) \
  case 0x##hex##u: goto L_##hex

/* A batched run's way out before an instruction whose tick reaches the
 * next event: the cycles the run owes, the pc after the instruction and its
 * own tick (with the activity the run made, counted). */
#define OVERLAY_BATCH_LEAVE(owed, pc, c) \
  do {                                   \
    overlay_batch_tick(owed);            \
    g_cpu.R[15] = (pc);                  \
    runtime_tick(c);                     \
  } while (0)
#define OVERLAY_BATCH_LEAVE_COUNTED(made, owed, pc, c) \
  do {                                                 \
    *g_ovl->memory->activity += (made);                \
    OVERLAY_BATCH_LEAVE((owed), (pc), (c));            \
  } while (0)

/* How an overlay function (which returns nothing) ends in another: the
 * runtime's loop below it runs the next one, so a long chain of functions
 * keeps the host stack where it was. */
#define VELMORANT_TAIL_DISPATCH(target)        \
  do {                                         \
    g_ovl->runtime_tail_dispatch((target), 0); \
    return;                                    \
  } while (0)
#define VELMORANT_TAIL_DISPATCH_WITH_EXCHANGE(target) \
  do {                                                \
    g_ovl->runtime_tail_dispatch((target), 1);        \
    return;                                           \
  } while (0)
#define VELMORANT_TAIL_SWI(comment) \
  do {                              \
    (void)runtime_swi(comment);     \
    return;                         \
  } while (0)
/* Whether a branch into another range of its function may jump there in
 * place of its tail dispatch: the resolve was plain at the runtime's last
 * look (no trace, watched pc or forced interpretation), and no mod or hook
 * watches function entries, which the dispatch's way would pass. */
#define overlay_range_jump_ready() \
  (g_ovl->links->generation != OVERLAY_LINKS_OFF && !*g_ovl->mod_entry_installed && !*g_ovl->entry_hook)

#define VELMORANT_TAIL_LINKED(target)           \
  do {                                          \
    static OverlayLink _tail_link;              \
    overlay_tail_linked(&_tail_link, (target)); \
    return;                                     \
  } while (0)
#define VELMORANT_TAIL_CALL(fn) \
  do {                          \
    fn();                       \
    return;                     \
  } while (0)

#endif /* OVERLAY_RUNTIME_ARM_HOST */
#endif
