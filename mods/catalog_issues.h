// What blocks play: features built for another cartridge, trusted plugins the
// executable lacks or two features claim, required assets not chosen or not
// the right file. Also binds the plugins of the enabled features.
#pragma once

#include <string>
#include <vector>

#include "mods/mod_catalog.h"

// A required asset as the image loader is asked for it.
struct ModAssetLoadRequest {
  std::string name;
  std::string filter;  // zero-terminated texts ending with an empty one
  std::string title;
  uint64_t expected_size = 0;
  std::string expected_sha1;
};

struct ModImageResult {
  bool ok = false;
  std::string path;
  std::string error;
};

// The file services the catalog needs from the layers above: the cartridge
// reader that looks into archives, the image loader with its identity check,
// the same loader asking the player with an open-file dialog, and the
// replay-capture setting of a config.ini (true when the key is present).
struct ModFileServices {
  bool (*read_rom)(const std::string& path, const std::string& expected_sha1, std::vector<uint8_t>& out,
                   std::string& message) = nullptr;
  ModImageResult (*load_image)(const std::string& path, const ModAssetLoadRequest& request) = nullptr;
  ModImageResult (*resolve_with_dialog)(const std::string& path, const ModAssetLoadRequest& request,
                                        const std::string& program_path) = nullptr;
  bool (*replay_capture)(const std::string& config_ini, bool& on) = nullptr;
};

// Installed by the run driver at start-up. Without services a cartridge or an
// asset cannot be checked and fails with a message saying so.
void mod_set_file_services(const ModFileServices& services);
const ModFileServices& mod_file_services();

ModAssetLoadRequest mod_asset_load_request(const ModAsset& asset);
ModImageResult mod_load_asset(const std::string& path, const ModAssetLoadRequest& request);

ModResolution mod_catalog_collect_issues(ModCatalog& catalog);
void mod_catalog_collect_asset_issues(ModCatalog& catalog, const ModManifest& manifest, ModResolution& resolution);
void mod_catalog_refresh_issues();
