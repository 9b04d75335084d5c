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
int32_t runtime_prefetch_adjust(int32_t cycles, uint32_t pc, uint32_t thumb);
// The fetches the buffer makes after its first during an access of x cycles
// with s wait cycles a sequential fetch: gba::kPrefetchSteps, entry
// [s * gba::kPrefetchLengths + x] (translated code works the correction out
// from it in place), followed at byte 1024 by the corrections of a batched
// run (see overlay_prefetch_short).
const uint8_t* runtime_prefetch_steps();
int32_t runtime_data_prefetch_adjust(int32_t cycles, uint32_t data_address, uint32_t pc, uint32_t thumb);
uint32_t runtime_mul_cycles(uint32_t multiplier, uint32_t is_signed, uint32_t extra);

void runtime_tick(uint32_t cycles);
void runtime_catch_up_devices();
void runtime_after_io_write();
bool runtime_full_machine_mode();

bool runtime_is_high_address(uint32_t address);
void runtime_trace_high_read(uint32_t address, uint32_t value, uint32_t size);
void runtime_sync_bus_pc();
