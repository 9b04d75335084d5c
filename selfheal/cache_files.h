// The file steps a compile into the overlay cache is made of, shared by a
// function's own compile and a batched one: private new files under names
// no other compile uses, the guest bytes an object is built from, and the
// flush of a folder's renames.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace selfheal {

// Whether anything (a link too) is at `path`.
bool path_exists(const std::string& path);

// ".<pid>.<counter>": a name no other compile uses, in this process or
// another.
std::string unique_suffix();

// The cache's name for a function's files without their suffix:
// "%08X_%08X_%c" (pc, key CRC, 'a' or 't').
std::string object_stem(uint32_t pc, uint32_t crc, bool thumb);
// The parts of a name that opens with such a stem (upper-case hex, as
// written); false where it does not.
bool object_stem_parts(const char* name, size_t length, uint32_t& pc, uint32_t& crc, bool& thumb);

// Writes `text` into a new file at `path`, readable by this user alone;
// false when the name is taken (a link too) or the write fails.
bool write_new_file(const std::string& path, const std::string& text);

// The guest bytes of `ranges` in the image, in order (bytes outside the
// image are left out).
std::vector<uint8_t> function_bytes(const uint8_t* image, uint64_t size, uint32_t base,
                                    const std::vector<std::pair<uint32_t, uint32_t>>& ranges);

// Flushes a folder's entries (a rename into it) to disk.
void sync_folder(const std::string& dir);

}  // namespace selfheal
