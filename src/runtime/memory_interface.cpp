#include "runtime/memory_interface.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "machine/bus.h"
#include "machine/bus_page_table.h"
#include "machine/io_diagnostics.h"
#include "machine/wait_states.h"
#include "platform/switches.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_time.h"
#include "runtime/neighbour_services.h"
#include "runtime/trace.h"

RuntimeCodeView g_runtime_code_view = nullptr;
RuntimeBusReadHook g_runtime_bus_read_hook = nullptr;
uint32_t g_runtime_last_io_pc = 0;
uint32_t g_runtime_last_io_size = 0;
uint32_t g_runtime_last_io_addr = 0;

namespace {

const uint8_t* code_view(uint32_t address, uint32_t length) {
  return g_runtime_bus ? g_runtime_bus->host_pointer(address, length) : nullptr;
}

inline bool full_machine() { return !g_runtime_slice_mode && !g_runtime_shadow_tick; }

inline void sync_context(gba::GbaBus* bus) {
  bus->cpu_pc = g_cpu.R[15];
  bus->bios_readable = g_cpu.R[15] < 0x4000;
  bus->cpu_thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
}

inline void catch_up(gba::GbaBus* bus) {
  if (full_machine() && bus && g_runtime_ppu && g_runtime_pending_cycles) {
    const uint64_t pending = g_runtime_pending_cycles;
    g_runtime_pending_cycles = 0;
    gba_advance_cycles(bus, g_runtime_ppu, uint32_t(pending));
  }
}

// Host address of a RAM access that lies wholly inside its array, or null.
template <int W>
inline uint8_t* ram_span(gba::GbaBus* bus, uint32_t address) {
  if ((address >> 24) == 2) {
    const uint32_t off = address & 0x3FFFF;
    return off <= gba::GbaBus::kEwramSize - W ? bus->ewram + off : nullptr;
  }
  const uint32_t off = address & 0x7FFF;
  return off <= gba::GbaBus::kIwramSize - W ? bus->iwram + off : nullptr;
}

template <int W>
inline uint32_t bus_object_read(gba::GbaBus* bus, uint32_t address) {
  if constexpr (W == 1)
    return bus->read_u8(address);
  else if constexpr (W == 2)
    return bus->read_u16(address);
  else
    return bus->read_u32(address);
}

template <int W>
inline void bus_object_write(gba::GbaBus* bus, uint32_t address, uint32_t value) {
  if constexpr (W == 1)
    bus->write_u8(address, uint8_t(value));
  else if constexpr (W == 2)
    bus->write_u16(address, uint16_t(value));
  else
    bus->write_u32(address, value);
}

// The opcode fetch of the running translated instruction, where the
// prefetch buffer timed it: its data accesses follow it.
struct NativeBufferStep {
  uint32_t lead;
};
NativeBufferStep g_native_buffer_step{0};

// An I/O access of native code follows its instruction's opcode fetch, a
// sequential one at the running pc, or the buffer's where it timed it: the
// devices are seen as at its cycle. An interpreter that set the lead of its
// instruction keeps it.
struct NativeAccessLead {
  explicit NativeAccessLead(gba::GbaBus* bus) : io(bus ? &bus->io : nullptr) {
    if (io && io->access_lead == 0) {
      const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
      const uint32_t fetch = g_cpu.R[15] + (thumb ? 4 : 8);
      io->access_lead = g_runtime_waits.buffer_times(fetch)
                            ? g_native_buffer_step.lead
                            : uint32_t(1 + g_runtime_waits.wait_cycles(fetch, thumb, true));
    } else {
      io = nullptr;
    }
  }
  ~NativeAccessLead() {
    if (io) io->access_lead = 0;
  }
  gba::GbaIo* io;
};

template <int W, bool kInstruction = false>
inline uint32_t read(uint32_t address) {
  gba::GbaBus* bus = g_runtime_bus;
  const uint32_t top = address >> 24;
  uint32_t value = 0;
  bool high = false;
  // I/O: the bus brings the devices up to the clock first (io_catch_up).
  if (top == 4) {
    g_runtime_last_io_addr = address;
    g_runtime_last_io_size = W;
    ++g_runtime_activity;
    g_runtime_last_io_pc = g_cpu.R[15];
    if (bus) {
      sync_context(bus);
      const NativeAccessLead lead(kInstruction ? bus : nullptr);
      value = bus_object_read<W>(bus, address);
    }
  } else if (top == 2 || top == 3) {
    if (bus) {
      sync_context(bus);
      const uint8_t* p = ram_span<W>(bus, address);
      value = p ? gba::GbaPageTable::load<W>(p) : bus_object_read<W>(bus, address);
    }
  } else {
    if (address > 0x3FFF) {
      if (top >= 8 && top <= 13) {
        const uint32_t off = address & 0x1FFFFFF;
        if (off >= 0xC0 && off <= 0xCB) ++g_runtime_activity;
      } else {
        ++g_runtime_activity;
        high = top >= 14;
      }
    }
    if (bus) {
      sync_context(bus);
      value = bus_object_read<W>(bus, address);
    }
  }
  if (g_runtime_bus_read_hook) {
    uint32_t replaced = value;
    if (g_runtime_bus_read_hook(g_cpu.R[15], address, W, value, &replaced)) value = replaced;
  }
  if (high && g_runtime_trace_flag) runtime_trace_record(kTraceMemRead, g_cpu.R[15], address, value, W);
  return value;
}

template <int W, bool kInstruction = false>
inline void write(uint32_t address, uint32_t value) {
  gba::GbaBus* bus = g_runtime_bus;
  const uint32_t top = address >> 24;
  if (top == 4) {
    if (bus) {
      const NativeAccessLead lead(kInstruction ? bus : nullptr);
      bus_object_write<W>(bus, address, value);
      bus->io_written = false;  // taken at once, below
    }
    ++g_runtime_activity;
    if (full_machine()) runtime_flush_stall_cycles();
    return;
  }
  ++g_runtime_activity;
  if (!bus) return;
  if ((top == 2 || top == 3) && !bus->observer) {
    if (uint8_t* p = ram_span<W>(bus, address)) {
      gba::GbaPageTable::store<W>(p, value);
      return;
    }
  }
  bus_object_write<W>(bus, address, value);
}

}  // namespace

void runtime_attach_bus(gba::GbaBus* bus) {
  g_runtime_code_view = code_view;
  g_runtime_bus = bus;
  gba::g_mmio_capture_source = {&g_runtime_cycles, &g_cpu.R[15]};
  if (bus) {
    gba_bind_current_bus(bus, &g_runtime_waits);
    bus->io.device_lag = &g_runtime_pending_cycles;
    bus->clock = &g_runtime_cycles;
    // Every engine's I/O access reaches the bus: each sees the devices as at
    // the clock. Not while the devices run (a DMA they start writes I/O).
    bus->io_catch_up = [] {
      if (!g_machine_advancing) catch_up(g_runtime_bus);
    };
  } else {
    if (gba::GbaBus* current = gba_current_bus()) {
      current->io.device_lag = &gba::GbaIo::kNoDeviceLag;
      current->clock = &gba::GbaBus::kNoClock;
      current->io_catch_up = &gba::GbaBus::no_io_catch_up;
      gba_bind_current_bus(current, nullptr);
    }
    g_runtime_waits.reset();
  }
  static std::atomic<bool> started{false};
  if (platform::switches().sample && !started.exchange(true)) runtime_sampling_profiler_start();
}

void runtime_set_current_ppu(gba::GbaPpu* ppu) { g_runtime_ppu = ppu; }
gba::GbaBus* runtime_current_bus() { return g_runtime_bus; }
gba::GbaPpu* runtime_current_ppu() { return g_runtime_ppu; }

uint8_t bus_read_u8(uint32_t address) { return uint8_t(read<1>(address)); }
uint16_t bus_read_u16(uint32_t address) { return uint16_t(read<2>(address)); }
uint32_t bus_read_u32(uint32_t address) { return read<4>(address); }
void bus_write_u8(uint32_t address, uint8_t value) { write<1>(address, value); }
void bus_write_u16(uint32_t address, uint16_t value) { write<2>(address, value); }
void bus_write_u32(uint32_t address, uint32_t value) { write<4>(address, value); }
uint8_t instruction_read_u8(uint32_t address) { return uint8_t(read<1, true>(address)); }
uint16_t instruction_read_u16(uint32_t address) { return uint16_t(read<2, true>(address)); }
uint32_t instruction_read_u32(uint32_t address) { return read<4, true>(address); }
void instruction_write_u8(uint32_t address, uint8_t value) { write<1, true>(address, value); }
void instruction_write_u16(uint32_t address, uint16_t value) { write<2, true>(address, value); }
void instruction_write_u32(uint32_t address, uint32_t value) { write<4, true>(address, value); }

uint32_t runtime_mem_cycles(uint32_t address, uint32_t size, uint32_t sequential) {
  if (!g_runtime_bus) return 1;
  return uint32_t(g_runtime_bus->access_cycles(address, int(size & 0xFF), sequential != 0));
}

namespace {

// runtime_buffer_opcode() where no closed form decides the fetch.
[[gnu::noinline]] uint32_t buffer_opcode_general(uint64_t now, uint32_t fetch_address, uint32_t form) {
  gba::WaitStateTable& w = g_runtime_waits;
  const bool skipped = (form & kBufferSkipped) != 0;
  const bool sequential = skipped || w.buffer.after_store == 0;
  const uint32_t fetch = w.buffer_fetch_own_general(now, fetch_address, (form & kBufferWord) != 0, sequential);
  if (!skipped) w.buffer.after_store = (form & kBufferThenNew) ? 1 : 0;
  g_native_buffer_step.lead = fetch;
  return fetch;
}

// runtime_buffer_opcode() past the case at the buffer's head: the held
// opcode, a cycle. (Each case its own function, the rest a tail call: the
// common ones need no frame.)
[[gnu::noinline]] uint32_t buffer_opcode_past_head(uint64_t now, uint32_t fetch_address, uint32_t form) {
  gba::WaitStateTable& w = g_runtime_waits;
  const bool skipped = (form & kBufferSkipped) != 0;
  const bool sequential = skipped || w.buffer.after_store == 0;
  const bool word = (form & kBufferWord) != 0;
  uint32_t fetch = 1;
  if (!w.buffer_fetch_own_in_flight(now, fetch_address, word, sequential, fetch) &&
      !w.buffer_fetch_own_stopped(now, fetch_address, word, sequential, fetch) &&
      !w.buffer_fetch_own_held(now, fetch_address, word, sequential))
    return buffer_opcode_general(now, fetch_address, form);
  if (!skipped) w.buffer.after_store = (form & kBufferThenNew) ? 1 : 0;
  g_native_buffer_step.lead = fetch;
  return fetch;
}

[[gnu::always_inline]] inline uint32_t buffer_opcode(uint64_t now, uint32_t fetch_address, uint32_t form) {
  gba::WaitStateTable& w = g_runtime_waits;
  // As the interpreter's timed step: the fetch after a store or a multiply
  // is a new access (not for a skipped instruction's fetch, which leaves
  // the flag as it is).
  const uint32_t kept = (form & kBufferSkipped) ? ~0u : 0u;
  const uint32_t after_store = w.buffer.after_store;
  uint32_t fetch;
  if (!w.buffer_fetch_own_at_head(now, fetch_address, (form & kBufferWord) != 0, (after_store & ~kept) == 0, fetch))
    return buffer_opcode_past_head(now, fetch_address, form);
  w.buffer.after_store = (after_store & kept) | (((form & kBufferThenNew) ? 1u : 0u) & ~kept);
  g_native_buffer_step.lead = fetch;
  return fetch;
}

// runtime_buffer_refill() where a 128 KiB block opens in the halfwords it
// takes, or the closed form does not decide it. (Out of line, as the
// exception return below: the common refill needs no frame.)
[[gnu::noinline]] uint32_t buffer_refill_general(uint64_t now, uint32_t target, uint32_t thumb, uint32_t owed) {
  gba::WaitStateTable& w = g_runtime_waits;
  const uint32_t next = target + (thumb ? 2u : 4u);
  const uint32_t counted =
      2 + uint32_t(w.wait_cycles(target, thumb != 0, false) + w.wait_cycles(next, thumb != 0, true));
  // The refill begins where the instruction's other cycles end.
  const uint64_t at = now + (owed - counted);
  return w.buffer_refill(at, target, thumb == 0) - counted;
}

inline uint32_t buffer_refill(uint64_t now, uint32_t target, uint32_t thumb, uint32_t owed);

// An exception return's refill: in the state the saved status word restores.
[[gnu::noinline]] uint32_t buffer_refill_on_return(uint64_t now, uint32_t target, uint32_t owed) {
  const uint32_t status =
      runtime_is_user_or_system(g_cpu.cpsr) ? g_cpu.cpsr : g_cpu.spsr_bank[runtime_bank_index(g_cpu.cpsr)];
  return buffer_refill(now, target, (status & CPSR_T_BIT) ? 1 : 0, owed);
}

[[gnu::always_inline]] inline uint32_t buffer_refill(uint64_t now, uint32_t target, uint32_t thumb, uint32_t owed) {
  gba::WaitStateTable& w = g_runtime_waits;
  if (!w.buffer_times(target)) return 0;
  if (thumb == kBufferReturnState) [[unlikely]]
    return buffer_refill_on_return(now, target, owed);
  // Where no 128 KiB block opens in the two opcodes taken, the refill the
  // instruction counted is the target's first access and the next one's
  // sequential access, in one area.
  const uint32_t bytes = thumb ? 4u : 8u;
  if (((target + bytes) & 0x1FFFFu) > bytes) [[likely]] {
    const uint32_t r = target >> 24;
    const uint32_t counted = 2u + (thumb ? uint32_t(w.n16[r]) + w.s16[r] : uint32_t(w.n32[r]) + w.s32[r]);
    // The refill begins where the instruction's other cycles end.
    const uint64_t at = now + (owed - counted);
    uint32_t cost;
    if (w.buffer_refill_closed(at, target, thumb == 0, cost)) [[likely]]
      return cost - counted;
  }
  return buffer_refill_general(now, target, thumb, owed);
}

}  // namespace

uint32_t runtime_buffer_opcode(uint32_t fetch_address, uint32_t form) {
  return buffer_opcode(g_runtime_cycles, fetch_address, form);
}
uint32_t runtime_buffer_opcode_at(uint64_t now, uint32_t fetch_address, uint32_t form) {
  return buffer_opcode(now, fetch_address, form);
}

uint32_t runtime_buffer_data_access(uint32_t address, uint32_t width) {
  return g_runtime_waits.buffer_data_access(g_runtime_cycles + g_native_buffer_step.lead, address, width);
}
uint32_t runtime_buffer_data_access_at(uint64_t now, uint32_t address, uint32_t width) {
  return g_runtime_waits.buffer_data_access(now, address, width);
}

uint32_t* runtime_buffer_lead() { return &g_native_buffer_step.lead; }

uint32_t runtime_buffer_refill(uint32_t target, uint32_t thumb, uint32_t owed) {
  return buffer_refill(g_runtime_cycles, target, thumb, owed);
}
uint32_t runtime_buffer_refill_at(uint64_t now, uint32_t target, uint32_t thumb, uint32_t owed) {
  return buffer_refill(now, target, thumb, owed);
}

uint32_t runtime_mul_cycles(uint32_t m, uint32_t is_signed, uint32_t extra) {
  uint32_t k;
  if (!is_signed) {
    k = m <= 0xFF ? 1 : m <= 0xFFFF ? 2 : m <= 0xFFFFFF ? 3 : 4;
  } else {
    k = (m <= 0xFF || (m & 0xFFFFFF00u) == 0xFFFFFF00u)       ? 1
        : (m <= 0xFFFF || (m & 0xFFFF0000u) == 0xFFFF0000u)   ? 2
        : (m <= 0xFFFFFF || (m & 0xFF000000u) == 0xFF000000u) ? 3
                                                              : 4;
  }
  return extra + k;
}

void runtime_tick(uint32_t cycles) {
  if (g_runtime_slice_mode)
    g_runtime_cycles += cycles;
  else if (g_runtime_shadow_tick)
    g_runtime_shadow_cycles += cycles;
  else
    runtime_advance_cycles(cycles);
}

void runtime_tick_internal(uint32_t cycles, uint32_t internal, uint32_t access) {
  if (g_runtime_slice_mode || g_runtime_shadow_tick)
    runtime_tick(cycles);
  else
    runtime_advance_cycles_internal(cycles, internal, access);
}

void runtime_catch_up_devices() { catch_up(g_runtime_bus); }

void runtime_after_io_write() {
  if (full_machine()) runtime_flush_stall_cycles();
}

bool runtime_full_machine_mode() { return full_machine(); }

bool runtime_is_high_address(uint32_t address) { return address > 0x0DFFFFFF; }

void runtime_trace_high_read(uint32_t address, uint32_t value, uint32_t size) {
  runtime_trace_event(kTraceMemRead, g_cpu.R[15], address, value, size);
}

void runtime_sync_bus_pc() {
  if (g_runtime_bus) sync_context(g_runtime_bus);
}
