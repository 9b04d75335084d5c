// Fixed-size character buffers: every copy truncates and terminates.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace launcher_text {

inline void copy(char* out, size_t capacity, const char* text) {
  if (capacity == 0) return;
  size_t n = text ? strnlen(text, capacity - 1) : 0;
  memcpy(out, text ? text : "", n);
  out[n] = '\0';
}

template <size_t N>
inline void copy(char (&out)[N], const char* text) {
  copy(out, N, text);
}

template <size_t N>
inline void clear(char (&out)[N]) {
  out[0] = '\0';
}

template <size_t N, typename... Args>
inline void format(char (&out)[N], const char* pattern, Args... args) {
  // snprintf truncates and terminates; a negative result leaves an empty text.
  if (snprintf(out, N, pattern, args...) < 0) out[0] = '\0';
}

inline bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

}  // namespace launcher_text
