// A small JSON reader: a value tree, three member lookups, and the writer of
// {"ok":false,"error":...} replies. The reader keeps only its first error, as
// "<message> at offset <n>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

enum class JsonKind : int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool boolean = false;
  double number = 0.0;
  std::string string;
  std::vector<JsonValue> elements;
  // Keys in byte-wise order, each once.
  std::map<std::string, JsonValue> members;
};

struct JsonReader {
  std::string_view text;  // not owned; any bytes
  size_t position = 0;
  std::string error;
};

// Parses one value at the reader's position (leading whitespace skipped,
// trailing whitespace left). Callers start with depth 0; more than 64 levels
// below it are refused.
bool json_parse_value(JsonReader& reader, JsonValue& out, int depth);

const JsonValue* json_find_member(const JsonValue& value, std::string_view key);
std::string json_get_string(const JsonValue& value, std::string_view key, std::string_view fallback);
// A Number member truncated toward zero; a String member read with automatic
// base (0x hex, leading 0 octal, else decimal; saturating) when at least one
// character is used; else the fallback.
int64_t json_get_integer(const JsonValue& value, std::string_view key, int64_t fallback);

// The text as a JSON string, quotes included: quote, backslash and every byte
// below 0x20 escaped; other bytes copied.
void json_append_string(std::string& out, std::string_view text);
// {"ok":false,"error":"<message>"} with no line end.
std::string json_error_reply(std::string_view message);

void json_value_destroy(JsonValue& value);
