// Shared set-up of the runtime tests: a clean execution core and, where a
// test needs one, a real machine (bus and picture unit) bound to it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace runtime_test {

// Clears g_cpu, the call-return stack, the SWI ledger, IRQ bookkeeping, the
// time base, the hooks and the dispatch tables, and unbinds any machine.
void reset_runtime();

// A machine bound to the runtime for the lifetime of the object.
class BoundMachine {
 public:
  explicit BoundMachine(std::vector<uint8_t> rom = {});
  ~BoundMachine();
  // Binds the machine again (after reset_runtime).
  void bind();
  gba::GbaBus& bus() { return *bus_; }
  gba::GbaPpu& ppu() { return *ppu_; }
  // Little-endian stores straight into guest RAM (no runtime bookkeeping).
  void poke32(uint32_t address, uint32_t value);
  void poke16(uint32_t address, uint16_t value);

 private:
  std::vector<uint8_t> rom_;
  std::unique_ptr<gba::GbaBus> bus_;
  std::unique_ptr<gba::GbaPpu> ppu_;
};

// Boots the machine's cartridge without a BIOS image, SWIs served by the
// high-level BIOS; end_cartridge() switches that off again.
void boot_cartridge(BoundMachine& machine);
void end_cartridge();
// One step of a run loop: machine time to the next picture event while the
// CPU is halted, else the interpreter bridge for at most `slice`
// instructions from the current pc.
void run_step(BoundMachine& machine, uint64_t slice);

}  // namespace runtime_test
