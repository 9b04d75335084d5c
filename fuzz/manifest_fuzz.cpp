// Mod manifests ("manifest.toml") from any bytes.
#include <string>

#include "fuzz/fuzz_support.h"
#include "mods/manifest_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::scratch_file("manifest.toml", data, size);
  ModManifest manifest;
  std::string error;
  mod_catalog_read_manifest(path, manifest, &error);
  return 0;
}
