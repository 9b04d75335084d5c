#include "mods/mod_catalog.h"

bool mod_catalog_load(const std::string&, const char*, const std::string&, std::string&, const std::string&) {
  return true;
}

bool mod_catalog_validate_for_run(const std::string&, std::string&) { return true; }

int32_t gba_mod_internal_resolution() { return 0; }
uint64_t gba_mod_cheat_count() { return 0; }
int gba_mod_record_gameplay() { return -1; }
