#include "runtime/flight_recorder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/switches.h"
#include "runtime/cpu_state.h"
#include "runtime/time_base.h"

#include "runtime/machine_time.h"

namespace {

// A ring allocated zero-filled on its first push.
template <typename T, uint32_t Capacity>
struct Ring {
  T* data = nullptr;
  uint32_t head = 0;
  uint32_t count = 0;
  bool failed = false;

  T* slot() {
    if (!data) {
      if (failed) return nullptr;
      data = static_cast<T*>(std::calloc(Capacity, sizeof(T)));
      if (!data) {
        failed = true;
        return nullptr;
      }
    }
    T* s = &data[head];
    head = (head + 1) & (Capacity - 1);
    if (count < Capacity) ++count;
    return s;
  }
  // i-th oldest record.
  const T& oldest(uint32_t i) const { return data[(head + Capacity - count + i) & (Capacity - 1)]; }
};

Ring<RuntimeInsnRecord, kRuntimeInsnRingCapacity> g_insn;
Ring<RuntimeIrqLogRecord, kRuntimeLogCapacity> g_irq;
Ring<RuntimeSwiLogRecord, kRuntimeLogCapacity> g_swi;

uint32_t woke_from_halt() { return g_runtime_woke_from_halt; }

}  // namespace

uint32_t runtime_insn_fp() {
  RuntimeInsnRecord* r = g_insn.slot();
  if (!r) {
    g_runtime_insn_trace = 0;
    return 0;
  }
  r->cycles = g_runtime_cycles;
  r->pc = g_cpu.R[15];
  r->cpsr = g_cpu.cpsr;
  for (int i = 0; i < 16; ++i) r->r[i] = g_cpu.R[i];
  return g_insn.count;
}

void runtime_insn_trace_reset() {
  g_insn.head = 0;
  g_insn.count = 0;
}

uint32_t runtime_insn_trace_count() { return g_insn.count; }

uint32_t runtime_insn_trace_save(const char* path) {
  if (!path || !g_insn.data || g_insn.count == 0) return 0;
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  const uint32_t magic = 0x31504647u, size = sizeof(RuntimeInsnRecord);
  const uint64_t n = g_insn.count;
  std::fwrite(&magic, 4, 1, f);
  std::fwrite(&size, 4, 1, f);
  std::fwrite(&n, 8, 1, f);
  for (uint32_t i = 0; i < g_insn.count; ++i) std::fwrite(&g_insn.oldest(i), sizeof(RuntimeInsnRecord), 1, f);
  std::fclose(f);
  return g_insn.count;
}

uint32_t runtime_insn_trace_bytes(std::vector<uint8_t>& out) {
  out.clear();
  if (!g_insn.data || g_insn.count == 0) return 0;
  const uint32_t magic = 0x31504647u, size = sizeof(RuntimeInsnRecord);
  const uint64_t n = g_insn.count;
  out.resize(16 + size_t(n) * sizeof(RuntimeInsnRecord));
  std::memcpy(out.data(), &magic, 4);
  std::memcpy(out.data() + 4, &size, 4);
  std::memcpy(out.data() + 8, &n, 8);
  for (uint32_t i = 0; i < g_insn.count; ++i)
    std::memcpy(out.data() + 16 + size_t(i) * sizeof(RuntimeInsnRecord), &g_insn.oldest(i), sizeof(RuntimeInsnRecord));
  return g_insn.count;
}

uint32_t runtime_insn_trace_save_csv(const char* path, uint32_t n) {
  if (!path || !g_insn.data || g_insn.count == 0) return 0;
  FILE* f = std::fopen(path, "w");
  if (!f) return 0;
  if (n == 0 || n >= g_insn.count) n = g_insn.count;
  std::fputs("idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15\n", f);
  for (uint32_t i = 0; i < n; ++i) {
    const RuntimeInsnRecord& r = g_insn.oldest(g_insn.count - n + i);
    std::fprintf(f, "%u,%llu,0x%08X,0x%08X", i, (unsigned long long)r.cycles, r.pc, r.cpsr);
    for (int k = 0; k < 16; ++k) std::fprintf(f, ",0x%08X", r.r[k]);
    std::fputc('\n', f);
  }
  std::fclose(f);
  return n;
}

uint32_t runtime_insn_trace_cycles_at_pc(uint32_t pc, uint32_t max, uint64_t* out) {
  if (!g_insn.data || !out) return 0;
  uint32_t written = 0;
  for (uint32_t i = 0; i < g_insn.count && written < max; ++i)
    if (g_insn.oldest(i).pc == pc) out[written++] = g_insn.oldest(i).cycles;
  return written;
}

uint32_t runtime_irq_log_push(uint32_t src, uint32_t ret, uint32_t cpsr) {
  RuntimeIrqLogRecord* r = g_irq.slot();
  if (!r) return 0;
  *r = {g_runtime_cycles, src, ret, cpsr, woke_from_halt()};
  return g_irq.count;
}

uint32_t runtime_irq_log_count() { return g_irq.count; }

uint32_t runtime_irq_log_copy_recent(RuntimeIrqLogRecord* buffer, uint32_t n) {
  if (!buffer || n == 0 || !g_irq.data || g_irq.count == 0) return 0;
  if (n > g_irq.count) n = g_irq.count;
  for (uint32_t i = 0; i < n; ++i) buffer[i] = g_irq.oldest(g_irq.count - n + i);
  return n;
}

uint32_t runtime_irq_log_save_csv(const char* path) {
  if (!path || !g_irq.data || g_irq.count == 0) return 0;
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  std::fputs("seq,cycles,src,ret,cpsr,from_halt\n", f);
  for (uint32_t i = 0; i < g_irq.count; ++i) {
    const RuntimeIrqLogRecord& r = g_irq.oldest(i);
    std::fprintf(f, "%u,%llu,0x%04x,0x%08x,0x%08x,%u\n", i, (unsigned long long)r.cycles, r.src, r.ret, r.cpsr,
                 r.from_halt);
  }
  std::fclose(f);
  return g_irq.count;
}

void runtime_swi_log_push(uint32_t imm, uint32_t ret, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t lr,
                          uint32_t iwflags) {
  if (!platform::switches().swi_log) return;
  RuntimeSwiLogRecord* r = g_swi.slot();
  if (!r) return;
  *r = {g_runtime_cycles, imm, ret, r0, r1, r2, lr, iwflags, 0};
}

uint32_t runtime_swi_log_count() { return g_swi.count; }

uint32_t runtime_swi_log_save_csv(const char* path) {
  if (!path || !g_swi.data || g_swi.count == 0) return 0;
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  std::fputs("seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n", f);
  for (uint32_t i = 0; i < g_swi.count; ++i) {
    const RuntimeSwiLogRecord& r = g_swi.oldest(i);
    std::fprintf(f, "%u,%llu,%u,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x\n", i, (unsigned long long)r.cycles, r.imm,
                 r.ret, r.r0, r.r1, r.r2, r.lr, r.iwflags);
  }
  std::fclose(f);
  return g_swi.count;
}
