// Read-only commands: guest memory and I/O as hexadecimal, the sound unit's
// state, history and FIFO trace, and the machine's event recorders.
#include <algorithm>
#include <memory>
#include <vector>

#include "audio/apu.h"
#include "diagnostics/debug_commands.h"
#include "machine/bus.h"
#include "machine/io_diagnostics.h"
#include "runtime/cpu_state.h"
#include "runtime/flight_recorder.h"
#include "runtime/trace.h"

namespace {

constexpr uint32_t kMachineHz = 16777216;
constexpr uint64_t kHistoryRecords = 262144;
constexpr uint32_t kFifoTraceRecords = 1024;
constexpr uint64_t kRecordCap = 65536;

uint64_t count_argument(const DebugRequest& q, std::string_view a, std::string_view b, uint64_t fallback,
                        uint64_t cap) {
  const auto n = debug_arg_first(q, a, b);
  return std::min<uint64_t>(n ? *n : fallback, cap);
}

bool read_bounds(const DebugRequest& q, std::string& r, uint64_t& addr, uint64_t& len) {
  const auto a = debug_arg_number(q, "addr");
  const auto l = a ? debug_arg_number(q, "len") : std::nullopt;
  if (!a || !l) {
    debug_error_reply(r, "missing addr/len");
    return false;
  }
  addr = *a;
  len = *l;
  return true;
}

bool inside(uint64_t offset, uint64_t len, uint64_t size) {
  return offset <= size && len <= size && offset + len <= size;
}

void region_reply(std::string& r, uint32_t base, uint64_t len, const uint8_t* bytes) {
  r.clear();
  debug_appendf(r, "{\"ok\":true,\"base\":%u,\"len\":%llu,\"data\":", base, (unsigned long long)len);
  debug_append_hex(r, bytes, len);
  r += '}';
}

}  // namespace

void debug_read_region(const uint8_t* data, uint64_t size, const DebugRequest& q, std::string& r, uint32_t base) {
  uint64_t addr = 0, len = 0;
  if (!read_bounds(q, r, addr, len)) return;
  const uint64_t offset = addr >= base ? addr - base : addr;
  if (!inside(offset, len, size)) return debug_error_reply(r, "out of range");
  region_reply(r, uint32_t(base + offset), len, data + offset);
}

void debug_read_io(gba::GbaBus& bus, const DebugRequest& q, std::string& r) {
  uint64_t addr = 0, len = 0;
  if (!read_bounds(q, r, addr, len)) return;
  const uint64_t offset = addr > 0x03FFFFFF ? addr - 0x04000000 : addr;
  if (!inside(offset, len, 1024)) return debug_error_reply(r, "out of range");
  uint8_t bytes[1024];
  for (uint64_t i = 0; i < len; ++i) bytes[i] = bus.io.read_u8(uint32_t(offset + i));
  region_reply(r, uint32_t(0x04000000 + offset), len, bytes);
}

void debug_audio_state(gba::GbaBus& bus, const DebugRequest&, std::string& r) {
  bus.apu.settle();
  const gba::GbaApu& apu = bus.apu;
  const uint32_t rate = kMachineHz / apu.cycles_per_sample;
  r.clear();
  debug_appendf(r,
                "{\"ok\":true,\"rate\":%u,\"samples_generated\":%llu,\"soundbias\":%u,\"cycles_per_sample\":%u,"
                "\"samples_per_event\":%u,\"cycle_accumulator\":%u,\"cycles_until_event\":%u",
                rate, (unsigned long long)apu.samples_generated, unsigned(apu.soundbias), kMachineHz / rate,
                apu.samples_per_event(), apu.cycle_accumulator, apu.cycles_to_next_event());
  for (int which = 0; which < 2; ++which) {
    const gba::FifoStateReport f = apu.fifo_state(which);
    debug_appendf(
        r, ",\"%s\":{\"write\":%u,\"read\":%u,\"count\":%u,\"shift_word\":%u,\"bytes_remaining\":%u,\"samples\":[",
        which ? "fifo_b" : "fifo_a", unsigned(f.write), unsigned(f.read), unsigned(f.count), f.shift_word,
        unsigned(f.bytes_remaining));
    for (int i = 0; i < 16; ++i) debug_appendf(r, i ? ",%d" : "%d", int(f.samples[i]));
    r += "]}";
  }
  for (int ch = 1; ch <= 2; ++ch)
    debug_appendf(r, ",\"dma%d\":{\"next_source\":%u,\"next_dest\":%u,\"runs\":%llu,\"words\":%llu}", ch,
                  bus.io.dma_src[ch], bus.io.dma_dst[ch], (unsigned long long)bus.io.dma_runs[ch],
                  (unsigned long long)bus.io.dma_units[ch]);
  r += '}';
}

void debug_audio_cap(gba::GbaBus& bus, const DebugRequest& q, std::string& r) {
  gba::GbaApu& apu = bus.apu;
  apu.settle();
  const uint64_t n = count_argument(q, "count", "max", 8192, kHistoryRecords);
  const uint64_t head = apu.samples_generated;
  const auto given = debug_arg_number(q, "start");
  const uint64_t start = given ? *given : n < head ? head - n : 0;
  std::vector<gba::SampleHistoryRecord> records(n);
  uint64_t first = start;
  const size_t count = n ? apu.copy_history(start, n, records.data(), &first) : 0;
  const uint64_t oldest = head >= kHistoryRecords ? head - kHistoryRecords : 0;
  r.clear();
  debug_appendf(r, "{\"ok\":true,\"rate\":%u,\"count\":%llu,\"first\":%llu,\"head\":%llu,\"oldest\":%llu",
                kMachineHz / apu.cycles_per_sample, (unsigned long long)count, (unsigned long long)first,
                (unsigned long long)head, (unsigned long long)oldest);
  static constexpr const char* kKeys[7] = {"mixed", "ch1", "ch2", "ch3", "ch4", "direct_a", "direct_b"};
  std::vector<uint8_t> bytes(count * 2);
  for (int field = 0; field < 7; ++field) {
    for (size_t i = 0; i < count; ++i) {
      const gba::SampleHistoryRecord& h = records[i];
      const int16_t v = field == 0 ? h.mono : field <= 4 ? h.ch[field - 1] : field == 5 ? h.fifo_a : h.fifo_b;
      bytes[2 * i] = uint8_t(uint16_t(v) & 0xFF);
      bytes[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    debug_appendf(r, ",\"%s\":", kKeys[field]);
    debug_append_hex(r, bytes.data(), bytes.size());
  }
  r += '}';
}

void debug_audio_trace(gba::GbaBus& bus, const DebugRequest& q, std::string& r) {
  const gba::GbaApu& apu = bus.apu;
  const auto given = debug_arg_first(q, "max", "count");
  const uint64_t n = given ? *given : 128;
  const uint32_t held = std::min(apu.fifo_trace_count, kFifoTraceRecords);
  const uint32_t k = uint32_t(std::min<uint64_t>({n, held, kFifoTraceRecords}));
  r = gba_audio_fifo_trace_enabled() ? "{\"ok\":true,\"enabled\":true,\"entries\":["
                                     : "{\"ok\":true,\"enabled\":false,\"entries\":[";
  for (uint32_t i = 0; i < k; ++i) {
    const gba::FifoTraceRecord t = apu.fifo_trace_record(held - k + i);
    debug_appendf(r,
                  "%s{\"base\":%llu,\"fifo\":%u,\"until\":%u,\"start\":%u,\"slots\":%u,\"count\":%u,\"remaining\":%u,"
                  "\"sample\":%d}",
                  i ? "," : "", (unsigned long long)t.base, unsigned(t.fifo), t.until, t.start, t.slots,
                  unsigned(t.count), unsigned(t.remaining), int(t.sample));
  }
  r += "]}";
}

void debug_irq_cap(const DebugRequest& q, std::string& r) {
  const uint64_t n = count_argument(q, "count", "max", 256, kRecordCap);
  std::vector<RuntimeIrqLogRecord> records(n);
  const uint32_t count = n ? runtime_irq_log_copy_recent(records.data(), uint32_t(n)) : 0;
  r.clear();
  debug_appendf(r, "{\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", runtime_irq_log_count(), count);
  for (uint32_t i = 0; i < count; ++i) {
    const RuntimeIrqLogRecord& e = records[i];
    debug_appendf(r, "%s{\"cycle\":%llu,\"src\":%u,\"ret\":%u,\"cpsr\":%u,\"from_halt\":%u}", i ? "," : "",
                  (unsigned long long)e.cycles, e.src, e.ret, e.cpsr, e.from_halt);
  }
  r += "]}";
}

void debug_mmio_cap(const DebugRequest& q, std::string& r) {
  const uint64_t n = count_argument(q, "count", "max", 4096, kRecordCap);
  const uint64_t total = gba_mmio_capture_total();
  const uint64_t oldest = gba_mmio_capture_oldest();
  const auto given = debug_arg_number(q, "start");
  const uint64_t start = given ? *given : n < total ? total - n : oldest;
  std::vector<gba::MmioCaptureRecord> records(n);
  uint64_t first = start;
  const uint64_t count = n ? gba_mmio_capture_copy(start, n, records.data(), &first) : 0;
  r.clear();
  debug_appendf(
      r, "{\"ok\":true,\"enabled\":%s,\"total\":%llu,\"oldest\":%llu,\"first\":%llu,\"count\":%llu,\"entries\":[",
      gba_mmio_capture_enabled() ? "true" : "false", (unsigned long long)total, (unsigned long long)oldest,
      (unsigned long long)first, (unsigned long long)count);
  for (uint64_t i = 0; i < count; ++i) {
    const gba::MmioCaptureRecord& e = records[i];
    debug_appendf(r, "%s{\"cycle\":%llu,\"addr\":%llu,\"value\":%llu,\"size\":%u,\"pc\":%llu}", i ? "," : "",
                  (unsigned long long)e.clock, (unsigned long long)e.address, (unsigned long long)e.value, e.size,
                  (unsigned long long)e.pc);
  }
  r += "]}";
}

void debug_runtime_trace(const TcpDebugServerHooks& h, const DebugRequest& q, std::string& r) {
  if (!h.trace_recent) return debug_error_reply(r, "runtime trace unavailable");
  const auto given = debug_arg_first(q, "max", "count");
  const uint32_t n = uint32_t(std::min<uint64_t>(given ? *given : 128, 4096));
  std::vector<RuntimeTraceEntry> records(n);
  const uint32_t count = std::min(n, h.trace_recent(n ? records.data() : nullptr, n));
  r.clear();
  debug_appendf(r, "{\"ok\":true,\"enabled\":%s,\"count\":%u,\"entries\":[", runtime_trace_enabled() ? "true" : "false",
                count);
  for (uint32_t i = 0; i < count; ++i) {
    const RuntimeTraceEntry& e = records[i];
    debug_appendf(r,
                  "%s{\"seq\":%u,\"cycles\":%llu,\"kind\":%u,\"pc\":%u,\"cpsr\":%u,\"addr\":%u,\"value\":%u,\"aux\":%u,"
                  "\"r0\":%u,\"r1\":%u,\"r2\":%u,\"r3\":%u,\"r4\":%u,\"r5\":%u,\"r12\":%u,\"r13\":%u,\"r14\":%u}",
                  i ? "," : "", e.seq, (unsigned long long)e.cycles, e.kind, e.pc, e.cpsr, e.address, e.value, e.aux,
                  e.r[0], e.r[1], e.r[2], e.r[3], e.r[4], e.r[5], e.r12, e.sp, e.lr);
  }
  r += "]}";
}

void debug_cyc_anchor(const DebugRequest& q, std::string& r) {
  const auto pc = debug_arg_number(q, "pc");
  if (!pc) return debug_error_reply(r, "missing pc");
  const auto given = debug_arg_first(q, "hits", "count", "max");
  const uint32_t n = uint32_t(std::min<uint64_t>(given ? *given : 256, kRecordCap));
  std::vector<uint64_t> stamps(n);
  const uint32_t count = n ? runtime_insn_trace_cycles_at_pc(uint32_t(*pc), n, stamps.data()) : 0;
  r.clear();
  debug_appendf(r, "{\"ok\":true,\"pc\":%llu,\"armed\":%u,\"fp_count\":%u,\"count\":%u,\"cyc\":[",
                (unsigned long long)*pc, g_runtime_insn_trace ? 1u : 0u, runtime_insn_trace_count(), count);
  for (uint32_t i = 0; i < count; ++i) debug_appendf(r, i ? ",%llu" : "%llu", (unsigned long long)stamps[i]);
  r += "]}";
}
