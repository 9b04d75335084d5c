// Helpers shared by the fuzz targets: the readers that take a path get the
// input through a file of this process's own in the scratch folder.
#pragma once

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// A folder of this process's own under $TMPDIR (else /tmp), made once.
inline const std::string& scratch_folder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmorant-fuzz-" + std::to_string(::getpid());
    std::string command = "mkdir -p '" + base + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    return base;
  }();
  return folder;
}

// Writes the bytes as the file `name` in the scratch folder; returns its path.
inline std::string scratch_file(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = scratch_folder() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

inline std::string text_of(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz
