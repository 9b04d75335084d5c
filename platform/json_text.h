// JSON string escaping shared by every writer of JSON text: quote, backslash
// and every byte below 0x20 are escaped, everything else is copied.
#pragma once

#include <string>
#include <string_view>

namespace platform {

void json_append_escaped(std::string& out, std::string_view text);

}  // namespace platform
