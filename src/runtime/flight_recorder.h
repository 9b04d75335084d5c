// Instruction flight recorder (every executed guest instruction with all
// sixteen registers), the IRQ log and the SWI log, with their file writers.
#pragma once

#include <vector>

#include <cstdint>

struct RuntimeInsnRecord {
  uint64_t cycles;
  uint32_t pc;
  uint32_t cpsr;
  uint32_t r[16];
};
static_assert(sizeof(RuntimeInsnRecord) == 80, "flight recorder records are 80 bytes");

struct RuntimeIrqLogRecord {
  uint64_t cycles;
  uint32_t src;
  uint32_t ret;
  uint32_t cpsr;
  uint32_t from_halt;
};
static_assert(sizeof(RuntimeIrqLogRecord) == 24, "IRQ log records are 24 bytes");

struct RuntimeSwiLogRecord {
  uint64_t cycles;
  uint32_t imm;
  uint32_t ret;
  uint32_t r0, r1, r2, lr;
  uint32_t iwflags;
  uint32_t reserved;
};
static_assert(sizeof(RuntimeSwiLogRecord) == 40, "SWI log records are 40 bytes");

constexpr uint32_t kRuntimeInsnRingCapacity = 0x800000;
constexpr uint32_t kRuntimeLogCapacity = 0x20000;

uint32_t runtime_insn_fp();
void runtime_insn_trace_reset();
uint32_t runtime_insn_trace_count();
uint32_t runtime_insn_trace_save(const char* path);
// The same file's bytes; returns the records held (0: nothing to write).
uint32_t runtime_insn_trace_bytes(std::vector<uint8_t>& out);
uint32_t runtime_insn_trace_save_csv(const char* path, uint32_t n);
uint32_t runtime_insn_trace_cycles_at_pc(uint32_t pc, uint32_t max, uint64_t* out);

uint32_t runtime_irq_log_push(uint32_t src, uint32_t ret, uint32_t cpsr);
uint32_t runtime_irq_log_count();
uint32_t runtime_irq_log_copy_recent(RuntimeIrqLogRecord* buffer, uint32_t n);
uint32_t runtime_irq_log_save_csv(const char* path);

void runtime_swi_log_push(uint32_t imm, uint32_t ret, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t lr,
                          uint32_t iwflags);
uint32_t runtime_swi_log_count();
uint32_t runtime_swi_log_save_csv(const char* path);
