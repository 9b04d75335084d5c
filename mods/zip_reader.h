// The ZIP reader of ".gbamod" packages: the central directory, entry names
// checked to stay inside the folder they are extracted to, and each entry's
// bytes (stored or deflated) checked against its CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kZipMaxArchive = size_t(256) << 20;
inline constexpr size_t kZipMaxExpanded = size_t(256) << 20;
inline constexpr size_t kZipMaxEntries = 4096;
inline constexpr size_t kZipMaxName = 512;

struct ZipEntry {
  std::string name;  // backslashes turned into slashes; a folder keeps its trailing slash
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
  bool is_directory = false;
};

bool zip_read_archive(const std::string& path, std::vector<uint8_t>& out, std::string& error);
bool zip_read_central_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries,
                                std::string& error);
// The entry's bytes, inflated when needed and checked against its CRC-32.
bool zip_extract_entry(const std::vector<uint8_t>& archive, const ZipEntry& entry, std::vector<uint8_t>& out,
                       std::string& error);
// A relative name of non-empty components, none "." or "..", no drive, at
// most 512 bytes (a folder's one trailing slash aside).
bool zip_entry_name_safe(const std::string& name);
