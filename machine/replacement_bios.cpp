#include "machine/replacement_bios.h"

#include <array>

#include "machine/bus.h"
#include "machine/replacement_bios_code.h"

namespace gba {

static_assert(kReplacementBiosCodeSize <= GbaBiosImage::kSize, "the replacement BIOS fits the BIOS region");

const GbaBiosImage& replacement_bios_image() {
  static const GbaBiosImage image = [] {
    std::array<uint8_t, GbaBiosImage::kSize> bytes{};
    for (uint32_t i = 0; i < kReplacementBiosCodeSize; ++i) bytes[i] = kReplacementBiosCode[i];
    GbaBiosImage built;
    built.load(bytes.data(), bytes.size(), std::string(), nullptr);
    return built;
  }();
  return image;
}

bool serve_replacement_bios(GbaBus& bus) {
  if (bus.bios != nullptr && bus.bios->loaded) return false;
  bus.bios = &replacement_bios_image();
  return true;
}

}  // namespace gba
