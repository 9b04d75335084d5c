#include "runtime/trace.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "platform/switches.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/flight_recorder.h"
#include "runtime/time_base.h"

namespace {

// The last events the trace recorded, oldest overwritten first.
struct TraceRing {
  RuntimeTraceEntry entries[kRuntimeTraceCapacity] = {};
  uint32_t write_index = 0;
  uint32_t count = 0;
  uint32_t seq = 0;
  void reset() { write_index = count = seq = 0; }
};
TraceRing g_trace;

// Branches left before the branch-count tripwire stops the run; negative
// when it is off. Set again at every trace start.
int64_t g_branches_left = -1;

void annotate_code(char* out, size_t size, uint32_t pc) {
  out[0] = '\0';
  uint32_t off = 0;
  if (const char* name = runtime_lookup_symbol(pc, &off)) std::snprintf(out, size, " <%s+0x%X>", name, off);
}

void annotate_data(char* out, size_t size, uint32_t address) {
  out[0] = '\0';
  uint32_t off = 0;
  if (const char* name = runtime_lookup_data_symbol(address, &off)) std::snprintf(out, size, " <%s+0x%X>", name, off);
}

[[noreturn]] void trip(uint32_t dump) {
  runtime_trace_dump(dump);
  std::abort();
}

void apply_tripwires(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux) {
  const platform::Switches& sw = platform::switches();
  if (kind == kTraceMemWrite) {
    if (sw.abort_on_bios_write && address <= 0x3FFF) {
      platform::runtime_trace_log.err("generated BIOS-region write pc=0x%08X addr=0x%08X value=0x%08X width=%u\n", pc,
                                      address, value, aux);
      trip(96);
    }
    if (sw.abort_on_mem_write_addr && address == *sw.abort_on_mem_write_addr) {
      const std::optional<uint32_t>& wanted = sw.abort_on_mem_write_value;
      if (g_runtime_vblank_count >= sw.abort_on_mem_write_min_frame && (!wanted || value == *wanted)) {
        char pc_note[96], addr_note[96];
        annotate_code(pc_note, sizeof pc_note, pc);
        annotate_data(addr_note, sizeof addr_note, address);
        platform::runtime_trace_log.err(
            "mem-write-addr abort pc=0x%08X%s addr=0x%08X%s value=0x%08X width=%u "
            "(vblanks=%llu)\n",
            pc, pc_note, address, addr_note, value, aux, (unsigned long long)g_runtime_vblank_count);
        trip(runtime_trace_dump_depth(160));
      }
    }
  } else if (kind == kTraceMemRead) {
    if (sw.abort_on_mem_read_high && address >= 0x0E000000) {
      platform::runtime_trace_log.err("high mem-read abort pc=0x%08X addr=0x%08X value=0x%08X width=%u\n", pc, address,
                                      value, aux);
      trip(160);
    }
  } else if (kind == kTraceBranch) {
    if (g_branches_left >= 0) {
      if (g_branches_left == 0) {
        platform::runtime_trace_log.err("branch abort at pc=0x%08X target=0x%08X\n", pc, address);
        trip(96);
      }
      --g_branches_left;
    }
    if (sw.abort_on_branch_pc && pc == *sw.abort_on_branch_pc) {
      platform::runtime_trace_log.err("branch-pc abort at pc=0x%08X target=0x%08X\n", pc, address);
      trip(160);
    }
  }
}

}  // namespace

uint32_t runtime_trace_flag_from_env() {
  const platform::Switches& sw = platform::switches();
  return sw.runtime_trace || sw.trace_tripwires ? 1 : 0;
}

uint32_t runtime_trace_dump_depth(uint32_t fallback) {
  return platform::switches().trace_dump_depth.value_or(fallback);
}

void runtime_trace_init() {
  g_trace.reset();
  g_runtime_cycles = 0;
  g_runtime_trace_flag = runtime_trace_flag_from_env();
  g_runtime_insn_trace = platform::switches().insn_trace ? 1 : 0;
  g_branches_left = platform::switches().abort_after_branches.value_or(-1);
  runtime_insn_trace_reset();
}

uint32_t runtime_trace_enabled() { return g_runtime_trace_flag; }

void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux) {
  if (g_runtime_trace_flag) runtime_trace_record(kind, pc, address, value, aux);
}

void runtime_trace_record(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux) {
  RuntimeTraceEntry& e = g_trace.entries[g_trace.write_index];
  e.seq = ++g_trace.seq;
  e.reserved0 = 0;
  e.cycles = g_runtime_cycles;
  e.kind = kind;
  e.pc = pc;
  e.cpsr = g_cpu.cpsr;
  e.address = address;
  e.value = value;
  e.aux = aux;
  for (int i = 0; i < 6; ++i) e.r[i] = g_cpu.R[i];
  e.r12 = g_cpu.R[12];
  e.sp = g_cpu.R[13];
  e.lr = g_cpu.R[14];
  e.reserved1 = 0;
  g_trace.write_index = (g_trace.write_index + 1) % kRuntimeTraceCapacity;
  if (g_trace.count < kRuntimeTraceCapacity) ++g_trace.count;
  apply_tripwires(kind, pc, address, value, aux);
}

const char* runtime_trace_kind_name(uint32_t kind) {
  static const char* const kNames[] = {"unknown", "dispatch", "exchange", "swi",   "mem_w",
                                       "branch",  "irq",      "call",     "mem_r", "code_mismatch"};
  return kind < 10 ? kNames[kind] : "unknown";
}

void runtime_trace_dump(uint32_t n) {
  if (n > g_trace.count) n = g_trace.count;
  platform::runtime_trace_log.err("last %u event(s)\n", n);
  for (uint32_t i = 0; i < n; ++i) {
    const RuntimeTraceEntry& e =
        g_trace.entries[(g_trace.write_index + kRuntimeTraceCapacity - n + i) % kRuntimeTraceCapacity];
    char pc_note[96], addr_note[96];
    annotate_code(pc_note, sizeof pc_note, e.pc);
    annotate_data(addr_note, sizeof addr_note, e.address);
    platform::err(
        "  #%u %-8s pc=0x%08X%s cpsr=0x%08X addr=0x%08X%s value=0x%08X aux=0x%X r0=0x%08X r1=0x%08X "
        "r2=0x%08X r3=0x%08X r4=0x%08X r5=0x%08X r12=0x%08X sp=0x%08X lr=0x%08X\n",
        e.seq, runtime_trace_kind_name(e.kind), e.pc, pc_note, e.cpsr, e.address, addr_note, e.value, e.aux, e.r[0],
        e.r[1], e.r[2], e.r[3], e.r[4], e.r[5], e.r12, e.sp, e.lr);
  }
}

uint32_t runtime_trace_copy_recent(RuntimeTraceEntry* buffer, uint32_t n) {
  if (!buffer || n == 0 || !g_runtime_trace_flag) return 0;
  if (n > g_trace.count) n = g_trace.count;
  for (uint32_t i = 0; i < n; ++i)
    buffer[i] = g_trace.entries[(g_trace.write_index + kRuntimeTraceCapacity - n + i) % kRuntimeTraceCapacity];
  return n;
}

uint32_t runtime_current_pc() { return g_cpu.R[15]; }
