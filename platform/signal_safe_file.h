// File output that may run inside a signal handler: only async-signal-safe
// system calls, no allocation, every path built by the caller beforehand.
#pragma once

#include <cstddef>

namespace platform {

// Writes `size` bytes to `temp` (created or truncated, never through a
// symbolic link), flushes it and renames it over `target`. On failure the
// temporary is removed and false is returned.
bool write_file_from_signal(const char* temp, const char* target, const char* data, size_t size);

// Writes the texts one after the other to the error stream.
void print_error_from_signal(const char* const* texts, size_t count);

}  // namespace platform
