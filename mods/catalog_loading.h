// Loading the process-wide catalog for one target: the installed package
// versions under mods/packages/<id>/<version>, the player's choices, the
// replay-recording default and the issues that block play.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_catalog.h"

// An empty state folder keeps "state.toml" in the mods folder itself. The
// replay-recording default is read from "config.ini" in `config_dir`, by
// default the state folder's parent.
bool mod_catalog_load(const std::filesystem::path& mods_root, const std::string& game_id, const std::string& rom_sha1,
                      std::string* error, const std::filesystem::path& state_dir,
                      const std::filesystem::path& config_dir = {});
// Rebuilds `packages` from the disk.
bool mod_catalog_scan_packages(ModCatalog& catalog, std::string* error);

extern "C" int gba_mod_load_catalog(const char* mods_root, const char* game_id, const char* rom_sha1);
