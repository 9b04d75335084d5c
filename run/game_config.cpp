#include "run/game_config.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "run/run_options.h"
#include "machine/save_config.h"

namespace velmorant {

namespace fs = std::filesystem;

namespace {

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// Drops everything from the first '#' outside double quotes.
std::string strip_comment(const std::string& line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == '#' && !quoted) return line.substr(0, i);
  }
  return line;
}

bool parse_bool(const std::string& value) { return value == "true" || value == "1"; }

bool parse_whole_u64(const std::string& text, uint64_t& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(begin, &end, 0);
  if (end == begin || *end != '\0' || errno == ERANGE) return false;
  out = value;
  return true;
}

constexpr int32_t kMaxWidescreen = 1073741703;

struct Reader {
  LaunchConfig& config;
  std::string* region;  // null while reading a region file
  std::string* error;
  std::string folder;
  std::string file;

  bool apply(const std::string& section, const std::string& key, const std::string& value);
};

bool Reader::apply(const std::string& section, const std::string& key, const std::string& value) {
  LaunchConfig& c = config;
  auto set_path = [&](std::string& field) {
    if (!value.empty()) field = resolve_config_path_value(folder, value);
  };
  if (section == "rom") {
    if (key == "path") set_path(c.rom_path);
    else if (key == "sha1") c.rom_sha1 = lower_sha1(value);
    else if (key == "crc32") c.rom_crc32 = parse_crc32(value);
  } else if (section == "bios") {
    if (key == "path") set_path(c.bios_path);
    else if (key == "sha1") c.bios_sha1 = lower_sha1(value);
    else if (key == "crc32") c.bios_crc32 = parse_crc32(value);
    else if (key == "hle") c.bios_hle = parse_bool(value);
    else if (key == "hle_keep_intro") c.bios_hle_keep_intro = parse_bool(value);
    else if (key == "skip_intro") c.bios_skip_intro = parse_bool(value) ? 1 : 0;
  } else if (section == "game") {
    if (key == "short_name") c.title = value;
    else if (key == "default_region" && region) *region = value;
  } else if (section == "save") {
    if (key == "path") {
      set_path(c.save_path);
    } else if (key == "type" && !value.empty()) {
      uint32_t type = 0;
      if (!gba_parse_save_type(value, &type))
        return fail(error, "invalid [save].type value \"" + value + "\" in " + file +
                               " (expected sram|eeprom|flash512|flash1m)");
      c.save_type = type;
      c.has_save_type = true;
    } else if (key == "size" && !value.empty()) {
      uint64_t size = 0;
      if (!parse_whole_u64(value, size)) return fail(error, "invalid [save].size value in " + file);
      c.save_size = size;
    }
  } else if (section == "video") {
    int32_t n = 0;
    if (key == "screen") {
      c.screen = value;
    } else if (key == "view_width") {
      if (parse_int(value, n) && n >= 240) c.view_width = n;
    } else if (key == "resize_view") {
      c.resize_view = parse_bool(value);
    } else if (key == "sharp_filter") {
      c.sharp_filter = parse_bool(value);
    } else if (key == "internal_resolution") {
      if (!parse_int(value, n) || n < 1 || n > 128)
        return fail(error, "video.internal_resolution must be from 1 through 128");
      c.internal_resolution = n;
    } else if (key == "affine_filter") {
      c.affine_filter = parse_bool(value);
    } else if (key == "widescreen") {
      if (parse_int(value, n) && n >= 0 && n <= kMaxWidescreen) c.view_width = 240 + 2 * n;
    }
  } else if (section == "audio") {
    if (key == "shadow") c.audio_shadow = parse_bool(value);
  }
  return true;
}

std::string absolute_normal(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) p = fs::path(path);
  return p.lexically_normal().string();
}

}  // namespace

std::string resolve_config_path_value(const std::string& folder, const std::string& value) {
  fs::path p(value);
  if (!p.is_absolute()) p = fs::path(folder) / p;
  return p.lexically_normal().string();
}

bool read_game_toml(const std::string& path, LaunchConfig& config, std::string* region,
                    std::string* error) {
  const std::string file = absolute_normal(path);
  std::error_code ec;
  if (fs::is_directory(file, ec)) return fail(error, "could not open config " + file);
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(error, "could not open config " + file);

  Reader reader{config, region, error, fs::path(file).parent_path().string(), file};
  std::string section;
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line = trim_whitespace(strip_comment(raw));
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      section = trim_whitespace(line.substr(1, line.size() - 2));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim_whitespace(line.substr(0, eq));
    std::string value = trim_whitespace(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value == "TBD") value.clear();
    if (!reader.apply(section, key, value)) return false;
  }
  return true;
}

bool load_game_config(LaunchConfig& config, std::string* error) {
  if (config.config_path.empty()) return true;
  std::error_code ec;
  if (!fs::exists(config.config_path, ec)) return true;
  const std::string file = absolute_normal(config.config_path);
  std::string region;
  if (!read_game_toml(file, config, &region, error)) return false;
  if (region.empty()) return true;

  const fs::path folder = fs::path(file).parent_path() / "config";
  std::vector<std::string> candidates{region + ".toml"};
  if (!config.title.empty()) {
    candidates.push_back(config.title + "_" + region + ".toml");
    std::string compact;
    for (char ch : config.title)
      if (ch != '_') compact += ch;
    if (compact != config.title) candidates.push_back(compact + "_" + region + ".toml");
  }
  for (const std::string& name : candidates) {
    fs::path candidate = folder / name;
    if (!fs::exists(candidate, ec)) continue;
    if (!read_game_toml(candidate.string(), config, nullptr, error)) return false;
  }
  return true;
}

bool resolve_launch_config(int argc, const char* const* argv, const RunOptions& options,
                           std::string* save_path, std::string* error) {
  if (!save_path) return false;
  LaunchConfig config;
  apply_descriptor_defaults(options, config);
  find_config_argument(argc, argv, config);
  if (!load_game_config(config, error)) return false;
  if (!parse_command_line(argc, argv, config, error)) return false;
  if (!config.save_path.empty()) *save_path = config.save_path;
  else if (options.default_save_path && *options.default_save_path) *save_path = options.default_save_path;
  return true;
}

}  // namespace velmorant
