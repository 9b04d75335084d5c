/*
 * Logs the guest memory bytes that differ from the previous wram_trace_write_frame call, one JSON
 * object per line. Setup picks the address window and registers the regions that touch it, each
 * with a shadow copy to compare against. A byte that changes and changes back between two calls
 * leaves no record.
 */
#include "run/memory_trace.h"

#include <cstdlib>

#include "machine/bus.h"
#include "platform/files.h"
#include "platform/switches.h"

namespace velmorant {

WramTraceContext::~WramTraceContext() {
  if (file) std::fclose(file);
}

void wram_trace_watch_region(WramTraceContext& c, uint32_t base, const uint8_t* memory, uint64_t size) {
  // The window includes both low and high; the 64-bit sum keeps base + size from wrapping.
  if (c.high < base || uint64_t(c.low) >= uint64_t(base) + size) return;
  WramTraceRange range;
  range.base = base;
  range.memory = memory;
  range.size = size;
  range.shadow.assign(size, 0);
  c.ranges.push_back(std::move(range));
}

void wram_trace_write_frame(WramTraceContext& c) {
  if (!c.file) return;
  for (WramTraceRange& r : c.ranges) {
    for (uint64_t i = 0; i < r.size; ++i) {
      const uint8_t now = r.memory[i];
      if (now == r.shadow[i]) continue;
      const uint64_t address = uint64_t(r.base) + i;
      // The first call only fills the shadows: they start as zeros, so without primed every
      // non-zero byte in the window would be logged as a change.
      if (c.primed && address >= c.low && address <= c.high)
        std::fprintf(c.file, "{\"f\":%llu,\"adr\":\"0x%08x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n",
                     (unsigned long long)c.trace_frame, unsigned(address), unsigned(r.shadow[i]), unsigned(now));
      r.shadow[i] = now;
    }
  }
  c.primed = true;
  ++c.trace_frame;
  std::fflush(c.file);
}

void wram_trace_setup(WramTraceContext& c, const gba::GbaBus& bus) {
  const auto& path = platform::switches().wram_trace;
  if (!path) return;
  std::string error;  // the trace stays off without a message
  c.file = platform::open_output_stream(path->empty() ? kDefaultMemoryTracePath : *path, error);
  // The window must be set before the regions are registered, since registration drops those
  // outside it.
  if (const std::optional<uint32_t>& lo = platform::switches().wram_trace_lo) c.low = *lo;
  if (const std::optional<uint32_t>& hi = platform::switches().wram_trace_hi) c.high = *hi;
  wram_trace_watch_region(c, 0x02000000, bus.ewram, gba::GbaBus::kEwramSize);
  wram_trace_watch_region(c, 0x03000000, bus.iwram, gba::GbaBus::kIwramSize);
  wram_trace_watch_region(c, 0x04000000, bus.io.regs, sizeof bus.io.regs);
  wram_trace_watch_region(c, 0x05000000, bus.palette, gba::GbaBus::kPaletteSize);
  wram_trace_watch_region(c, 0x06000000, bus.vram, gba::GbaBus::kVramSize);
  wram_trace_watch_region(c, 0x07000000, bus.oam, gba::GbaBus::kOamSize);
}

}  // namespace velmorant
