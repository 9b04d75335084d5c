// Case folding of 'A'..'Z' only, for file names, extensions and digests: no
// locale, no other letters.
#pragma once

#include <string>

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string s) {
  for (char& c : s) c = ascii_lower(c);
  return s;
}

inline bool ascii_iequals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// An empty text contains nothing; an empty part is in every other text.
inline bool ascii_icontains(const std::string& text, const std::string& part) {
  if (text.empty()) return false;
  return ascii_lower(text).find(ascii_lower(part)) != std::string::npos;
}
