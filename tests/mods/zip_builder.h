// Builds ZIP archives byte by byte for the archive tests, so names, sizes,
// methods and checksums can be anything a hostile archive might carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modtest {

struct ZipMember {
  std::string name;
  std::vector<uint8_t> data;  // as stored in the archive
  uint16_t method = 0;
  uint32_t uncompressed_size = UINT32_MAX;  // UINT32_MAX: the data's size
  uint32_t crc = UINT32_MAX;                // UINT32_MAX: the data's CRC-32
  uint16_t flags = 0;
};

std::vector<uint8_t> build_zip(const std::vector<ZipMember>& members, const std::string& comment = "");
std::vector<uint8_t> bytes_of(const std::string& text);

}  // namespace modtest
