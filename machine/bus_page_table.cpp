#include "machine/bus_page_table.h"

#include <algorithm>

#include "machine/bios_image.h"
#include "machine/bus.h"

namespace gba {

namespace {

// The cartridge image the table serves: the file, as far as the mapper maps it.
uint64_t image_size_of(const GbaBus& bus) {
  return bus.rom != nullptr ? std::min<uint64_t>(bus.rom_size, bus.page_mapper.image_size) : 0;
}

}  // namespace

GbaPageTable::Key GbaPageTable::key_of(const GbaBus& bus) {
  Key k;
  k.bus = &bus;
  k.rom = bus.rom;
  k.bios = bus.bios;
  k.image_size = image_size_of(bus);
  k.observer = bus.observer;
  k.hook16 = reinterpret_cast<const void*>(g_rom_read_hooks.u16);
  k.hook32 = reinterpret_cast<const void*>(g_rom_read_hooks.u32);
  k.mapper = bus.page_mapper.enabled;
  k.gpio = bus.gpio.any_enabled();
  k.eeprom = bus.save.eeprom_active;
  return k;
}

// Asked before every run of plain steps: the key's fields compared where
// they are, without building a key (that cost the interrupt-heavy programs
// 1 % more host instructions).
bool GbaPageTable::current(const GbaBus& bus) const {
  return built_ && key_.bus == &bus && key_.rom == bus.rom && key_.bios == bus.bios && key_.observer == bus.observer &&
         key_.hook16 == reinterpret_cast<const void*>(g_rom_read_hooks.u16) &&
         key_.hook32 == reinterpret_cast<const void*>(g_rom_read_hooks.u32) && key_.mapper == bus.page_mapper.enabled &&
         key_.eeprom == bus.save.eeprom_active && key_.image_size == image_size_of(bus) &&
         key_.gpio == bus.gpio.any_enabled();
}

void GbaPageTable::build(GbaBus& bus) {
  key_ = key_of(bus);
  built_ = true;
  ++builds_;
  for (int i = 0; i < 16; ++i) read_[i] = write_[i] = write8_[i] = Area{};
  auto area = [](uint8_t* base, uint32_t mask, uint32_t span) { return Area{base, mask, 0, span}; };
  read_[0x2] = area(bus.ewram, 0x3FFFF, GbaBus::kEwramSize);
  read_[0x3] = area(bus.iwram, 0x7FFF, GbaBus::kIwramSize);
  read_[0x5] = area(bus.palette, 0x3FF, GbaBus::kPaletteSize);
  // The upper 32 KiB of the VRAM window mirror the last bank: general path.
  read_[0x6] = area(bus.vram, 0x1FFFF, GbaBus::kVramSize);
  read_[0x7] = area(bus.oam, 0x3FF, GbaBus::kOamSize);
  if (key_.observer == nullptr) {
    for (int r : {0x2, 0x3, 0x5, 0x6, 0x7}) write_[r] = read_[r];
    write8_[0x2] = read_[0x2];
    write8_[0x3] = read_[0x3];
  }
  // The cartridge image, where no hook replaces a read; the mapper's pages
  // and the GPIO port sit in the first 8 KiB, the EEPROM in the last area.
  if (key_.rom != nullptr && key_.hook16 == nullptr && key_.hook32 == nullptr) {
    const uint32_t low = key_.mapper || key_.gpio ? 0x2000u : 0u;
    const uint64_t words = key_.image_size & ~uint64_t(3);
    const uint32_t span = words > low ? uint32_t((words > 0x2000000 ? 0x2000000 : words) - low) : 0;
    for (int r = 0x8; r <= 0xD; ++r) {
      if (r == 0xD && key_.eeprom) continue;
      read_[r] = Area{const_cast<uint8_t*>(bus.rom), 0x1FFFFFF, low, span};
    }
  }
  for (int i = 0; i < 16; ++i) code_[i] = read_[i];
  if (bus.bios != nullptr)
    code_[0x0] = Area{const_cast<uint8_t*>(bus.bios->data.data()), 0xFFFFFF, 0, GbaBiosImage::kSize};
}

}  // namespace gba
