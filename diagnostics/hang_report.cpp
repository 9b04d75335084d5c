#include "diagnostics/hang_report.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "audio/mp2k_detect.h"
#include "machine/bus.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/flight_recorder.h"
#include "runtime/memory_interface.h"
#include "runtime/neighbour_services.h"
#include "runtime/time_base.h"
#include "runtime/trace.h"
#include "video/ppu.h"

namespace velmorant::diagnostics {

namespace {

constexpr const char* kHangReason =
    "guest has not HALTed for several seconds \xE2\x80\x94 likely a busy-spin freeze (MC-HP-002 class)";

std::map<uint32_t, uint64_t> g_histogram;
std::atomic<bool> g_sampler_running{false};
std::thread g_sampler_thread;
RuntimeTraceEntry g_hang_trace[4096];
std::string g_dump_folder;

std::string dump_path(const char* name) {
  if (g_dump_folder.empty()) return name;
  std::error_code ec;
  std::filesystem::create_directories(g_dump_folder, ec);
  return (std::filesystem::path(g_dump_folder) / name).string();
}

uint32_t guest_pc() { return __atomic_load_n(&g_cpu.R[15], __ATOMIC_RELAXED); }
uint32_t guest_cpsr() { return __atomic_load_n(&g_cpu.cpsr, __ATOMIC_RELAXED); }
uint64_t machine_clock() { return __atomic_load_n(&g_runtime_cycles, __ATOMIC_RELAXED); }

void sampler_thread_main() {
  const int64_t live = platform::switches().sample_live_seconds;
  uint64_t deadline = live >= 1 ? platform::monotonic_ns() + uint64_t(live) * 1000000000ull : 0;
  while (g_sampler_running.load()) {
    ++g_histogram[guest_pc()];
    if (live >= 1 && platform::monotonic_ns() >= deadline) {
      sample_report("live");
      deadline = platform::monotonic_ns() + uint64_t(live) * 1000000000ull;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
}

}  // namespace

void write_hang_dump() {
  gba::GbaBus* bus = runtime_current_bus();
  if (!bus) return;
  std::string m4a;
  m4a_dump_json(*bus, m4a);
  std::string regs;
  char item[64];
  for (int r = 0; r < 16; ++r) {
    std::snprintf(item, sizeof item, "r%d=0x%08X ", r, g_cpu.R[r]);
    regs += item;
  }
  const uint32_t r0 = g_cpu.R[0];
  char head[96];
  std::snprintf(head, sizeof head, "obj@r0=0x%08X  *(r0+0x5c)=0x%08X  obj[0x00..0x60]:", r0, bus->read_u32(r0 + 0x5C));
  std::string object = head;
  for (uint32_t i = 0; i < 24; ++i) {
    std::snprintf(item, sizeof item, " %08X", bus->read_u32(r0 + 4 * i));
    object += item;
  }
  RuntimeTimingState t{};
  runtime_save_timing(&t);
  platform::err("\n[hang-watchdog] %s\n  pc=0x%08X cpsr=0x%08X cycles=%llu vblank_starts=%llu\n  %s\n  %s\n  m4a=%s\n",
                kHangReason, g_cpu.R[15], g_cpu.cpsr, (unsigned long long)t.clock, (unsigned long long)t.vblank_count,
                regs.c_str(), object.c_str(), m4a.c_str());
  if (FILE* f = std::fopen(dump_path("hang_dump.log").c_str(), "w")) {
    std::fprintf(f, "reason=%s\npc=0x%08X\ncpsr=0x%08X\ncycles=%llu\nvblank_starts=%llu\nregs=%s\n%s\nm4a=%s\n",
                 kHangReason, g_cpu.R[15], g_cpu.cpsr, (unsigned long long)t.clock, (unsigned long long)t.vblank_count,
                 regs.c_str(), object.c_str(), m4a.c_str());
    std::fclose(f);
  }
  const uint32_t tail = runtime_insn_trace_save_csv(dump_path("hang_fp_tail.csv").c_str(), 16384);
  platform::err("[hang-watchdog] wrote hang_fp_tail.csv (%u records); arm VELMORANT_INSN_TRACE=1 if 0.\n", tail);
  const uint32_t n = runtime_trace_copy_recent(g_hang_trace, 4096);
  FILE* f = std::fopen(dump_path("hang_trace.csv").c_str(), "w");
  if (!f) return;
  std::fputs("seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr\n", f);
  for (uint32_t i = 0; i < n; ++i) {
    const RuntimeTraceEntry& e = g_hang_trace[i];
    std::fprintf(
        f, "%u,%llu,%u,0x%08X,0x%08X,0x%08X,0x%X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X\n",
        e.seq, (unsigned long long)e.cycles, e.kind, e.pc, e.address, e.value, e.aux, e.r[0], e.r[1], e.r[2], e.r[3],
        e.r[4], e.r[5], e.r12, e.sp, e.lr);
  }
  std::fclose(f);
  platform::err(
      "[hang-watchdog] wrote hang_trace.csv (%u mem-write/branch records \xE2\x80\x94 frozen at spin onset; find "
      "the corrupt-value writer here).\n",
      n);
}

void start_sampler() {
  if (g_sampler_running.exchange(true)) return;
  g_sampler_thread = std::thread(sampler_thread_main);
  std::atexit(sampler_at_exit);
}

bool sampler_started() { return g_sampler_running.load(); }

const std::map<uint32_t, uint64_t>& sample_histogram() { return g_histogram; }

void sampler_at_exit() {
  g_sampler_running.exchange(false);
  if (g_sampler_thread.joinable()) g_sampler_thread.join();
  sample_report("exit");
}

void sample_report(const char* tag) {
  std::vector<std::pair<uint32_t, uint64_t>> entries(g_histogram.begin(), g_histogram.end());
  if (entries.empty()) return;
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  uint64_t total = 0;
  for (const auto& e : entries) total += e.second;
  platform::err("[sample] %s samples=%llu current_pc=0x%08X cpsr=0x%08X cycles=%llu", tag, (unsigned long long)total,
                guest_pc(), guest_cpsr(), (unsigned long long)machine_clock());
  if (const gba::GbaPpu* ppu = runtime_current_ppu())
    platform::err(" ppu_frame=%llu vcount=%u", (unsigned long long)ppu->frame_counter, unsigned(ppu->vcount));
  platform::err_text("\n");
  for (size_t i = 0; i < entries.size() && i < 30; ++i) {
    uint32_t offset = 0;
    char symbol[96] = "";
    if (const char* name = runtime_lookup_symbol(entries[i].first, &offset))
      std::snprintf(symbol, sizeof symbol, " <%s+0x%X>", name, offset);
    platform::err("  0x%08X%s  %5.2f%%  (%llu)\n", entries[i].first, symbol,
                  double(entries[i].second) * 100.0 / double(total), (unsigned long long)entries[i].second);
  }
}

void install_runtime_diagnostics(const std::string& folder) {
  g_dump_folder = folder;
  RuntimeDiagnosticsServices services;
  services.hang_dump = [](const char*) { write_hang_dump(); };
  services.sampler_start = start_sampler;
  services.sampler_started = sampler_started;
  runtime_set_diagnostics_services(services);
}

}  // namespace velmorant::diagnostics
