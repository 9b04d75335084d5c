// A plain-array guest bus for interpreter tests: BIOS area, EWRAM, IWRAM, an
// I/O register array, palette, VRAM, OAM and a cartridge image, mirrored as
// the handheld mirrors them. KEYINPUT reads "no key pressed"; VCOUNT and
// DISPSTAT follow a cycle count the test advances. Timing is the base one.
#pragma once

#include <cstdint>
#include <vector>

#include "armv4t/bus.h"
#include "armv4t/cpu_state.h"

namespace armv4t_test {

class TestBus : public armv4t::Bus {
 public:
  static constexpr uint32_t kCyclesPerLine = 1232;
  static constexpr uint32_t kLinesPerFrame = 228;
  static constexpr uint32_t kCyclesPerFrame = kCyclesPerLine * kLinesPerFrame;

  TestBus();
  explicit TestBus(std::vector<uint8_t> rom);

  uint8_t read_u8(uint32_t address) override;
  uint16_t read_u16(uint32_t address) override;
  uint32_t read_u32(uint32_t address) override;
  void write_u8(uint32_t address, uint8_t value) override;
  void write_u16(uint32_t address, uint16_t value) override;
  void write_u32(uint32_t address, uint32_t value) override;

  void set_cycles(uint64_t cycles) { cycles_ = cycles; }

  std::vector<uint8_t> bios, ewram, iwram, io, palette, vram, oam, rom;

 private:
  // The array behind an address and the offset in it; null when unmapped.
  uint8_t* locate(uint32_t address, uint32_t& offset);
  uint16_t read_io16(uint32_t offset) const;

  uint64_t cycles_ = 0;
  uint32_t rom_mask_ = 0;
};

// The CPU as the handheld leaves it after a boot without BIOS: System mode,
// ARM state, the stacks of System, IRQ and SVC set up, pc at `entry`.
armv4t::CpuState boot_without_bios_state(uint32_t entry);

}  // namespace armv4t_test
