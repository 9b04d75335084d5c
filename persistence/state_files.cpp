#include "persistence/state_files.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "machine/hash.h"

namespace {
constexpr uintmax_t kMaxDigestedSave = 16u * 1024u * 1024u;
}

std::string file_sha1_or_missing(const std::string& path) {
  if (path.empty()) return "disabled";
  std::error_code ec;
  bool present = std::filesystem::exists(path, ec);
  if (ec) return {};
  if (!present) return "missing";
  uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxDigestedSave) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (got != bytes.size()) return {};
  return sha1_hex(sha1_digest(bytes.data(), bytes.size()));
}
