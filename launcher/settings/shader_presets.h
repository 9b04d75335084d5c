// The GLSL shader presets offered by the display page: the ".glsl" and
// ".glslp" files under "assets/shaders" beside the executable, named for the
// list, and the text stored in the model for a chosen one.
#pragma once

#include <string>
#include <vector>

struct ShaderPreset {
  std::string name;  // "crt/crt-easy_mode.glslp" reads "Crt Crt Easy Mode"
  std::string path;  // full path, "/" separators
};

// "assets/shaders" beside the executable.
std::string shader_scan_root();

// Every preset below `root`, sorted by name; hidden ("." ) and private ("_")
// files and folders are left out. A missing root gives an empty list; a
// file-system error ends the walk with what was found so far.
std::vector<ShaderPreset> scan_shader_presets(const std::string& root);

// The list name of a path relative to the root.
std::string shader_display_name(const std::string& relative);

// `stored` names the preset's file: directly, or taken relative to `base`.
bool shader_path_matches(const std::string& preset_path, const std::string& stored, const std::string& base);

// The text stored for a chosen preset: its path relative to `base` (the
// folder the matching resolves against), or the full path when it has none.
std::string shader_stored_text(const std::string& preset_path, const std::string& base);

// The preset list the display page shows. The folder is walked when the row
// is first drawn and when its dropdown opens, not on every frame.
class ShaderPresetCache {
 public:
  explicit ShaderPresetCache(std::string root) : root_(std::move(root)) {}
  const std::vector<ShaderPreset>& presets();
  void rescan();
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  std::vector<ShaderPreset> presets_;
  bool scanned_ = false;
};
