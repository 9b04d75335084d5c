#include "mods/toml_subset.h"

namespace {
constexpr const char* kSpace = " \t\n\v\f\r";
}

std::string toml_trim(const std::string& text) {
  const size_t b = text.find_first_not_of(kSpace);
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(kSpace) - b + 1);
}

std::string toml_clean_line(const std::string& raw) {
  bool in_string = false;
  size_t cut = raw.size();
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (in_string && c == '\\') {
      ++i;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (c == '#' && !in_string) {
      cut = i;
      break;
    }
  }
  return toml_trim(raw.substr(0, cut));
}

bool toml_parse_string(const std::string& text, std::string& out) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  std::string value;
  const size_t end = text.size() - 1;
  for (size_t i = 1; i < end; ++i) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 >= end) return false;
      switch (text[++i]) {
        case '"': c = '"'; break;
        case '\\': c = '\\'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        default: return false;
      }
    }
    value.push_back(c);
  }
  out = std::move(value);
  return true;
}

bool toml_parse_integer(const std::string& text, int64_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return false;
  int64_t value = 0;  // accumulated negative so INT64_MIN fits
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const int d = c - '0';
    if (value < (INT64_MIN + d) / 10) return false;
    value = value * 10 - d;
  }
  if (!negative) {
    if (value == INT64_MIN) return false;
    value = -value;
  }
  out = value;
  return true;
}

bool toml_parse_bool(const std::string& text, bool& out) {
  if (text == "true") return out = true, true;
  if (text == "false") return out = false, true;
  return false;
}

bool toml_parse_string_array(const std::string& text, std::vector<std::string>& out) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  const std::string inside = toml_trim(text.substr(1, text.size() - 2));
  std::vector<std::string> items;
  if (inside.empty()) {
    out.clear();
    return true;
  }
  bool in_string = false;
  size_t start = 0;
  auto take = [&](size_t end) {
    std::string element = toml_trim(inside.substr(start, end - start));
    std::string value;
    if (element.empty() || !toml_parse_string(element, value)) return false;
    items.push_back(std::move(value));
    return true;
  };
  for (size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    if (in_string && c == '\\') {
      ++i;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (c == ',' && !in_string) {
      if (!take(i)) return false;
      start = i + 1;
    }
  }
  if (!take(inside.size())) return false;  // also refuses a trailing comma
  out = std::move(items);
  return true;
}

std::string toml_quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

bool toml_split_key_line(const std::string& line, std::string& key, std::string& value) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = toml_trim(line.substr(0, eq));
  value = toml_trim(line.substr(eq + 1));
  return true;
}
