// The content-side services the model calls: identification of a picked
// file, the remembered-path files, the BIOS picker, file import and the INI
// writer. The content pages sit above this folder and install their own
// implementations at start-up; until then the plain ones here serve.
#pragma once

#include <cstddef>

struct LauncherModel;

struct LauncherContentHooks {
  // Makes `path` the selected content and judges it.
  void (*identify_content_file)(LauncherModel* model, const char* path);
  // First line of a remembered-path file; false when there is none.
  bool (*load_remembered_path)(const char* file, char* out, size_t capacity);
  // The file-name parts of two paths are the same.
  bool (*same_file_name)(const char* a, const char* b);
  // Saves the content and BIOS choice (and tells the host).
  void (*save_content_selection)(LauncherModel* model);
  // Records the chosen content path in the remembered-path file.
  void (*remember_game_path)(LauncherModel* model);
  // Takes a BIOS file the player picked; an empty path means none.
  void (*select_bios_file)(LauncherModel* model, const char* path);
  // Replaces `target` with a copy of `source`, keeping the old file as a backup.
  bool (*import_file_with_backup)(const char* source, const char* target);
  // Writes a blank memory-card image; 0 on success.
  int (*write_blank_memory_card)(const char* path);
  // Sets `key` = `value` in `[section]` of an INI file, creating what is missing.
  void (*ini_write_value)(const char* path, const char* section, const char* key, const char* value);
  // Writes the zapper switches into the binding file.
  void (*save_zapper_setting)(bool mouse, bool crosshair);
};

// Installs the services; a null member keeps the plain one.
void launcher_set_content_hooks(const LauncherContentHooks& hooks);
const LauncherContentHooks& launcher_content_hooks();
// The plain services, for callers that wrap them.
const LauncherContentHooks& launcher_plain_content_hooks();
