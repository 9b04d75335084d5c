#include "mods/plugin_host.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "audio/overlay_audio.h"

namespace {

struct BoundPlugin {
  std::string id;
  GbaModPluginCallback activate;
};

struct PluginHost {
  std::map<std::string, GbaModPluginCallback> registry;  // ordered by id
  std::vector<GbaModPluginCallback> init_list;
  bool catalog_loaded = false;
  std::vector<BoundPlugin> bound;
  std::vector<GbaModOptionValue> options;
  uint32_t view_width = 0;
  bool adaptive_view = false;
};

// Built on first use: static initialisers of other units register plugins
// before this unit's own statics are guaranteed to exist.
PluginHost& host() {
  static PluginHost instance;
  return instance;
}

// Drops the overlay sound hold also when a plugin throws.
struct OverlayHold {
  OverlayHold() { overlay_audio_acquire(); }
  ~OverlayHold() { overlay_audio_release(); }
  OverlayHold(const OverlayHold&) = delete;
  OverlayHold& operator=(const OverlayHold&) = delete;
};

}  // namespace

bool gba_mod_plugin_id_valid(const char* id) {
  if (!id) return false;
  const size_t n = std::strlen(id);
  if (n == 0 || n > 96 || id[0] == '.' || id[n - 1] == '.') return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = id[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
  }
  return true;
}

bool gba_mod_register_plugin(const char* id, GbaModPluginCallback activate) {
  if (!activate || !gba_mod_plugin_id_valid(id)) return false;
  auto [it, inserted] = host().registry.emplace(id, activate);
  return inserted || it->second == activate;
}

bool gba_mod_register_plugin_init(GbaModPluginCallback init) {
  if (!init) return false;
  auto& list = host().init_list;
  if (std::find(list.begin(), list.end(), init) == list.end()) list.push_back(init);
  return true;
}

GbaModPluginCallback gba_mod_find_plugin(const char* id) {
  if (!id) return nullptr;
  auto it = host().registry.find(id);
  return it == host().registry.end() ? nullptr : it->second;
}

bool gba_mod_bind_plugins(const std::vector<std::string>& plugin_ids, std::vector<GbaModOptionValue> options) {
  PluginHost& h = host();
  h.catalog_loaded = true;
  h.bound.clear();
  bool all_known = true;
  for (const std::string& id : plugin_ids) {
    GbaModPluginCallback activate = gba_mod_find_plugin(id.c_str());
    if (!activate) {
      all_known = false;
      continue;
    }
    const bool seen = std::any_of(h.bound.begin(), h.bound.end(), [&](const BoundPlugin& b) { return b.id == id; });
    if (!seen) h.bound.push_back({id, activate});
  }
  std::sort(h.bound.begin(), h.bound.end(), [](const BoundPlugin& a, const BoundPlugin& b) { return a.id < b.id; });
  h.options = std::move(options);
  return all_known;
}

void gba_mod_unbind_plugins() {
  PluginHost& h = host();
  h.catalog_loaded = false;
  h.bound.clear();
  h.options.clear();
}

void gba_mod_activate_plugins() {
  PluginHost& h = host();
  if (!h.catalog_loaded) return;
  // A plugin that is no longer bound must leave nothing behind.
  h.view_width = 0;
  h.adaptive_view = false;
  overlay_audio_reset();
  for (GbaModPluginCallback init : h.init_list)
    if (init) init();
  for (const BoundPlugin& plugin : h.bound) {
    OverlayHold hold;
    plugin.activate();
  }
}

bool gba_mod_set_view_width(uint32_t width) {
  if (width != 0 && (width < 240 || width > 65535)) return false;
  host().view_width = width;
  return true;
}

uint32_t gba_mod_view_width() { return host().view_width; }

int gba_mod_set_adaptive_view(int flag) {
  host().adaptive_view = flag != 0;
  return 1;
}

int gba_mod_adaptive_view() { return host().adaptive_view ? 1 : 0; }

const char* gba_mod_option_value(const char* package_id, const char* feature_id, const char* option_id) {
  if (!package_id || !feature_id || !option_id) return nullptr;
  for (const GbaModOptionValue& o : host().options)
    if (o.package_id == package_id && o.feature_id == feature_id && o.option_id == option_id) return o.value.c_str();
  return nullptr;
}
