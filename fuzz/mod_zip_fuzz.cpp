// Mod package ZIPs: the central directory, each entry's name check and its
// extraction through inflate; and raw inflate of the same bytes.
#include <string>
#include <vector>

#include "mods/inflate.h"
#include "mods/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> archive(data, data + size);
  std::vector<ZipEntry> entries;
  std::string error;
  if (zip_read_central_directory(archive, entries, error)) {
    for (const ZipEntry& entry : entries) {
      (void)zip_entry_name_safe(entry.name);
      std::vector<uint8_t> out;
      zip_extract_entry(archive, entry, out, error);
    }
  }
  std::vector<uint8_t> out;
  inflate_raw(data, size, 1 << 20, out);
  return 0;
}
