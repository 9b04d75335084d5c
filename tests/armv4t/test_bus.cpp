#include "test_bus.h"

#include <cstring>

namespace armv4t_test {

TestBus::TestBus() : TestBus(std::vector<uint8_t>(4, 0)) {}

TestBus::TestBus(std::vector<uint8_t> image)
    : bios(0x4000), ewram(0x40000), iwram(0x8000), io(0x400), palette(0x400),
      vram(0x18000), oam(0x400), rom(std::move(image)) {
  // Mirror the image by the next power of two; pad with zeros.
  uint32_t size = 1;
  while (size < rom.size()) size <<= 1;
  rom.resize(size, 0);
  rom_mask_ = size - 1;
}

uint8_t* TestBus::locate(uint32_t address, uint32_t& offset) {
  switch (address >> 24) {
    case 0x00:
      if (address >= 0x4000) return nullptr;
      offset = address;
      return bios.data();
    case 0x02: offset = address & 0x3FFFF; return ewram.data();
    case 0x03: offset = address & 0x7FFF; return iwram.data();
    case 0x04:
      if ((address & 0xFFFFFF) >= 0x400) return nullptr;
      offset = address & 0x3FF;
      return io.data();
    case 0x05: offset = address & 0x3FF; return palette.data();
    case 0x06: {
      uint32_t o = address & 0x1FFFF;
      if (o >= 0x18000) o -= 0x8000;
      offset = o;
      return vram.data();
    }
    case 0x07: offset = address & 0x3FF; return oam.data();
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
      offset = address & 0x1FFFFFF & rom_mask_;
      return rom.data();
    default:
      return nullptr;
  }
}

uint16_t TestBus::read_io16(uint32_t offset) const {
  const uint32_t in_frame = uint32_t(cycles_ % kCyclesPerFrame);
  const uint32_t line = in_frame / kCyclesPerLine;
  switch (offset & ~1u) {
    case 0x004: {  // DISPSTAT: VBlank, HBlank, VCount match flags
      uint16_t v = uint16_t(io[4] | (io[5] << 8)) & 0xFF38;
      if (line >= 160 && line < 227) v |= 1;
      if (in_frame % kCyclesPerLine >= 1006) v |= 2;
      if (line == (v >> 8)) v |= 4;
      return v;
    }
    case 0x006: return uint16_t(line);
    case 0x130: return 0x03FF;  // KEYINPUT: no key pressed
    default: return uint16_t(io[offset & ~1u] | (io[(offset & ~1u) + 1] << 8));
  }
}

uint8_t TestBus::read_u8(uint32_t address) {
  uint32_t offset;
  uint8_t* base = locate(address, offset);
  if (!base) return 0;
  if (base == io.data()) return uint8_t(read_io16(offset) >> (8 * (offset & 1)));
  return base[offset];
}

uint16_t TestBus::read_u16(uint32_t address) {
  return uint16_t(read_u8(address) | (read_u8(address + 1) << 8));
}

uint32_t TestBus::read_u32(uint32_t address) {
  return uint32_t(read_u16(address)) | (uint32_t(read_u16(address + 2)) << 16);
}

void TestBus::write_u8(uint32_t address, uint8_t value) {
  uint32_t offset;
  uint8_t* base = locate(address, offset);
  if (!base || base == rom.data() || base == bios.data()) return;
  if (base == oam.data()) return;  // OAM ignores byte stores
  if (base == palette.data() || (base == vram.data() && offset < 0x10000)) {
    // Palette and BG VRAM take a byte store in both halves of the halfword.
    base[offset & ~1u] = value;
    base[offset | 1u] = value;
    return;
  }
  if (base == vram.data()) return;  // OBJ VRAM ignores byte stores
  base[offset] = value;
}

void TestBus::write_u16(uint32_t address, uint16_t value) {
  uint32_t offset;
  uint8_t* base = locate(address, offset);
  if (!base || base == rom.data() || base == bios.data()) return;
  base[offset] = uint8_t(value);
  base[offset + 1] = uint8_t(value >> 8);
}

void TestBus::write_u32(uint32_t address, uint32_t value) {
  write_u16(address, uint16_t(value));
  write_u16(address + 2, uint16_t(value >> 16));
}

armv4t::CpuState boot_without_bios_state(uint32_t entry) {
  armv4t::CpuState cpu{};
  cpu.r[13] = 0x03007F00;
  cpu.r[15] = entry;
  cpu.mode = armv4t::kModeSys;
  cpu.banked_r13[0] = 0x03007F00;
  cpu.banked_r13[2] = 0x03007FA0;
  cpu.banked_r13[3] = 0x03007FE0;
  return cpu;
}

}  // namespace armv4t_test
