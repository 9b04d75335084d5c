#include "formats/pad_bind_store.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/input_files.h"
#include "platform/log.h"

namespace {

const char* const kGbaActions[20] = {"up",    "down",  "left",   "right",  "a",         "b",         "l",
                                     "r",     "start", "select", "up_alt", "down_alt",  "left_alt",  "right_alt",
                                     "a_alt", "b_alt", "l_alt",  "r_alt",  "start_alt", "select_alt"};
const char* const kGbaDefaults[20] = {
    "dpup", "dpdown", "dpleft", "dpright", "a", "b", "leftshoulder", "rightshoulder", "start", "back", "", "", "", "",
    "",     "",       "",       "",        "",  ""};

const char* const kPsxActions[24] = {"up",      "down",     "left",  "right",   "triangle", "circle",
                                     "cross",   "square",   "l1",    "l2",      "r1",       "r2",
                                     "l3",      "r3",       "start", "select",  "ls_up",    "ls_down",
                                     "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",  "rs_right"};
const char* const kPsxDefaults[24] = {
    "dpup",         "dpdown",      "dpleft",        "dpright",      "y",         "b",          "a",       "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start",   "back",
    "lefty-",       "lefty+",      "leftx-",        "leftx+",       "righty-",   "righty+",    "rightx-", "rightx+"};
const char* const kPsxMarkers[] = {"ls_", "rs_", nullptr};
const char kPsxHeader[] =
    "; Corvane input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

const char* const kN64Actions[18] = {"a",         "b",          "z",        "start",      "dpad_up",    "dpad_down",
                                     "dpad_left", "dpad_right", "l",        "r",          "c_up",       "c_down",
                                     "c_left",    "c_right",    "stick_up", "stick_down", "stick_left", "stick_right"};
const char* const kN64Defaults[18] = {"a",       "b",       "lefttrigger+", "start",         "dpup",    "dpdown",
                                      "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                      "rightx-", "rightx+", "lefty-",       "lefty+",        "leftx-",  "leftx+"};
const char kN64Header[] =
    "; dravok input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xe2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

PadBindStore g_stores[ZEY_PAD_MAX_STORES];

int action_limit(const PadBindSpec* spec) { return std::min(spec->action_count, kPadBindActions); }

const char* spec_default(const PadBindSpec* spec, int action) {
  return spec->defaults && spec->defaults[action] ? spec->defaults[action] : "";
}

bool empty(const char* s) { return s == nullptr || s[0] == '\0'; }

int clamp_deadzone(int value) { return std::clamp(value, 0, 100); }

void copy_text(char* out, size_t size, const char* text) { input_copy(out, size, text ? text : ""); }

PadBindDevice* find_device(PadBindStore* store, const char* guid) {
  if (empty(guid)) return nullptr;
  for (PadBindDevice& d : store->devices)
    if (d.used && std::strcmp(d.guid, guid) == 0) return &d;
  return nullptr;
}

PadBindDevice* find_or_add_pad(PadBindStore* store, const char* guid) {
  if (PadBindDevice* d = find_device(store, guid)) return d;
  for (PadBindDevice& d : store->devices) {
    if (d.used) continue;
    d = PadBindDevice{};
    d.used = 1;
    d.deadzone = store->spec->default_deadzone;
    copy_text(d.guid, sizeof d.guid, guid);
    for (int a = 0; a < action_limit(store->spec); ++a)
      copy_text(d.mapping[a], sizeof d.mapping[a],
                store->mapping[a][0] ? store->mapping[a] : spec_default(store->spec, a));
    return &d;
  }
  return nullptr;
}

void parse_entry(const PadBindSpec* spec, char (*table)[48], const std::string& key, const std::string& value) {
  std::string name = input_lower(key.substr(0, 31));
  for (int a = 0; a < action_limit(spec); ++a) {
    if (name != spec->actions[a]) continue;
    std::string v = value.substr(0, value.find(','));
    v = input_lower(input_trim_right(input_trim_left(v, " \t"), " \t"));
    if (v == "none" || v == "disabled") v.clear();
    copy_text(table[a], 48, v.c_str());
    return;
  }
}

bool fix_duplicates(const PadBindSpec* spec, char (*table)[48]) {
  const int first = std::max(spec->check_first, 0);
  const int last = std::min(first + spec->check_count, action_limit(spec));
  bool changed = false;
  for (int i = first; i < last; ++i) {
    if (!table[i][0] || std::strcmp(table[i], spec_default(spec, i)) == 0) continue;
    for (int j = first; j < last; ++j) {
      const char* d = spec_default(spec, j);
      if (j != i && std::strcmp(table[i], d) == 0 && std::strcmp(table[j], d) == 0) {
        copy_text(table[i], 48, spec_default(spec, i));
        changed = true;
        break;
      }
    }
  }
  return changed;
}

// Reads the file; false when it is missing. `markers_seen` tells whether
// some line starts with one of the family's markers.
InputFileRead load(PadBindStore* store, bool& markers_seen) {
  const PadBindSpec* spec = store->spec;
  for (int a = 0; a < kPadBindActions; ++a)
    copy_text(store->mapping[a], 48, a < action_limit(spec) ? spec_default(spec, a) : "");
  for (PadBindDevice& d : store->devices) d = PadBindDevice{};
  markers_seen = false;
  std::string text;
  const InputFileRead read = input_file_read(store->path, text);
  if (read != InputFileRead::Read) return read;

  std::string section;
  std::string device_guid;
  for (const std::string& piece : input_file_pieces(text, 256)) {
    const std::string line = input_trim_left(input_trim_right(piece, "\r\n \t"), " \t");
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (spec->markers)
      for (const char* const* m = spec->markers; *m; ++m)
        if (line.compare(0, std::strlen(*m), *m) == 0) markers_seen = true;
    if (line[0] == '[') {
      section = input_lower(input_header_name(line).substr(0, 95));
      device_guid.clear();
      if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8) {
        device_guid = section.substr(8, 39);  // as the device keeps it
        find_or_add_pad(store, device_guid.c_str());
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = input_trim_right(line.substr(0, eq), " \t");
    const std::string value = input_trim_left(line.substr(eq + 1), " \t");
    if (section == "mapping") {
      parse_entry(spec, store->mapping, key, value);
    } else if (!device_guid.empty()) {
      PadBindDevice* d = find_device(store, device_guid.c_str());
      if (d == nullptr) continue;
      const std::string k = input_lower(key.substr(0, 31));
      if (k == "deadzone")
        d->deadzone = clamp_deadzone(std::atoi(value.c_str()));
      else if (k == "name_custom")
        d->name_custom = std::atoi(value.c_str()) != 0;
      else if (k == "name") {
        if (!d->name[0]) copy_text(d->name, sizeof d->name, value.c_str());
      } else
        parse_entry(spec, d->mapping, key, value);
    } else if (section == "gamepads") {
      const std::string guid = input_lower(key.substr(0, 39));
      if (PadBindDevice* d = find_or_add_pad(store, guid.c_str())) copy_text(d->name, sizeof d->name, value.c_str());
    }
  }
  return InputFileRead::Read;
}

bool own_section(const std::string& name) {
  return name == "mapping" || name.compare(0, 8, "mapping.") == 0 || name == "gamepads";
}

void append_entry(std::string& out, int width, const char* key, const char* value) {
  char line[160];
  std::snprintf(line, sizeof line, "%-*s = %s\n", width, key, value);
  out += line;
}

void save(PadBindStore* store) {
  const PadBindSpec* spec = store->spec;
  std::string existing;
  // A file that exists but cannot be read is never replaced.
  if (input_file_read(store->path, existing) == InputFileRead::Unreadable) return;
  std::vector<std::string> kept;
  bool dropping = false;
  size_t at = 0;
  while (at < existing.size()) {
    size_t end = existing.find('\n', at);
    if (end == std::string::npos) end = existing.size();
    std::string line = existing.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    const size_t b = line.find_first_not_of(" \t");
    if (b != std::string::npos && line[b] == '[') {
      std::string name = line.substr(b + 1, 95);
      name = input_lower(name.substr(0, name.find(']')));
      dropping = own_section(name);
    }
    if (!dropping) kept.push_back(std::move(line));
  }

  int width = spec->key_width;
  if (width == 0) {
    width = 11;
    for (int a = 0; a < action_limit(spec); ++a) width = std::max(width, int(std::strlen(spec->actions[a])));
  }
  std::string out;
  for (const std::string& line : kept) out += line + "\n";
  if (kept.empty() && !empty(spec->header)) out += spec->header;

  bool any_named = false;
  for (const PadBindDevice& d : store->devices) any_named |= d.used && d.name[0];
  if (any_named) {
    out += "[gamepads]\n";
    for (const PadBindDevice& d : store->devices)
      if (d.used && d.name[0]) out += std::string(d.guid) + " = " + d.name + "\n";
    out += "\n";
  }
  out += "[mapping]\n";
  for (int a = 0; a < action_limit(spec); ++a)
    append_entry(out, width, spec->actions[a], store->mapping[a][0] ? store->mapping[a] : "none");
  out += "\n";
  for (const PadBindDevice& d : store->devices) {
    if (!d.used) continue;
    out += "[mapping." + std::string(d.guid) + "]\n";
    append_entry(out, width, "deadzone", std::to_string(clamp_deadzone(d.deadzone)).c_str());
    append_entry(out, width, "name_custom", d.name_custom ? "1" : "0");
    for (int a = 0; a < action_limit(spec); ++a)
      append_entry(out, width, spec->actions[a], d.mapping[a][0] ? d.mapping[a] : "none");
    out += "\n";
  }
  input_file_write(store->path, out);
}

PadBindDevice* edit_target(const PadBindSpec* spec, const char* path, const char* guid, PadBindStore*& store) {
  if (empty(guid)) return nullptr;
  store = pad_binds_store(spec, path);
  return store ? find_or_add_pad(store, guid) : nullptr;
}

}  // namespace

const PadBindSpec kGbaPadSpec = {kGbaActions, kGbaDefaults, 20, 4, 20, 0, nullptr, nullptr, 0};
const PadBindSpec kGbaHostPadSpec = {kGbaActions, kGbaDefaults, 20, 4, 20, 0, nullptr, nullptr, 0};
const PadBindSpec kPsxPadSpec = {kPsxActions, kPsxDefaults, 24, 4, 10, 9, kPsxHeader, kPsxMarkers, 0};
const PadBindSpec kN64PadSpec = {kN64Actions, kN64Defaults, 18, 4, 15, 0, kN64Header, nullptr, 4};

PadBindStore* pad_binds_store(const PadBindSpec* spec, const char* path) {
  if (spec == nullptr) return nullptr;
  PadBindStore* store = nullptr;
  for (PadBindStore& s : g_stores)
    if (s.spec == spec) store = &s;
  if (store == nullptr) {
    for (PadBindStore& s : g_stores)
      if (s.spec == nullptr) {
        store = &s;
        break;
      }
    if (store == nullptr) {
      platform::pad_binds_log.err("no free store for spec %p \xe2\x80\x94 raise ZEY_PAD_MAX_STORES\n",
                                  static_cast<const void*>(spec));
      return nullptr;
    }
    *store = PadBindStore{};
    store->spec = spec;
  }
  if (store->loaded && path != nullptr && store->path[0] && std::strcmp(store->path, path) == 0) return store;
  copy_text(store->path, sizeof store->path, path ? path : "input.ini");
  bool markers_seen = false;
  const InputFileRead read = load(store, markers_seen);
  bool write = read == InputFileRead::Missing;
  write |= fix_duplicates(spec, store->mapping);
  for (PadBindDevice& d : store->devices)
    if (d.used) write |= fix_duplicates(spec, d.mapping);
  if (spec->markers && read == InputFileRead::Read && !markers_seen) write = true;
  if (write) save(store);
  store->loaded = 1;
  return store;
}

void pad_binds_reload(const PadBindSpec* spec, const char* path) {
  for (PadBindStore& s : g_stores)
    if (spec != nullptr && s.spec == spec) s.loaded = 0;
  pad_binds_store(spec, path ? path : "input.ini");
}

void pad_binds_binding_text(const PadBindSpec* spec, const char* path, const char* guid, int action, char* out,
                            int out_size) {
  if (out == nullptr || out_size < 1) return;
  PadBindStore* store = spec ? pad_binds_store(spec, path) : nullptr;
  if (store == nullptr || action < 0 || action >= action_limit(spec)) {
    copy_text(out, size_t(out_size), "(unbound)");
    return;
  }
  const char* text = "";
  if (const PadBindDevice* d = find_device(store, guid)) text = d->mapping[action];
  if (!text[0]) text = store->mapping[action];
  if (!text[0]) text = spec_default(spec, action);
  if (!text[0]) text = "(unbound)";
  copy_text(out, size_t(out_size), text);
}

int pad_binds_set_binding(const PadBindSpec* spec, const char* path, const char* guid, int action, int kind, int index,
                          int direction) {
  PadBindStore* store = nullptr;
  if (spec == nullptr || empty(guid)) return 0;
  store = pad_binds_store(spec, path);
  if (store == nullptr || action < 0 || action >= action_limit(spec)) return 0;
  PadBindDevice* d = find_or_add_pad(store, guid);
  if (d == nullptr) return 0;
  d->mapping[action][0] = '\0';
  if (kind == 1) {
    const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(index));
    copy_text(d->mapping[action], 48, name ? name : "");
  } else if (kind == 2) {
    const char* name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(index));
    char text[32];
    std::snprintf(text, sizeof text, "%s%c", name ? name : "axis", direction < 0 ? '-' : '+');
    copy_text(d->mapping[action], 48, text);
  }
  save(store);
  return 1;
}

int pad_binds_reset_pad(const PadBindSpec* spec, const char* path, const char* guid) {
  PadBindStore* store = nullptr;
  PadBindDevice* d = spec ? edit_target(spec, path, guid, store) : nullptr;
  if (d == nullptr) return 0;
  for (int a = 0; a < action_limit(spec); ++a) copy_text(d->mapping[a], 48, spec_default(spec, a));
  save(store);
  return 1;
}

int pad_binds_remember_pad(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                           int deadzone) {
  PadBindStore* store = nullptr;
  PadBindDevice* d = spec ? edit_target(spec, path, guid, store) : nullptr;
  if (d == nullptr) return 0;
  const bool usable = !empty(name) && std::strcmp(name, "Gamepad") != 0;
  if (usable && (!d->name_custom || !d->name[0])) copy_text(d->name, sizeof d->name, name);
  if (deadzone >= 0) d->deadzone = std::min(deadzone, 100);
  save(store);
  return 1;
}

int pad_binds_set_pad_info(const PadBindSpec* spec, const char* path, const char* guid, const char* name, int custom,
                           int deadzone) {
  PadBindStore* store = nullptr;
  PadBindDevice* d = spec ? edit_target(spec, path, guid, store) : nullptr;
  if (d == nullptr) return 0;
  if (!empty(name)) copy_text(d->name, sizeof d->name, name);
  d->name_custom = custom != 0;
  d->deadzone = clamp_deadzone(deadzone < 0 ? spec->default_deadzone : deadzone);
  save(store);
  return 1;
}

int pad_binds_rename_pad(const PadBindSpec* spec, const char* path, const char* guid, const char* name) {
  if (empty(name)) return 0;
  PadBindStore* store = nullptr;
  PadBindDevice* d = spec ? edit_target(spec, path, guid, store) : nullptr;
  if (d == nullptr) return 0;
  copy_text(d->name, sizeof d->name, name);
  d->name_custom = 1;
  save(store);
  return 1;
}

int pad_binds_forget_pad(const PadBindSpec* spec, const char* path, const char* guid) {
  if (spec == nullptr || empty(guid)) return 0;
  PadBindStore* store = pad_binds_store(spec, path);
  PadBindDevice* d = store ? find_device(store, guid) : nullptr;
  if (d == nullptr) return 0;
  *d = PadBindDevice{};
  save(store);
  return 1;
}

int pad_binds_pad_count(const PadBindSpec* spec, const char* path) {
  PadBindStore* store = pad_binds_store(spec, path);
  if (store == nullptr) return 0;
  int n = 0;
  for (const PadBindDevice& d : store->devices) n += d.used ? 1 : 0;
  return n;
}

int pad_binds_pad_at(const PadBindSpec* spec, const char* path, int n, char* guid_out, int guid_size, char* name_out,
                     int name_size) {
  PadBindStore* store = pad_binds_store(spec, path);
  if (store == nullptr || n < 0) return 0;
  for (const PadBindDevice& d : store->devices) {
    if (!d.used || n-- > 0) continue;
    if (guid_out && guid_size > 0) copy_text(guid_out, size_t(guid_size), d.guid);
    if (name_out && name_size > 0) {
      std::string name = "Controller";
      if (d.name[0] && std::strcmp(d.name, "Gamepad") != 0)
        name = d.name;
      else if (std::strlen(d.guid) >= 8)
        name = std::string("Controller \xe2\x80\xa6") + (d.guid + std::strlen(d.guid) - 8);
      copy_text(name_out, size_t(name_size), name.c_str());
    }
    return 1;
  }
  return 0;
}

void pad_binds_pad_name(const PadBindSpec* spec, const char* path, const char* guid, char* out, int out_size) {
  if (out == nullptr || out_size < 1) return;
  out[0] = '\0';
  PadBindStore* store = pad_binds_store(spec, path);
  if (const PadBindDevice* d = store ? find_device(store, guid) : nullptr) copy_text(out, size_t(out_size), d->name);
}

int pad_binds_name_is_custom(const PadBindSpec* spec, const char* path, const char* guid) {
  PadBindStore* store = pad_binds_store(spec, path);
  const PadBindDevice* d = store ? find_device(store, guid) : nullptr;
  return d && d->name_custom ? 1 : 0;
}

int pad_binds_deadzone(const PadBindSpec* spec, const char* path, const char* guid) {
  if (spec == nullptr) return 0;
  PadBindStore* store = pad_binds_store(spec, path);
  const PadBindDevice* d = store ? find_device(store, guid) : nullptr;
  return d ? clamp_deadzone(d->deadzone) : spec->default_deadzone;
}

void path_beside(const char* base, const char* name, char* out, size_t out_size) {
  if (out == nullptr || out_size == 0) return;
  if (empty(name)) {
    out[0] = '\0';
    return;
  }
  std::string folder;
  if (base != nullptr) {
    const char* slash = std::strrchr(base, '/');
    const char* back = std::strrchr(base, '\\');
    const char* sep = back > slash ? back : slash;
    if (sep) folder.assign(base, size_t(sep - base + 1));
  }
  copy_text(out, out_size, (folder + name).c_str());
}

void input_ini_path_beside(const char* base, char* out, size_t out_size) {
  path_beside(base, "input.ini", out, out_size);
}

#define PAD_BINDS_FAMILY_DEFINE(prefix, spec)                                                                     \
  void prefix##_pad_binds_reload(const char* path) { pad_binds_reload(&spec, path); }                             \
  void prefix##_pad_binds_binding_text(const char* path, const char* guid, int action, char* out, int out_size) { \
    pad_binds_binding_text(&spec, path, guid, action, out, out_size);                                             \
  }                                                                                                               \
  int prefix##_pad_binds_set_binding(const char* path, const char* guid, int action, int kind, int index,         \
                                     int direction) {                                                             \
    return pad_binds_set_binding(&spec, path, guid, action, kind, index, direction);                              \
  }                                                                                                               \
  int prefix##_pad_binds_reset_pad(const char* path, const char* guid) {                                          \
    return pad_binds_reset_pad(&spec, path, guid);                                                                \
  }                                                                                                               \
  int prefix##_pad_binds_remember_pad(const char* path, const char* guid, const char* name, int deadzone) {       \
    return pad_binds_remember_pad(&spec, path, guid, name, deadzone);                                             \
  }                                                                                                               \
  int prefix##_pad_binds_set_pad_info(const char* path, const char* guid, const char* name, int custom,           \
                                      int deadzone) {                                                             \
    return pad_binds_set_pad_info(&spec, path, guid, name, custom, deadzone);                                     \
  }                                                                                                               \
  int prefix##_pad_binds_rename_pad(const char* path, const char* guid, const char* name) {                       \
    return pad_binds_rename_pad(&spec, path, guid, name);                                                         \
  }                                                                                                               \
  int prefix##_pad_binds_forget_pad(const char* path, const char* guid) {                                         \
    return pad_binds_forget_pad(&spec, path, guid);                                                               \
  }                                                                                                               \
  int prefix##_pad_binds_pad_count(const char* path) { return pad_binds_pad_count(&spec, path); }                 \
  int prefix##_pad_binds_pad_at(const char* path, int n, char* guid_out, int guid_size, char* name_out,           \
                                int name_size) {                                                                  \
    return pad_binds_pad_at(&spec, path, n, guid_out, guid_size, name_out, name_size);                            \
  }                                                                                                               \
  void prefix##_pad_binds_pad_name(const char* path, const char* guid, char* out, int out_size) {                 \
    pad_binds_pad_name(&spec, path, guid, out, out_size);                                                         \
  }                                                                                                               \
  int prefix##_pad_binds_name_is_custom(const char* path, const char* guid) {                                     \
    return pad_binds_name_is_custom(&spec, path, guid);                                                           \
  }                                                                                                               \
  int prefix##_pad_binds_deadzone(const char* path, const char* guid) { return pad_binds_deadzone(&spec, path, guid); }

PAD_BINDS_FAMILY_DEFINE(psx, kPsxPadSpec)
PAD_BINDS_FAMILY_DEFINE(n64, kN64PadSpec)
