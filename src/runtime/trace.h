// Runtime trace ring (dispatches, calls, SWIs, IRQs, memory writes, branches)
// with its abort tripwires, and the dump that fatal paths print.
#pragma once

#include <cstddef>
#include <cstdint>

struct RuntimeTraceEntry {
  uint32_t seq;
  uint32_t reserved0;
  uint64_t cycles;
  uint32_t kind;
  uint32_t pc;
  uint32_t cpsr;
  uint32_t address;
  uint32_t value;
  uint32_t aux;
  uint32_t r[6];
  uint32_t r12;
  uint32_t sp;
  uint32_t lr;
  uint32_t reserved1;
};
static_assert(sizeof(RuntimeTraceEntry) == 80, "trace entries are 80 bytes");

enum RuntimeTraceKind : uint32_t {
  kTraceDispatch = 1,
  kTraceExchange = 2,
  kTraceSwi = 3,
  kTraceMemWrite = 4,
  kTraceBranch = 5,
  kTraceIrq = 6,
  kTraceCall = 7,
  kTraceMemRead = 8,
  kTraceCodeMismatch = 9,
};

constexpr uint32_t kRuntimeTraceCapacity = 4096;

void runtime_trace_init();
void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux);
void runtime_trace_record(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux);
void runtime_trace_dump(uint32_t n);
uint32_t runtime_trace_copy_recent(RuntimeTraceEntry* buffer, uint32_t n);
uint32_t runtime_trace_enabled();
const char* runtime_trace_kind_name(uint32_t kind);
// Value the trace switch takes from the environment at start.
uint32_t runtime_trace_flag_from_env();
// Number of events to dump: VELMORANT_TRACE_DUMP_DEPTH, or `fallback` when
// it is unset or 0.
uint32_t runtime_trace_dump_depth(uint32_t fallback);
uint32_t runtime_current_pc();
