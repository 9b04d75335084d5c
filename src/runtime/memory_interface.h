// Guest memory and cycle interface of generated code: the six bus functions,
// the cycle helpers, runtime_tick, and the binding of one bus and one picture
// unit to the runtime.
#pragma once

#include <cstdint>

#include "runtime/time_base.h"

using RuntimeCodeView = const uint8_t* (*)(uint32_t address, uint32_t length);
using RuntimeBusReadHook = int (*)(uint32_t pc, uint32_t address, uint32_t size, uint32_t value, uint32_t* out_value);

extern RuntimeCodeView g_runtime_code_view;
extern RuntimeBusReadHook g_runtime_bus_read_hook;
extern uint32_t g_runtime_last_io_pc;
extern uint32_t g_runtime_last_io_size;
extern uint32_t g_runtime_last_io_addr;

void runtime_attach_bus(gba::GbaBus* bus);
void runtime_set_current_ppu(gba::GbaPpu* ppu);
gba::GbaBus* runtime_current_bus();
gba::GbaPpu* runtime_current_ppu();

uint8_t bus_read_u8(uint32_t address);
uint16_t bus_read_u16(uint32_t address);
uint32_t bus_read_u32(uint32_t address);
void bus_write_u8(uint32_t address, uint8_t value);
void bus_write_u16(uint32_t address, uint16_t value);
void bus_write_u32(uint32_t address, uint32_t value);
// The same for the data access of a translated instruction at g_cpu.R[15]:
// an I/O access follows the instruction's opcode fetch and sees the
// devices as at its own cycle.
uint8_t instruction_read_u8(uint32_t address);
uint16_t instruction_read_u16(uint32_t address);
uint32_t instruction_read_u32(uint32_t address);
void instruction_write_u8(uint32_t address, uint8_t value);
void instruction_write_u16(uint32_t address, uint16_t value);
void instruction_write_u32(uint32_t address, uint32_t value);

uint32_t runtime_mem_cycles(uint32_t address, uint32_t size, uint32_t sequential);

// Translated cartridge code while the prefetch buffer is on times its
// fetches through the live table's buffer, as the interpreter does, at the
// clock (native code ticks each such instruction before the next begins).
// The opcode fetch at `fetch_address` at the instruction's first cycle;
// `form` is kBufferWord for an ARM opcode, kBufferThenNew where the next
// fetch is a new access (a store, a multiply) and kBufferSkipped for an
// instruction whose condition failed. Returns the fetch's cycles, after
// which the instruction's data accesses come.
inline constexpr uint32_t kBufferWord = 1, kBufferThenNew = 2, kBufferSkipped = 4;
uint32_t runtime_buffer_opcode(uint32_t fetch_address, uint32_t form);
// A cartridge data access of `width` bytes by that instruction: the buffer
// stops and drops what it holds, after the fetch it has begun. Returns the
// cycles the access waits for that fetch.
uint32_t runtime_buffer_data_access(uint32_t address, uint32_t width);
// The refill after a taken branch to `target` by that instruction, `owed`
// its cycles so far with the refill's waits and two cycles counted as a
// buffer-off one: what the buffer's fetches of the target and the opcode
// after it add over that (0 where the buffer does not time the target).
// `thumb` kBufferReturnState: an exception return, in the state its saved
// status word restores.
inline constexpr uint32_t kBufferReturnState = 2;
uint32_t runtime_buffer_refill(uint32_t target, uint32_t thumb, uint32_t owed);
// The same three at machine time `now`, the instruction's first cycle (the
// data access's own, after the opcode fetch, for the second): a batched run
// of translated code owes its cycles and ticks them later, so its clock
// lags the instruction it times.
uint32_t runtime_buffer_opcode_at(uint64_t now, uint32_t fetch_address, uint32_t form);
uint32_t runtime_buffer_data_access_at(uint64_t now, uint32_t address, uint32_t width);
uint32_t runtime_buffer_refill_at(uint64_t now, uint32_t target, uint32_t thumb, uint32_t owed);
// The running instruction's opcode fetch cycles, which runtime_buffer_opcode
// sets and its data access and I/O follow: native code that times a fetch
// itself writes them here.
uint32_t* runtime_buffer_lead();
uint32_t runtime_mul_cycles(uint32_t multiplier, uint32_t is_signed, uint32_t extra);

void runtime_tick(uint32_t cycles);
// runtime_tick for an instruction whose last `internal` cycles are internal
// ones (armv4t::trailing_internal_cycles), after a data access of `access`
// cycles (0: none known): a DMA that becomes due in them takes the bus there
// (or at that access's end), and the CPU waits only for what is left at its
// next access.
void runtime_tick_internal(uint32_t cycles, uint32_t internal, uint32_t access);
void runtime_catch_up_devices();
void runtime_after_io_write();
bool runtime_full_machine_mode();

bool runtime_is_high_address(uint32_t address);
void runtime_trace_high_read(uint32_t address, uint32_t value, uint32_t size);
void runtime_sync_bus_pc();
