// ROM data preparation: a game descriptor's callback may change the loaded
// cartridge image before the game starts; the step checks what it did,
// identifies the prepared image and, when asked, picks the one compiled
// native program made for exactly that image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CompiledNativeProgramProfile {
  const char* sha1;            // 40 lower-case hex digits; null matches nothing
  const void* tables;          // native tables record: pointer, then a 32-bit entry count
  const char* save_namespace;  // a-z, 0-9, '-'
};

// Status: 0 unchanged, 1 changed, 3 changed and needs its own compiled
// program; anything else failed.
using RomPreparationCallback = uint32_t (*)(uint8_t* image, uint64_t size, const char** message, std::string& error);

struct RomPreparationDescriptor {
  RomPreparationCallback prepare = nullptr;
  const CompiledNativeProgramProfile* profiles = nullptr;
  uint64_t profile_count = 0;
};

bool prepare_rom_data(const RomPreparationDescriptor& descriptor, std::vector<uint8_t>& image, std::string* sha1,
                      std::string* error, const CompiledNativeProgramProfile** chosen);
