#include "selfheal/cache_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace selfheal {

namespace fs = std::filesystem;

bool path_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::string object_stem(uint32_t pc, uint32_t crc, bool thumb) {
  char stem[40];
  std::snprintf(stem, sizeof stem, "%08X_%08X_%c", pc, crc, thumb ? 't' : 'a');
  return stem;
}

bool object_stem_parts(const char* name, size_t length, uint32_t& pc, uint32_t& crc, bool& thumb) {
  // Eight upper-case hex digits.
  const auto hex = [](const char* text, uint32_t& value) {
    value = 0;
    for (int i = 0; i < 8; ++i) {
      const char c = text[i];
      if (c >= '0' && c <= '9')
        value = value << 4 | uint32_t(c - '0');
      else if (c >= 'A' && c <= 'F')
        value = value << 4 | uint32_t(c - 'A' + 10);
      else
        return false;
    }
    return true;
  };
  if (length < 19 || name[8] != '_' || name[17] != '_' || (name[18] != 'a' && name[18] != 't') || !hex(name, pc) ||
      !hex(name + 9, crc))
    return false;
  thumb = name[18] == 't';
  return true;
}

// A name no other compile uses, in this process or another.
std::string unique_suffix() {
  static std::atomic<uint64_t> counter{0};
  return "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
}

// Writes a new private file (never one that exists or a link).
bool write_new_file(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += size_t(n);
  }
  return ::close(fd) == 0;
}

// The guest bytes of `ranges` in the image, in order (bytes outside the image
// are left out).
std::vector<uint8_t> function_bytes(const uint8_t* image, uint64_t size, uint32_t base,
                                    const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
  std::vector<uint8_t> bytes;
  for (const auto& [start, end] : ranges) {
    if (end <= start || start < base) continue;
    const uint64_t from = start - base;
    const uint64_t to = std::min<uint64_t>(uint64_t(end) - base, size);
    if (from >= to) continue;
    bytes.insert(bytes.end(), image + from, image + to);
  }
  return bytes;
}

// Flushes a folder's entries (a rename into it) to disk.
void sync_folder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace selfheal
