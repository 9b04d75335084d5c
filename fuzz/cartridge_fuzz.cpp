// The cartridge header check, the save-type scan and the BIOS image holder
// on any bytes.
#include <string>

#include "machine/bios_image.h"
#include "machine/cartridge_header.h"
#include "machine/save_type_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)gba_validate_cartridge_header(data, size);
  uint32_t offset = 0;
  std::string text;
  (void)gba_detect_save_type(data, size, &offset, &text);
  static gba::GbaBiosImage bios;
  std::string error;
  bios.load(data, size, std::string(), &error);
  return 0;
}
