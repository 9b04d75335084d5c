// The mod catalog: the one process-wide record of the installed packages for
// the cartridge being run, the player's choices, what blocks play, and what
// the last validation applied (option values, asset paths, plugins, cheats).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mods/cheats.h"

struct ModTarget {
  std::string game_id;
  std::string rom_sha1;
};

struct ModFeature {
  std::string id;
  std::string name;
  std::string description;
  std::string group = "General";
  bool default_enabled = false;
  std::vector<std::string> plugins;
};

enum class ModOptionType : int { boolean = 0, choice = 1, integer = 2 };

struct ModOptionChoice {
  std::string value;
  std::string label;
};

struct ModOption {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group;
  ModOptionType type = ModOptionType::boolean;
  std::string default_value = "false";
  int64_t min = 0;
  int64_t max = 1;
  int64_t step = 1;
  std::vector<ModOptionChoice> choices;
};

struct ModAsset {
  std::string feature;
  std::string id;
  std::string name;
  std::string sha1;
  int64_t size = 0;
  std::vector<std::string> extensions;
  std::string purpose;
};

struct ModCheat {
  std::string feature;
  std::string format;
  std::vector<std::string> codes;
  CheatProgram program;
};

struct ModManifest {
  int32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::string description;
  std::string license;
  std::filesystem::path path;
  std::vector<ModTarget> targets;
  std::vector<ModFeature> features;
  std::vector<ModOption> options;
  std::vector<ModAsset> assets;
  std::vector<ModCheat> cheats;
};

struct ModFeatureState {
  bool enabled = false;
  bool enabled_set = false;  // the player chose; otherwise default_enabled applies
  std::map<std::string, std::string> values;
};

struct ModPackageState {
  std::string version;
  std::map<std::string, ModFeatureState> features;
  std::map<std::string, std::string> assets;
};

struct ModIssue {
  std::string package_id;
  std::string feature_id;
  std::string other_package_id;
  std::string other_feature_id;
  std::string key;
  std::string message;
};

using ModPluginCallback = int (*)();

struct ModPluginBinding {
  std::string plugin_id;
  std::string package_id;
  std::string feature_id;
  ModPluginCallback activate = nullptr;
};

struct ModResolution {
  bool ok = true;
  std::vector<ModIssue> issues;
  std::vector<ModPluginBinding> plugins;
};

struct ModActiveCheat {
  std::string package_id;
  std::string feature_id;
  CheatProgram program;
};

struct ModCatalog {
  std::filesystem::path mods_root;
  std::filesystem::path state_dir;
  std::string game_id;
  std::string rom_sha1;
  std::map<std::string, std::map<std::string, ModManifest>> packages;
  std::map<std::string, ModPackageState> package_states;
  ModResolution validation;
  ModResolution applied;
  std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> option_values;
  std::map<std::string, std::map<std::string, std::string>> asset_paths;
  std::vector<ModActiveCheat> active_cheats;
  std::string last_error;
  bool loaded = false;
  bool adaptive_view = false;
  int32_t record_gameplay = -1;
  int32_t internal_resolution = 0;
  int32_t view_width = 0;
};

inline constexpr const char* kGameplayDiagnosticsPackage = "velmorant.feature.gameplay-diagnostics";
inline constexpr const char* kRecordGameplayFeature = "record-gameplay";

// The process-wide catalog, built on first use.
ModCatalog& mod_catalog();

// 1 to 96 of a-z, 0-9, '-', '.', '_'; neither first nor last a '.'.
bool mod_id_valid(const std::string& id);
// Exactly 40 characters of 0-9 and a-f.
bool mod_sha1_text_valid(const std::string& text);
// Decimal with optional sign and surrounding white space, in int64 range.
bool mod_parse_decimal(const std::string& text, int64_t& out);

const ModManifest* mod_catalog_selected_manifest(ModCatalog& catalog, const std::string& package_id);
std::vector<const ModManifest*> mod_catalog_selected_manifests(ModCatalog& catalog);
const ModFeature* mod_manifest_find_feature(const ModManifest& manifest, const std::string& feature_id);
bool mod_manifest_targets_catalog(const ModManifest& manifest, const ModCatalog& catalog);
// Created empty when absent; an empty version takes the manifest's.
ModPackageState& mod_catalog_package_state(ModCatalog& catalog, const ModManifest& manifest);
// Creates the package and feature state entries when absent.
bool mod_catalog_feature_enabled(ModCatalog& catalog, const ModManifest& manifest, const ModFeature& feature);
const ModManifest* mod_catalog_diagnostics_manifest(ModCatalog& catalog);
// The stored value of the option, else its default.
std::string mod_option_effective_value(ModCatalog& catalog, const ModManifest& manifest, const ModFeature& feature,
                                       const ModOption& option);

bool mod_option_check_value(const ModOption& option, const std::string& value, std::string* error);
