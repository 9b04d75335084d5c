#include "platform/env.h"

#include <cerrno>
#include <cstdlib>

namespace platform {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] != '\0' && v[0] != '0';
}

bool parse_u64(const std::string& text, uint64_t& out) {
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  if (start >= text.size() || text[start] == '-') return false;
  const char* begin = text.c_str() + start;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(begin, &end, 0);
  if (errno != 0 || end == begin) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  out = v;
  return true;
}

int64_t env_int(const char* name, int64_t fallback, int64_t min_value, int64_t max_value) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  std::string text(v);
  bool negative = false;
  size_t start = text.find_first_not_of(" \t");
  if (start != std::string::npos && text[start] == '-') {
    negative = true;
    text.erase(0, start + 1);
  }
  uint64_t magnitude = 0;
  if (!parse_u64(text, magnitude) || magnitude > (uint64_t(1) << 62)) return fallback;
  int64_t value = negative ? -int64_t(magnitude) : int64_t(magnitude);
  if (value < min_value || value > max_value) return fallback;
  return value;
}

uint64_t env_u64(const char* name, uint64_t fallback, uint64_t min_value, uint64_t max_value) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  uint64_t value = 0;
  if (!parse_u64(v, value) || value < min_value || value > max_value) return fallback;
  return value;
}

}  // namespace platform
