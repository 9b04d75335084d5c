// Finding the cartridge's MP2K sound driver and reporting its live state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace armv4t {
class Bus;
}

struct Mp2kSignature {
  uint64_t rom_offset;   // byte offset of the match in the image
  uint64_t ram_address;  // guest address of the RAM copy; bit 0 = Thumb
};

// At most four results; empty when the driver is not found.
std::vector<Mp2kSignature> m4a_detect_signatures(const uint8_t* image, uint64_t size);

// Appends one JSON object describing the driver's SoundInfo and channels.
void m4a_dump_json(armv4t::Bus& bus, std::string& out);
