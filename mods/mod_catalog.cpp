#include "mods/mod_catalog.h"

#include "mods/toml_subset.h"

ModCatalog& mod_catalog() {
  static ModCatalog catalog;
  return catalog;
}

bool mod_id_valid(const std::string& id) {
  const size_t n = id.size();
  if (n == 0 || n > 96 || id.front() == '.' || id.back() == '.') return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
  return true;
}

bool mod_sha1_text_valid(const std::string& text) {
  if (text.size() != 40) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool mod_parse_decimal(const std::string& text, int64_t& out) { return toml_parse_integer(toml_trim(text), out); }

const ModManifest* mod_catalog_selected_manifest(ModCatalog& catalog, const std::string& package_id) {
  auto pkg = catalog.packages.find(package_id);
  if (pkg == catalog.packages.end() || pkg->second.empty()) return nullptr;
  auto state = catalog.package_states.find(package_id);
  if (state != catalog.package_states.end() && !state->second.version.empty()) {
    auto chosen = pkg->second.find(state->second.version);
    if (chosen != pkg->second.end()) return &chosen->second;
  }
  return &pkg->second.rbegin()->second;
}

std::vector<const ModManifest*> mod_catalog_selected_manifests(ModCatalog& catalog) {
  std::vector<const ModManifest*> out;
  for (const auto& [id, versions] : catalog.packages)
    if (const ModManifest* m = mod_catalog_selected_manifest(catalog, id)) out.push_back(m);
  return out;
}

const ModFeature* mod_manifest_find_feature(const ModManifest& manifest, const std::string& feature_id) {
  for (const ModFeature& f : manifest.features)
    if (f.id == feature_id) return &f;
  return nullptr;
}

bool mod_manifest_targets_catalog(const ModManifest& manifest, const ModCatalog& catalog) {
  for (const ModTarget& t : manifest.targets)
    if (t.game_id == catalog.game_id && t.rom_sha1 == catalog.rom_sha1) return true;
  return false;
}

ModPackageState& mod_catalog_package_state(ModCatalog& catalog, const ModManifest& manifest) {
  ModPackageState& state = catalog.package_states[manifest.id];
  if (state.version.empty()) state.version = manifest.version;
  return state;
}

bool mod_catalog_feature_enabled(ModCatalog& catalog, const ModManifest& manifest, const ModFeature& feature) {
  ModFeatureState& fs = mod_catalog_package_state(catalog, manifest).features[feature.id];
  return fs.enabled_set ? fs.enabled : feature.default_enabled;
}

const ModManifest* mod_catalog_diagnostics_manifest(ModCatalog& catalog) {
  const ModManifest* m = mod_catalog_selected_manifest(catalog, kGameplayDiagnosticsPackage);
  if (!m || !mod_manifest_targets_catalog(*m, catalog) || !mod_manifest_find_feature(*m, kRecordGameplayFeature))
    return nullptr;
  return m;
}

std::string mod_option_effective_value(ModCatalog& catalog, const ModManifest& manifest, const ModFeature& feature,
                                       const ModOption& option) {
  const ModFeatureState& fs = mod_catalog_package_state(catalog, manifest).features[feature.id];
  auto it = fs.values.find(option.id);
  return it != fs.values.end() ? it->second : option.default_value;
}

bool mod_option_check_value(const ModOption& option, const std::string& value, std::string* error) {
  auto fail = [&](const char* suffix) {
    if (error) *error = option.label + suffix;
    return false;
  };
  switch (option.type) {
    case ModOptionType::boolean:
      if (value == "true" || value == "false") return true;
      return fail(" must be true or false");
    case ModOptionType::choice:
      for (const ModOptionChoice& c : option.choices)
        if (c.value == value) return true;
      return fail(" has an unknown choice");
    case ModOptionType::integer: {
      int64_t v = 0;
      if (!mod_parse_decimal(value, v) || option.step <= 0 || v < option.min || v > option.max)
        return fail(" is outside its allowed range");
      // min <= v here, so the distance fits an unsigned 64-bit value even when
      // the range spans the whole signed range.
      const uint64_t distance = uint64_t(v) - uint64_t(option.min);
      if (distance % uint64_t(option.step) != 0) return fail(" is outside its allowed range");
      return true;
    }
  }
  return fail(" is outside its allowed range");
}
