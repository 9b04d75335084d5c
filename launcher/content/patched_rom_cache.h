// The patched image a launch runs from: the player's patch applied to the
// verified game image, checked, and kept in a cache folder under a name made
// of both inputs' digests. The game's own file is never changed.
#pragma once

#include <string>

struct PatchRequest {
  bool offers_rom_patch = false;
  bool rom_patch_enabled = false;
  std::string rom_patch_path;
  std::string cache_folder;
  std::string expected_patched_sha1;  // optional
  std::string game_path;
  bool game_verified = false;
  std::string game_sha1_hex;
};

struct PatchedLaunch {
  std::string launch_path_override;  // empty: run the game path
  std::string launch_path_override_sha1;
  std::string patch_source_path;
  std::string patched_sha1_text;
  std::string patched_crc32_text;
  std::string message;
};

// 1 when the launch may go on (also without a patch); 0 when a wanted patch
// could not be prepared, with `out.message` saying why.
int prepare_patched_rom(const PatchRequest& request, PatchedLaunch& out);

// The cache file name for a game and patch, or empty when it would be too long.
std::string patched_cache_name(const std::string& folder, const std::string& game_sha1, const std::string& patch_sha1,
                               const std::string& game_path);

// Writes an IPS-patched copy beside the game ("name.msu1.ext"); the copy's
// path on success, else empty with the reason on standard error.
std::string write_msu1_patched_rom(const std::string& game_path, const std::string& patch_path);
