#include "formats/keybinds_file.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "formats/input_files.h"
#include "platform/log.h"

const int kGbaButtonKeys[10] = {kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeyA,
                                kKeyB,  kKeyL,    kKeyR,    kKeyStart, kKeySelect};
const int kGenericButtonKeys[12] = {kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeyA,     kKeyB,
                                    kKeyX,  kKeyY,    kKeyL,    kKeyR,     kKeyStart, kKeySelect};

namespace {

const char* const kKeyNames[kKeybindKeys] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                             "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
const int32_t kDefaultCodes[kKeybindKeys] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

constexpr size_t kMostPath = 510;

const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

KeybindTable g_table = [] {
  KeybindTable t{};
  keybinds_defaults(t);
  return t;
}();
std::string g_path;

int row_of(int player) { return player >= 2 && player <= 8 ? player - 1 : 0; }

const char* written_name(int32_t code) {
  const char* name = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(code)) : "";
  return name && *name ? name : "None";
}

void write_section(std::string& out, const KeybindTable& table, int row) {
  char line[128];
  std::snprintf(line, sizeof line, "[player%d]\n", row + 1);
  out += line;
  for (int k = 0; k < kKeybindKeys; ++k) {
    std::snprintf(line, sizeof line, "%-7s = %s\n", kKeyNames[k], written_name(table.codes[row][k]));
    out += line;
  }
  out += "\n";
}

}  // namespace

void keybinds_defaults(KeybindTable& table) {
  table = KeybindTable{};
  for (int k = 0; k < kKeybindKeys; ++k) table.codes[0][k] = table.codes[1][k] = kDefaultCodes[k];
}

int32_t keybinds_scancode(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  if (const SDL_Scancode code = SDL_GetScancodeFromName(name); code != SDL_SCANCODE_UNKNOWN) return code;
  static const struct {
    const char* alias;
    int32_t code;
  } kShort[] = {
      {"enter", SDL_SCANCODE_RETURN},  {"return", SDL_SCANCODE_RETURN}, {"tab", SDL_SCANCODE_TAB},
      {"space", SDL_SCANCODE_SPACE},   {"lshift", SDL_SCANCODE_LSHIFT}, {"rshift", SDL_SCANCODE_RSHIFT},
      {"lctrl", SDL_SCANCODE_LCTRL},   {"rctrl", SDL_SCANCODE_RCTRL},   {"backslash", SDL_SCANCODE_BACKSLASH},
      {"escape", SDL_SCANCODE_ESCAPE}, {"esc", SDL_SCANCODE_ESCAPE},    {"backspace", SDL_SCANCODE_BACKSPACE}};
  std::string lower = input_lower(name);
  if (lower.size() > 31) lower.resize(31);
  for (const auto& s : kShort)
    if (lower == s.alias) return s.code;
  return 0;
}

void key_code_text(int32_t code, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  char text[32] = "(unbound)";
  if (code >= 513 && code <= 517) {
    std::snprintf(text, sizeof text, "Mouse%d", code - 512);
  } else if (code > 0 && code < SDL_NUM_SCANCODES) {
    const char* name = SDL_GetScancodeName(SDL_Scancode(code));
    if (name && *name) std::snprintf(text, sizeof text, "%s", name);
  }
  input_copy(out, size, text);
}

void keybinds_parse(const std::string& text, KeybindTable& table) {
  table.seen = 0;
  int row = -1;
  for (const std::string& piece : input_file_pieces(text, 256)) {
    const std::string line = input_trim(piece);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::string name = input_header_name(line);
      row = -1;
      if (name == "player1")
        row = 0;
      else if (name == "player2")
        row = 1;
      else if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '3' && name[6] <= '8') {
        row = name[6] - '1';
        table.seen |= 1u << row;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || row < 0) continue;
    const std::string key = input_lower(input_trim(line.substr(0, eq)));
    const std::string value = input_trim(line.substr(eq + 1));
    for (int k = 0; k < kKeybindKeys; ++k)
      if (key == kKeyNames[k]) table.codes[row][k] = keybinds_scancode(value.c_str());
  }
}

std::string keybinds_text(const KeybindTable& table) {
  std::string out = kHeader;
  write_section(out, table, 0);
  write_section(out, table, 1);
  for (int row = 2; row < kKeybindPlayers; ++row) {
    bool any = (table.seen >> row) & 1u;
    for (int k = 0; k < kKeybindKeys && !any; ++k) any = table.codes[row][k] != 0;
    if (any) write_section(out, table, row);
  }
  return out;
}

void keybinds_load(const char* path) {
  g_path = "keybinds.ini";
  if (path != nullptr) {
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* sep = back > slash ? back : slash;
    if (sep != nullptr) {
      std::string joined = std::string(path, size_t(sep - path + 1)) + "keybinds.ini";
      if (joined.size() <= kMostPath) g_path = joined;
    }
  }
  g_table.seen = 0;
  std::string text;
  switch (input_file_read(g_path.c_str(), text)) {
    case InputFileRead::Missing: keybinds_write(); return;
    case InputFileRead::Unreadable:
      // Kept as it is: the bindings stay in memory only.
      platform::keybinds_log.err("Cannot read %s; leaving it unchanged\n", g_path.c_str());
      return;
    case InputFileRead::Read: break;
  }
  keybinds_parse(text, g_table);
  platform::out("%sLoaded %s\n", platform::keybinds_log.tag(), g_path.c_str());
}

bool keybinds_write() {
  std::string existing;
  if (input_file_read(g_path.c_str(), existing) == InputFileRead::Unreadable) return false;
  if (!input_file_write(g_path.c_str(), keybinds_text(g_table))) return false;
  platform::out("%sWrote %s\n", platform::keybinds_log.tag(), g_path.c_str());
  return true;
}

bool keybinds_save() {
  if (g_path.empty()) g_path = "keybinds.ini";
  return keybinds_write();
}

const char* keybinds_path() { return g_path.empty() ? "keybinds.ini" : g_path.c_str(); }

int32_t keybinds_get(int player, int key) {
  return key >= 0 && key < kKeybindKeys ? g_table.codes[row_of(player)][key] : 0;
}

void keybinds_set(int player, int key, int32_t code) {
  if (key >= 0 && key < kKeybindKeys) g_table.codes[row_of(player)][key] = code;
}

void keybinds_reset_player(int player) {
  KeybindTable defaults{};
  keybinds_defaults(defaults);
  const int row = row_of(player);
  std::memcpy(g_table.codes[row], defaults.codes[row], sizeof g_table.codes[row]);
}

const int32_t* keybinds_player1_table() { return g_table.codes[0]; }
int keybinds_key_count() { return kKeybindKeys; }
const char* keybinds_key_name(int index) { return index >= 0 && index < kKeybindKeys ? kKeyNames[index] : "?"; }

uint32_t keybinds_button_mask(const uint8_t* key_state, int player) {
  if (key_state == nullptr) return 0;
  // Bit 11 down to bit 0.
  static const int kBitKeys[12] = {kKeyR,    kKeyL,  kKeyX,     kKeyA,      kKeyRight, kKeyLeft,
                                   kKeyDown, kKeyUp, kKeyStart, kKeySelect, kKeyY,     kKeyB};
  const int row = row_of(player);
  uint32_t mask = 0;
  for (int bit = 0; bit < 12; ++bit) {
    const int32_t code = g_table.codes[row][kBitKeys[bit]];
    if (code > 0 && code < SDL_NUM_SCANCODES && key_state[code]) mask |= 1u << bit;
  }
  return mask;
}

void trim_in_place(char* text) {
  if (text == nullptr) return;
  size_t n = std::strlen(text);
  while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
  size_t start = 0;
  while (start < n && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  if (start) std::memmove(text, text + start, n - start + 1);
}
