// File helpers: whole-file reads, atomic replacement through a temporary name,
// and the folder of the running executable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& error);

// Replaces `target` with `source` in one step (rename over an existing file).
bool replace_file(const std::string& source, const std::string& target, std::string& error);

// Writes the bytes to target + ".tmp", flushes it and renames it over target.
bool write_file_atomic(const std::string& target, const void* data, size_t size, std::string& error);

bool file_exists(const std::string& path);

// Absolute folder of the running executable, without a trailing slash; empty
// when it cannot be found.
std::string executable_dir();

int process_id();

}  // namespace platform
