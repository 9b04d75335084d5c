// Validation before play: the chosen cartridge is the catalog's target, every
// required asset of an enabled feature passes its identity check (asking the
// player when interactive), nothing blocks play; then the choices are saved
// and applied (option values, asset paths, cheats, plugin bindings).
#pragma once

#include <filesystem>
#include <string>

bool mod_catalog_validate(const std::filesystem::path& rom_path, bool interactive, std::string* error);
bool mod_catalog_validate_for_run(const std::filesystem::path& rom_path, std::string* error);

extern "C" int gba_mod_validate_catalog(const char* rom_path);
