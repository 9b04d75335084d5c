#include "launcher/settings/shader_presets.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool hidden_or_private(const fs::path& relative) {
  for (const fs::path& part : relative) {
    const std::string s = part.string();
    if (!s.empty() && (s[0] == '.' || s[0] == '_')) return true;
  }
  return false;
}

bool regular_file(const fs::directory_entry& entry) {
  std::error_code ec;
  if (entry.is_symlink(ec) || ec) return fs::is_regular_file(fs::status(entry.path(), ec)) && !ec;
  return entry.is_regular_file(ec) && !ec;
}

}  // namespace

std::string shader_scan_root() {
  const std::string dir = platform::executable_dir();
  return (fs::path(dir.empty() ? "." : dir) / "assets" / "shaders").generic_string();
}

std::string shader_display_name(const std::string& relative) {
  std::string name = fs::path(relative).replace_extension().generic_string();
  bool word_start = true;
  for (char& c : name) {
    if (c == '-' || c == '_' || c == '/') c = ' ';
    if (c == ' ') {
      word_start = true;
    } else if (word_start) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      word_start = false;
    }
  }
  return name;
}

std::vector<ShaderPreset> scan_shader_presets(const std::string& root) {
  std::vector<ShaderPreset> list;
  std::error_code ec;
  const fs::file_status status = fs::status(root, ec);
  if (ec || !fs::is_directory(status)) return list;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    if (!regular_file(entry)) continue;
    const std::string ext = lower(entry.path().extension().string());
    if (ext != ".glsl" && ext != ".glslp") continue;
    std::error_code rel_ec;
    const fs::path relative = fs::relative(entry.path(), root, rel_ec);
    if (rel_ec || relative.empty() || hidden_or_private(relative)) continue;
    list.push_back({shader_display_name(relative.generic_string()), entry.path().generic_string()});
  }
  std::sort(list.begin(), list.end(), [](const ShaderPreset& a, const ShaderPreset& b) { return a.name < b.name; });
  return list;
}

bool shader_path_matches(const std::string& preset_path, const std::string& stored, const std::string& base) {
  if (stored.empty()) return false;
  if (platform::same_file(preset_path, stored)) return true;
  std::string relative = stored;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return platform::same_file(preset_path, (fs::path(base) / relative).generic_string());
}

std::string shader_stored_text(const std::string& preset_path, const std::string& base) {
  std::error_code ec;
  const fs::path relative = fs::relative(preset_path, base, ec);
  if (ec || relative.empty()) return preset_path;
  return relative.generic_string();
}

const std::vector<ShaderPreset>& ShaderPresetCache::presets() {
  if (!scanned_) rescan();
  return presets_;
}

void ShaderPresetCache::rescan() {
  presets_ = scan_shader_presets(root_);
  scanned_ = true;
}
