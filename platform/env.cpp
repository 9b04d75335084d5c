#include "platform/env.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace platform {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool switch_on(const std::optional<std::string>& text) { return text && !text->empty() && (*text)[0] != '0'; }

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

int64_t switch_int(const std::optional<std::string>& value, int64_t fallback, int64_t min_value, int64_t max_value) {
  if (!value || value->empty()) return fallback;
  std::string text(value->c_str());
  bool negative = false;
  size_t start = text.find_first_not_of(" \t");
  if (start != std::string::npos && text[start] == '-') {
    negative = true;
    text.erase(0, start + 1);
  }
  uint64_t magnitude = 0;
  if (!parse_u64(text, magnitude) || magnitude > (uint64_t(1) << 62)) return fallback;
  int64_t result = negative ? -int64_t(magnitude) : int64_t(magnitude);
  if (result < min_value || result > max_value) return fallback;
  return result;
}

uint64_t switch_u64(const std::optional<std::string>& text, uint64_t fallback, uint64_t min_value, uint64_t max_value) {
  if (!text || text->empty()) return fallback;
  uint64_t value = 0;
  if (!parse_u64(text->c_str(), value) || value < min_value || value > max_value) return fallback;
  return value;
}

bool env_flag(const char* name) { return switch_on(env_value(name)); }

bool parse_int(const std::string& text, int32_t& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(begin, &end, 0);
  if (end == begin || *end != '\0') return false;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  out = int32_t(value);
  return true;
}

}  // namespace platform
