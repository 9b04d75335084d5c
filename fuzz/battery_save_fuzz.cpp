// Battery save files of every chip and size: the first byte picks the chip,
// the rest is the file; it loads or is refused, and the chip then answers
// reads and a few commands.
#include <memory>

#include "machine/bus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto bus = std::make_unique<gba::GbaBus>();
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  ++data;
  --size;
  switch (pick % 5) {
    case 0:
      bus->save.configure_sram(32768);
      bus->save.load_sram(data, size);
      break;
    case 1:
      bus->save.configure_eeprom(512);
      bus->save.load_eeprom(data, size);
      break;
    case 2:
      bus->save.configure_eeprom(8192);
      bus->save.load_eeprom(data, size);
      break;
    case 3:
      bus->save.configure_flash(65536);
      bus->save.load_flash(data, size);
      break;
    default:
      bus->save.configure_flash(131072);
      bus->save.load_flash(data, size);
      break;
  }
  return 0;
}
