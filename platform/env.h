// Parsing rules of environment switches. The program reads its switches once,
// at start-up, into the record of platform/switches.h, which applies these
// rules to each switch's text; test harness switches read a variable with
// env_flag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The raw value, or nullopt when the variable is unset.
std::optional<std::string> env_value(const char* name);

// On/off switch: on when set to a non-empty value that does not begin with '0'.
bool switch_on(const std::optional<std::string>& text);

// Numeric switch: decimal, or hexadecimal with a 0x prefix. Unset, unparsable
// or out-of-range values (outside [min_value, max_value]) give the fallback.
int64_t switch_int(const std::optional<std::string>& text, int64_t fallback, int64_t min_value, int64_t max_value);
uint64_t switch_u64(const std::optional<std::string>& text, uint64_t fallback, uint64_t min_value, uint64_t max_value);

// The on/off rule applied to a variable of the process environment (for test
// harness switches; the program reads its own from platform/switches.h).
bool env_flag(const char* name);

// The one unsigned number parser of the switches and the run's options:
// decimal, 0x hexadecimal or leading-0 octal, the whole text (blanks around
// it allowed); false when the text is not such a number, negative, or too big.
bool parse_u64(const std::string& text, uint64_t& out);

// A signed number in the same bases, the whole text, no blanks; values past
// the int32_t range are clamped to it. False when the text is not a number.
bool parse_int(const std::string& text, int32_t& out);

}  // namespace platform
