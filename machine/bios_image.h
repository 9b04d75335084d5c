// The handheld's 16 KiB BIOS image as the user supplied it: loaded from memory
// or a file, checked against an expected SHA-1 and read by the bus.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace gba {

class GbaBiosImage {
 public:
  static constexpr uint32_t kSize = 16384;

  // No image: `loaded` false, `data` zero, `sha1_text` empty.
  void clear();

  // `expected` is 40 lower-case hexadecimal digits, or empty to accept any
  // image. Failures store their message into *error when error is not null.
  bool load(const void* bytes, uint64_t size, const std::string& expected, std::string* error);
  bool load_file(const std::string& path, const std::string& expected, std::string* error);
  // Digests `data` into `sha1_text`; `loaded` becomes true on a match.
  bool verify(const std::string& expected, std::string* error);

  // Little-endian reads without alignment; 0 when no image passed its check
  // or the access would pass offset 0x3FFF.
  uint8_t read_u8(uint32_t offset) const;
  uint16_t read_u16(uint32_t offset) const;
  uint32_t read_u32(uint32_t offset) const;

  bool loaded = false;
  std::array<uint8_t, kSize> data{};
  std::string sha1_text;
};

// Why `data` cannot be a BIOS image (every byte the same, as in an erased or
// zero-filled dump); empty when it may be one.
std::string bios_image_defect(const std::array<uint8_t, GbaBiosImage::kSize>& data);

}  // namespace gba
