// The player's mod choices ("state.toml") read, written back and read again.
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mods/mod_catalog.h"
#include "mods/mod_choices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::scratch_file("state.toml", data, size);
  ModCatalog catalog;
  catalog.state_dir = fuzz::scratch_folder();
  std::string error;
  if (mod_catalog_read_state(catalog, &error)) {
    // What the writer makes of the choices reads back as the same choices.
    const std::string text = mod_state_file_text(catalog);
    fuzz::scratch_file("state.toml", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ModCatalog again;
    again.state_dir = catalog.state_dir;
    if (!mod_catalog_read_state(again, &error) || mod_state_file_text(again) != text) std::abort();
  }
  (void)mod_saved_record_gameplay(catalog.state_dir);
  return 0;
}
