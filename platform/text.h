// Text taken from files, the environment or a cartridge, made safe to echo in
// a one-line message: cut to a bounded length, with control bytes, quotes,
// backslashes and bytes outside ASCII written as escapes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr size_t kEchoLimit = 80;

// At most `limit` bytes of `text`, escaped ("\n", "\t", "\"", "\\", "\xNN");
// a longer text ends in "... (N bytes)".
std::string printable_excerpt(std::string_view text, size_t limit = kEchoLimit);

}  // namespace platform
