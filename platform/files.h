// File helpers: bounded whole-file reads of regular files, safe replacement of
// a file through a unique temporary beside it, and the folder of the running
// executable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Largest file read_file reads when the caller names no bound of its own: the
// largest cartridge image with room to spare.
inline constexpr size_t kDefaultReadLimit = size_t(256) << 20;

// Reads the whole file, which must be a regular file (not a folder, device,
// pipe or socket) of at most `limit` bytes. On failure `error` holds one line
// naming the path and the reason.
bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& error,
               size_t limit = kDefaultReadLimit);
bool read_file(const std::string& path, std::string& out, std::string& error, size_t limit = kDefaultReadLimit);

// Replaces `target` with `source` in one step (rename over an existing file).
bool replace_file(const std::string& source, const std::string& target, std::string& error);

// Writes the bytes as the new content of `target`, which must be a regular
// file or not exist yet. A symlinked target is followed to the file it names,
// which is replaced and stays linked. The bytes go to a fresh, uniquely named
// temporary in the folder of that file (created exclusively, never through a
// symlink), which takes the old file's mode, is flushed to disk together with
// its folder and renamed over the file. A folder, device node or other
// non-regular target, a target without write permission in its mode bits and
// one with further hard links are refused with a message; the old content is
// never lost on a failure.
bool write_file_atomic(const std::string& target, const void* data, size_t size, std::string& error);

// Opens a file written as it goes (a trace), emptied first: a regular file or
// a new one, through links the user made. A folder, device or pipe is refused
// (null, with the reason in `error`) instead of written into.
std::FILE* open_output_stream(const std::string& path, std::string& error);

bool file_exists(const std::string& path);

// True when both paths exist and name the same file (through links too).
bool same_file(const std::string& a, const std::string& b);

// Absolute folder of the running executable, without a trailing slash; empty
// when it cannot be found.
std::string executable_dir();

int process_id();

}  // namespace platform
