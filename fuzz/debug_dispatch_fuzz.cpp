// Request lines of the debug server answered over a real machine: the JSON
// reader, the command choice and every command's argument checks. No hook
// that runs the guest or names files is set, so an input only reads and
// writes the machine's memory.
#include <memory>
#include <string>

#include "diagnostics/debug_server.h"
#include "fuzz/fuzz_support.h"
#include "machine/bus.h"
#include "runtime/cpu_state.h"
#include "video/ppu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto bus = std::make_unique<gba::GbaBus>();
  static auto ppu = std::make_unique<gba::GbaPpu>();
  static TcpDebugServerHooks hooks = [] {
    TcpDebugServerHooks h;
    bus->io.bus = bus.get();
    bus->io.ppu = ppu.get();
    h.bus = bus.get();
    h.ppu = ppu.get();
    h.cpu = &g_cpu;
    return h;
  }();
  std::string reply;
  debug_answer_line(hooks, fuzz::text_of(data, size), reply);
  return 0;
}
