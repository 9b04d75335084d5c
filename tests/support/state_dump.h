// The sections of a state dump written by the game program's --dump-state,
// by tag, for tests that look at the machine a run ended on.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "persistence/snapshot.h"
#include "tests/support/picture.h"

namespace testsupport {

// Empty when the file cannot be read.
inline std::map<std::string, std::vector<uint8_t>> state_dump_sections(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::map<std::string, std::vector<uint8_t>> sections;
  if (!read_binary(path, bytes) || bytes.size() < kSnapshotHeadBytes) return sections;
  size_t at = kSnapshotHeadBytes;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (size > bytes.size() - at - 8) break;
    sections[std::string(bytes.begin() + long(at), bytes.begin() + long(at) + 4)] =
        std::vector<uint8_t>(bytes.begin() + long(at) + 8, bytes.begin() + long(at + 8 + size));
    at += 8 + size;
  }
  return sections;
}

// The memory section begins with EWRAM (256 KiB), then IWRAM (32 KiB).
inline constexpr size_t kDumpEwramBytes = 256u * 1024u;
inline constexpr size_t kDumpIwramBytes = 32u * 1024u;

}  // namespace testsupport
