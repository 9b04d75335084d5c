// Environment switches. Each switch is read once by its owner and cached there;
// these helpers only apply the common rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The raw value, or nullopt when the variable is unset.
std::optional<std::string> env_value(const char* name);

// On/off switch: on when set to a non-empty value that does not begin with '0'.
bool env_flag(const char* name);

// Numeric switch: decimal, or hexadecimal with a 0x prefix. Unset, unparsable
// or out-of-range values (outside [min_value, max_value]) give the fallback.
int64_t env_int(const char* name, int64_t fallback, int64_t min_value, int64_t max_value);
uint64_t env_u64(const char* name, uint64_t fallback, uint64_t min_value, uint64_t max_value);

// Parses the same numeric forms as env_int; false when the text is not a number.
bool parse_u64(const std::string& text, uint64_t& out);

}  // namespace platform
