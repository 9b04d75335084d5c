// I/O diagnostics: out-of-range access reports, the process-wide capture
// ring of I/O writes, the block's state hash and one-line state dump.
#include "machine/io_diagnostics.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "machine/io.h"
#include "platform/log.h"
#include "platform/switches.h"

namespace gba {

MmioCaptureSource g_mmio_capture_source;

namespace {

constexpr size_t kMaxReportedKeys = 64;

struct UnhandledReports {
  uint32_t keys[kMaxReportedKeys];
  size_t count = 0;
  bool suppressed = false;
};

bool verbose_io_warnings() { return platform::switches().verbose_io_warnings; }

bool capture_switch() { return platform::switches().mmio_capture; }

MmioCaptureRecord* g_capture_ring = nullptr;
uint64_t g_capture_total = 0;

}  // namespace

void GbaIo::report_unhandled(uint32_t offset, uint32_t value, uint8_t is_write, uint8_t size) {
  ++io_unhandled;
  if (!verbose_io_warnings()) return;
  static UnhandledReports reports;
  uint32_t key = offset << 16 | uint32_t(size) << 8 | is_write;
  for (size_t i = 0; i < reports.count; ++i) {
    if (reports.keys[i] == key) return;
  }
  if (reports.count == kMaxReportedKeys) {
    if (!reports.suppressed) {
      reports.suppressed = true;
      platform::gba_io_log.err(
          "further unhandled-I/O warnings suppressed; the aggregate io_unhandled "
          "counter remains available\n");
    }
    return;
  }
  reports.keys[reports.count++] = key;
  platform::gba_io_log.err("unhandled %s%u @ 0x%08x = 0x%x pc=0x%08x cycles=%llu\n", is_write ? "W" : "R",
                           unsigned(size), 0x04000000u + offset, is_write ? value : 0u, g_mmio_capture_source.pc_now(),
                           static_cast<unsigned long long>(g_mmio_capture_source.clock_now()));
}

void mmio_capture_record(uint32_t offset, uint32_t value, uint32_t size) {
  if (!capture_switch()) return;
  if (!g_capture_ring) {
    g_capture_ring = new (std::nothrow) MmioCaptureRecord[kMmioCaptureSlots]();
    if (!g_capture_ring) return;  // dropped; the next write tries again
  }
  MmioCaptureRecord& r = g_capture_ring[g_capture_total & (kMmioCaptureSlots - 1)];
  r.clock = g_mmio_capture_source.clock_now();
  r.address = 0x04000000u + offset;
  r.value = value;
  r.size = size;
  r.pc = g_mmio_capture_source.pc_now();
  ++g_capture_total;
}

uint64_t GbaIo::state_hash() const {
  uint64_t h = 0x14650FB0739D0383ull;
  auto mix = [&h](uint8_t b) { h = (h ^ b) * 0x100000001B3ull; };
  for (uint8_t b : regs) mix(b);
  mix(halted ? 1 : 0);
  auto mix_le = [&mix](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) mix(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (uint16_t v : timer_reload) mix_le(v, 2);
  for (uint16_t v : timer_counter) mix_le(v, 2);
  for (uint16_t v : timer_control) mix_le(v, 2);
  for (uint32_t v : timer_prescale_acc) mix_le(v, 4);
  for (uint32_t v : dma_src) mix_le(v, 4);
  for (uint32_t v : dma_dst) mix_le(v, 4);
  return h;
}

int GbaIo::format_state(char* buffer, size_t size) const {
  size_t used = 0;
  int total = 0;
  // Each piece goes at the current end with bounded formatting; the result
  // sums what every piece wanted, like snprintf.
  auto put = [&](const char* fmt, auto... args) {
    char* at = buffer && used < size ? buffer + used : nullptr;
    size_t room = at ? size - used : 0;
    int n = std::snprintf(at, room, fmt, args...);
    if (n < 0) return;
    total += n;
    used += static_cast<size_t>(n);
  };
  put("ie %04x if %04x ime %d dispstat %04x waitcnt %04x halted %d", unsigned(ie()), unsigned(if_flags()),
      int(ime() & 1), unsigned(dispstat()), unsigned(reg16(io_reg::kWaitcnt)), int(halted));
  for (int i = 0; i < 4 && used < size; ++i) {
    put(" t%d_cnt %04x t%d_rld %04x t%d_ctl %04x t%d_acc %08x", i, unsigned(timer_counter[i]), i,
        unsigned(timer_reload[i]), i, unsigned(timer_control[i]), i, unsigned(timer_prescale_acc[i]));
  }
  for (int i = 0; i < 4 && used < size; ++i) {
    put(" d%d_src %08x d%d_dst %08x", i, unsigned(dma_src[i]), i, unsigned(dma_dst[i]));
  }
  if (used < size) put("\n");
  return total;
}

}  // namespace gba

bool gba_mmio_capture_enabled() { return gba::capture_switch(); }

uint64_t gba_mmio_capture_total() { return gba::g_capture_total; }

uint64_t gba_mmio_capture_oldest() {
  if (!gba::capture_switch()) return 0;
  uint64_t total = gba::g_capture_total;
  return total > gba::kMmioCaptureSlots ? total - gba::kMmioCaptureSlots : 0;
}

uint64_t gba_mmio_capture_copy(uint64_t start, uint64_t max, gba::MmioCaptureRecord* out, uint64_t* out_start) {
  if (out_start) *out_start = start;
  if (!gba::capture_switch() || !gba::g_capture_ring || max == 0 || !out) return 0;
  uint64_t oldest = gba_mmio_capture_oldest();
  if (start < oldest) start = oldest;
  uint64_t total = gba::g_capture_total;
  if (out_start) *out_start = start;
  if (start >= total) return 0;
  uint64_t n = total - start < max ? total - start : max;
  for (uint64_t k = 0; k < n; ++k) {
    out[k] = gba::g_capture_ring[(start + k) & (gba::kMmioCaptureSlots - 1)];
  }
  return n;
}
