// The memory trace (VELMORANT_WRAM_TRACE): once per frame, one JSON line per
// byte of guest memory that changed since the previous pass, limited to an
// address window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace gba {
class GbaBus;
}

namespace velmorant {

inline constexpr char kDefaultMemoryTracePath[] = "velmorant_trace.jsonl";

struct WramTraceRange {
  uint32_t base = 0;
  const uint8_t* memory = nullptr;  // the live guest memory
  uint64_t size = 0;
  std::vector<uint8_t> shadow;  // the bytes of the previous pass, zero at first
};

struct WramTraceContext {
  FILE* file = nullptr;
  std::vector<WramTraceRange> ranges;
  bool primed = false;
  uint32_t low = 0;  // window, both ends inclusive
  uint32_t high = 0xFFFFFFFFu;
  uint64_t trace_frame = 0;  // passes so far

  WramTraceContext() = default;
  WramTraceContext(const WramTraceContext&) = delete;
  WramTraceContext& operator=(const WramTraceContext&) = delete;
  ~WramTraceContext();
};

// Adds the region when the window overlaps it.
void wram_trace_watch_region(WramTraceContext& context, uint32_t base, const uint8_t* memory, uint64_t size);
// One pass: the first only fills the shadows.
void wram_trace_write_frame(WramTraceContext& context);
// Opens the file and watches the six guest memories, when the switch is set.
// A file that cannot be opened leaves the trace off without a message.
void wram_trace_setup(WramTraceContext& context, const gba::GbaBus& bus);

}  // namespace velmorant
