// A host for emitted code in tests: the callback table filled with the
// runtime's own flag, status-register and banked-register helpers and with
// recording stand-ins for the bus, time, dispatch and SWI; the guest memory
// the interpreter shares; and compiling a source into a shared object
// with g++ or tcc and loading it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fake_bus.h"

namespace codegen_test {

using testsupport::FakeBus;
using MemoryWrite = testsupport::BusWrite;

// The guest memory emitted code and the interpreter share: the flat fake bus,
// every byte not written holding a value derived from its address (loads from
// anywhere see the same data on both sides), every store logged, and the
// interpreter's cycles from the live wait table and its timed prefetch buffer.
FakeBus::Options shared_memory_options();

// Fills g_runtime_waits with `seed`-derived waits in the areas whose waits
// emitted code reads from the table, 1 for 32-bit palette and video RAM
// accesses, and 0 elsewhere; the prefetch buffer on or off by the seed.
void set_test_waits(uint32_t seed);
// Emitted code entered from outside, as the program's runtime enters it after
// it ran (the buffer set by hand, say): no chain of the buffer's sites holds.
void host_enter();

// What a host does when it points the table at other plain memory: the
// windows overlays kept are found again.
void memory_map_changed();

// What emitted code did besides changing g_cpu and memory.
struct HostLog {
  uint64_t cycles = 0;
  std::vector<uint32_t> dispatches;  // targets of runtime_dispatch and its exchange form
  std::vector<uint32_t> swis;
  std::vector<std::string> unimplemented;
  std::vector<uint32_t> pushed_returns;
  std::vector<uint32_t> cancelled_returns;
  std::vector<uint32_t> idle_backedges;
  std::vector<uint32_t> entry_hooks;
  std::vector<uint32_t> polled;  // pcs of the break polls taken
  // What the devices do at a tick through the table (after its cycles count).
  std::function<void()> on_tick;
};

// Points the table at `memory` and clears `log`; returns the table's address.
const void* host_callbacks(FakeBus& memory, HostLog& log);

// A shared object built from one source with one compiler.
class OverlayLibrary {
 public:
  ~OverlayLibrary();
  // Writes `source` to a file in `dir`, compiles it (tcc as C, g++ as C++)
  // and loads it; false with `error` on failure.
  bool build(const std::string& compiler, const std::string& dir, const std::string& source, std::string& error);
  // Runs overlay_init with `table`.
  bool init(const void* table);
  using Function = void (*)();
  Function function(const std::string& name) const;

 private:
  void* handle_ = nullptr;
};

std::string overlay_header_dir();
// The start of an overlay source: the header, the export macro OVL_EXPORT,
// g_ovl, overlay_abi and overlay_init.
std::string overlay_source_head();
// True when `program` runs from the search path.
bool compiler_available(const std::string& program);

}  // namespace codegen_test
