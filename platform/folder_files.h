// Files a client names inside one folder: the name is resolved from the
// folder's descriptor, never through a symbolic link and never above the
// folder, so a link placed in the folder cannot lead a read or a write
// elsewhere. Writes go through a unique temporary, flushed and renamed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Writes `size` bytes as the new content of `name` (a relative path) inside
// `folder`. An existing entry that is not a regular file (a link, a folder)
// is refused; the old content stays on any failure.
bool write_file_in_folder(const std::string& folder, const std::string& name, const void* data, size_t size,
                          std::string& error);

// Reads the regular file `name` inside `folder`, at most `limit` bytes.
bool read_file_in_folder(const std::string& folder, const std::string& name, std::vector<uint8_t>& out,
                         std::string& error, size_t limit);

}  // namespace platform
