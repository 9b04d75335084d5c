#include "machine/bios_image.h"

#include <cstdio>
#include <cstring>

#include "machine/hash.h"

namespace gba {

namespace {

void set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string size_mismatch(const std::string& size_text) {
  return "BIOS size mismatch: expected 16384 bytes, got " + size_text;
}

}  // namespace

void GbaBiosImage::clear() {
  loaded = false;
  data.fill(0);
  sha1_text.clear();
}

bool GbaBiosImage::load(const void* bytes, uint64_t size, const std::string& expected,
                        std::string* error) {
  loaded = false;
  sha1_text.clear();
  if (size != kSize) {
    set_error(error, size_mismatch(std::to_string(size)));
    return false;
  }
  if (!bytes) {
    set_error(error, "null BIOS image");
    return false;
  }
  std::memcpy(data.data(), bytes, kSize);
  return verify(expected, error);
}

bool GbaBiosImage::load_file(const std::string& path, const std::string& expected,
                             std::string* error) {
  loaded = false;
  sha1_text.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    set_error(error, "open failed: " + path);
    return false;
  }
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  if (size != long(kSize)) {
    std::fclose(file);
    set_error(error, size_mismatch(size < 0 ? "<seek failed>" : std::to_string(size)));
    return false;
  }
  const size_t got = std::fread(data.data(), 1, kSize, file);
  std::fclose(file);
  if (got != kSize) {
    set_error(error, "short read from BIOS file: " + path);
    return false;
  }
  return verify(expected, error);
}

bool GbaBiosImage::verify(const std::string& expected, std::string* error) {
  sha1_text = sha1_hex(sha1_digest(data.data(), kSize));
  if (expected.empty() || expected == sha1_text) {
    loaded = true;
    return true;
  }
  set_error(error, "BIOS SHA-1 mismatch: got " + sha1_text + " expected " + expected);
  return false;
}

uint8_t GbaBiosImage::read_u8(uint32_t offset) const {
  return loaded && offset < kSize ? data[offset] : 0;
}

uint16_t GbaBiosImage::read_u16(uint32_t offset) const {
  if (!loaded || offset > kSize - 2) return 0;
  return uint16_t(data[offset] | (data[offset + 1] << 8));
}

uint32_t GbaBiosImage::read_u32(uint32_t offset) const {
  if (!loaded || offset > kSize - 4) return 0;
  return uint32_t(data[offset]) | (uint32_t(data[offset + 1]) << 8) |
         (uint32_t(data[offset + 2]) << 16) | (uint32_t(data[offset + 3]) << 24);
}

std::string bios_image_defect(const std::array<uint8_t, GbaBiosImage::kSize>& data) {
  for (uint8_t b : data)
    if (b != data[0]) return {};
  char text[64];
  std::snprintf(text, sizeof text, "every one of its %zu bytes is 0x%02X", data.size(), data[0]);
  return text;
}

}  // namespace gba
