#include "host/host_config.h"

#include <SDL.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/files.h"

namespace velmorant {

const char* const kHotkeyNames[kHotkeyCount] = {"Fullscreen",    "Pause",     "Turbo",         "WindowBigger",
                                                "WindowSmaller", "VolumeUp",  "VolumeDown",    "DisplayPerf",
                                                "SolarBrighter", "SolarDimmer", "SolarLive"};
const char* const kDefaultHotkeyChords[kHotkeyCount] = {"Alt+Return", "Shift+P", "Tab", "", "", "", "", "F", "", "", ""};
const char* const kKeybindNames[kMappedKeys] = {"a", "b", "select", "start", "right", "left", "up", "down", "r", "l"};
const int32_t kDefaultKeyMap[kMappedKeys] = {SDL_SCANCODE_X,     SDL_SCANCODE_Z,    SDL_SCANCODE_RSHIFT,
                                             SDL_SCANCODE_RETURN, SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT,
                                             SDL_SCANCODE_UP,     SDL_SCANCODE_DOWN, SDL_SCANCODE_V,
                                             SDL_SCANCODE_C};

namespace {

constexpr size_t kLongestLine = 511;
// Largest config file the window reads back for a rewrite.
constexpr size_t kLargestConfig = 4u << 20;

bool same_text_nocase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && SDL_strcasecmp(a.c_str(), b) == 0;
}

std::string trim_right(std::string s, const char* chars) {
  s.erase(s.find_last_not_of(chars) + 1);
  return s;
}

size_t first_non_blank(const std::string& s) {
  const size_t p = s.find_first_not_of(" \t");
  return p == std::string::npos ? s.size() : p;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

IniEntries read_ini_section(const std::string& path, const char* section) {
  IniEntries entries;
  std::ifstream in(path);
  if (!in) return entries;
  std::string raw;
  bool inside = false;
  while (std::getline(in, raw)) {
    if (raw.size() > kLongestLine) raw.resize(kLongestLine);
    std::string line = trim_right(raw.substr(first_non_blank(raw)), "\t\n\r ");
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t end = line.find(']');
      inside = same_text_nocase(line.substr(1, end == std::string::npos ? std::string::npos : end - 1), section);
      continue;
    }
    if (!inside) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim_right(line.substr(0, eq), " \t");
    std::string value = line.substr(eq + 1);
    value.erase(0, first_non_blank(value));
    if (const size_t hash = value.find('#'); hash != std::string::npos) value.resize(hash);
    entries.emplace_back(std::move(key), trim_right(value, " \t"));
  }
  return entries;
}

Hotkey host_parse_key_chord(const char* text) {
  if (!text || !*text) return {};
  static const struct {
    const char* prefix;
    uint16_t bits;
  } kPrefixes[] = {{"Ctrl+", KMOD_CTRL}, {"Alt+", KMOD_ALT}, {"Shift+", KMOD_SHIFT}};
  uint16_t mods = 0;
  const char* rest = text;
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const auto& p : kPrefixes) {
      const size_t n = std::strlen(p.prefix);
      if (std::strncmp(rest, p.prefix, n) == 0) {
        mods |= p.bits;
        rest += n;
        stripped = true;
      }
    }
  }
  const SDL_Keycode key = *rest ? SDL_GetKeyFromName(rest) : SDLK_UNKNOWN;
  if (key == SDLK_UNKNOWN) return {};
  return Hotkey{int32_t(key), mods};
}

int32_t host_key_scancode(const std::string& name) {
  if (name.empty()) return 0;
  if (const SDL_Scancode code = SDL_GetScancodeFromName(name.c_str()); code != SDL_SCANCODE_UNKNOWN) return code;
  static const struct {
    const char* alias;
    SDL_Scancode code;
  } kAliases[] = {{"enter", SDL_SCANCODE_RETURN},       {"return", SDL_SCANCODE_RETURN},
                  {"space", SDL_SCANCODE_SPACE},        {"tab", SDL_SCANCODE_TAB},
                  {"esc", SDL_SCANCODE_ESCAPE},         {"escape", SDL_SCANCODE_ESCAPE},
                  {"lshift", SDL_SCANCODE_LSHIFT},      {"rshift", SDL_SCANCODE_RSHIFT},
                  {"lctrl", SDL_SCANCODE_LCTRL},        {"rctrl", SDL_SCANCODE_RCTRL},
                  {"lalt", SDL_SCANCODE_LALT},          {"ralt", SDL_SCANCODE_RALT},
                  {"backslash", SDL_SCANCODE_BACKSLASH}, {"backspace", SDL_SCANCODE_BACKSPACE}};
  std::string lower = name;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& a : kAliases)
    if (lower == a.alias) return a.code;
  return 0;
}

std::string rewrite_touch_audio_text(const std::string& existing, const TouchAudioPrefs& p) {
  std::vector<std::string> kept;
  bool dropping = false;
  for (std::string& line : split_lines(existing)) {
    const size_t b = first_non_blank(line);
    if (b < line.size() && line[b] == '[') {
      const std::string head = line.substr(b, 7);
      dropping = head == "[Touch]" || head == "[Audio]";
    }
    if (!dropping) kept.push_back(std::move(line));
  }
  while (!kept.empty() && kept.back().empty()) kept.pop_back();
  std::ostringstream out;
  for (const std::string& line : kept) out << line << "\n";
  if (!kept.empty()) out << "\n";
  out << "[Touch]\n";
  if (p.pad_visible_saved) out << "pad_visible = " << (p.pad_visible ? 1 : 0) << "\n";
  if (p.toggle_saved) out << "toggle_x = " << p.toggle_x << "\n" << "toggle_y = " << p.toggle_y << "\n";
  if (p.audio_enhanced_saved) out << "\n[Audio]\n" << "enhanced = " << (p.audio_enhanced ? 1 : 0) << "\n";
  return out.str();
}

std::string rewrite_launcher_display_text(const std::string& existing, bool integer_scale, bool scanlines,
                                          int32_t strength) {
  std::ostringstream keys;
  keys << "integer_scale = " << (integer_scale ? 1 : 0) << "\nscanlines = " << (scanlines ? 1 : 0)
       << "\nscanline_strength = " << strength << "\n";
  std::ostringstream out;
  bool in_launcher = false, written = false;
  for (const std::string& line : split_lines(existing)) {
    const size_t b = first_non_blank(line);
    if (b < line.size() && line[b] == '[') {
      in_launcher = line.compare(b, 10, "[Launcher]") == 0;
    } else if (in_launcher) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos && eq >= b) {
        const std::string key = trim_right(line.substr(b, eq - b), " \t");
        if (key == "integer_scale" || key == "scanlines" || key == "scanline_strength") continue;
      }
    }
    out << line << "\n";
    if (!written && in_launcher && b < line.size() && line[b] == '[') {
      out << keys.str();
      written = true;
    }
  }
  if (!written) out << "\n[Launcher]\n" << keys.str();
  return out.str();
}

bool rewrite_config_file(const std::string& path, std::string (*edit)(const std::string&, const void*),
                         const void* context, std::string& error) {
  std::string existing;
  if (platform::file_exists(path)) {
    std::vector<uint8_t> bytes;
    if (!platform::read_file(path, bytes, error)) return false;
    if (bytes.size() > kLargestConfig) {
      error = "not rewriting " + path + ": larger than " + std::to_string(kLargestConfig) + " bytes";
      return false;
    }
    existing.assign(bytes.begin(), bytes.end());
  }
  const std::string text = edit(existing, context);
  return platform::write_file_atomic(path, text.data(), text.size(), error);
}

bool host_write_touch_audio_prefs(const std::string& config_dir, const TouchAudioPrefs& prefs, std::string& error) {
  if (config_dir.empty()) return true;
  return rewrite_config_file(
      config_dir + "/config.ini",
      [](const std::string& text, const void* p) {
        return rewrite_touch_audio_text(text, *static_cast<const TouchAudioPrefs*>(p));
      },
      &prefs, error);
}

bool launcher_profile_update(const std::string& config_path, bool integer_scale, bool scanlines, int32_t strength,
                             std::string& error) {
  if (config_path.empty()) return true;
  struct Keys {
    bool integer_scale, scanlines;
    int32_t strength;
  } keys{integer_scale, scanlines, strength};
  return rewrite_config_file(
      config_path,
      [](const std::string& text, const void* p) {
        const Keys& k = *static_cast<const Keys*>(p);
        return rewrite_launcher_display_text(text, k.integer_scale, k.scanlines, k.strength);
      },
      &keys, error);
}

}  // namespace velmorant
