// The JSON reader of the debug protocol: any bytes parse or fail cleanly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "diagnostics/json_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JsonReader reader;
  reader.text = std::string_view(reinterpret_cast<const char*>(data), size);
  JsonValue value;
  json_parse_value(reader, value, 0);
  json_value_destroy(value);
  return 0;
}
