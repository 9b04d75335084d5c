// The plugin host: trusted plugins built into the executable (an id and an
// activate callback each), the init callbacks that undo what plugins changed,
// the activation pass at game start, and the setting words and option values
// through which plugins and the run driver talk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Plugin callbacks take nothing; their result is ignored by the host.
using GbaModPluginCallback = int (*)();

// Id rule: 1 to 96 characters from a-z, 0-9, '-', '.', '_'; neither the first
// nor the last a '.'.
bool gba_mod_plugin_id_valid(const char* id);

// Registers a trusted plugin. Registering an id again with the same callback
// succeeds; with another callback it fails and the first one stays.
bool gba_mod_register_plugin(const char* id, GbaModPluginCallback activate);
// Appends a callback run at every activation pass before the plugins' activate
// callbacks; one already listed is not added twice; null fails.
bool gba_mod_register_plugin_init(GbaModPluginCallback init);
// The activate callback registered for `id`, or null.
GbaModPluginCallback gba_mod_find_plugin(const char* id);

// One option value of an applied feature.
struct GbaModOptionValue {
  std::string package_id;
  std::string feature_id;
  std::string option_id;
  std::string value;
};

// What the loaded catalog hands the host: the plugin ids its enabled features
// claim and their option values. Setting it marks a catalog as loaded; ids
// the executable does not provide are left unbound and reported by a false
// result.
bool gba_mod_bind_plugins(const std::vector<std::string>& plugin_ids, std::vector<GbaModOptionValue> options);
// Forgets the bound plugins and option values (no catalog loaded).
void gba_mod_unbind_plugins();

// Activation pass: nothing without a loaded catalog. Otherwise resets the
// setting words and the overlay sound mixer, runs every init callback in
// registration order, then each bound plugin's activate callback (in byte
// order of the id) inside an overlay sound hold.
void gba_mod_activate_plugins();

// Setting words.
bool gba_mod_set_view_width(uint32_t width);  // 0 or 240..65535
uint32_t gba_mod_view_width();
int gba_mod_set_adaptive_view(int flag);  // always 1
int gba_mod_adaptive_view();

// The value of an applied feature's option, or null (also for any null
// argument). Valid until the next bind or unbind.
const char* gba_mod_option_value(const char* package_id, const char* feature_id, const char* option_id);
