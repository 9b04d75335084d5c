// The mod catalog: packages of enhancements and cheats selected for this
// game. This build ships no catalog reader; loading succeeds with an empty
// catalog, so a run has no mods and no cheats, and the plugin host's
// activation pass (mods/plugin_host.h) finds no plugin enabled.
#pragma once

#include <cstdint>
#include <string>

// Loads the catalog for `game_id` from the program's "mods" folder and the
// base directory's; false leaves the reason in `error`.
bool mod_catalog_load(const std::string& program_mods_folder, const char* game_id,
                      const std::string& expected_rom_sha1, std::string& error,
                      const std::string& base_mods_folder);
// False when the selected mods cannot run with this cartridge.
bool mod_catalog_validate_for_run(const std::string& rom_path, std::string& error);

// What the loaded catalog asks of the run.
int32_t gba_mod_internal_resolution();
uint64_t gba_mod_cheat_count();
int gba_mod_record_gameplay();  // -1 none, else 0 or 1
