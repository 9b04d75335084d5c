// The small functions beside the launcher window: the command-line filter for
// the launcher switches, the skip decision, the version text, the relaunch
// note and the boot-timing marker; and the seam through which the glue opens
// the launcher window.
#pragma once

#include <cstddef>
#include <string>

#include "launcher/content/glue/launcher_profile.h"

// Removes "--launcher", "--no-launcher" and "--skip-launcher" before the
// first "--"; *argc becomes the new count and argv[*argc] null. Returns the
// last switch seen: 1 launcher forced, 2 launcher skipped, 0 none.
int launcher_filter_args(int* argc, char** argv);
int launcher_should_skip(int filter_result, int stored_skip);

void launcher_set_version_text(const char* text);
const char* launcher_version_text();

void launcher_set_relaunch_note(const char* text);
// Copies the note (cut to capacity - 1); 0 without writing when there is none.
int launcher_relaunch_note(char* buffer, size_t capacity);

// "[boot-timing]" line on standard error when PSX_LAUNCHER_BOOT_TIMING (or,
// when that is unset or empty, KVX_BOOT_TIMING) is on.
void boot_mark(const char* marker);

// What the launcher window starts from and leaves behind.
struct LauncherSession {
  std::string window_title;
  std::string program_folder;
  std::string remembered_rom;
  // In: the remembered BIOS; out: the player's choice.
  std::string bios_path;
  LauncherProfile profile;  // in: loaded; out: the player's final settings
  std::string expected_rom_sha1;
  bool archives = false;
  std::string save_path;
  // Filled on play.
  std::string launch_path;
  std::string patch_source_path;
  std::string patched_sha1_text;
  std::string patched_crc32_text;
};

enum LauncherWindowResult : int {
  kWindowPlay = 0,
  kWindowClosed = 1,
  kWindowUnavailable = 2,
};

using LauncherWindowFn = int (*)(LauncherSession& session);

// The window entry of this build. Until a window is linked in it says
// "no launcher window in this build" and answers kWindowUnavailable, so the
// game starts directly.
int run_window(LauncherSession& session);
