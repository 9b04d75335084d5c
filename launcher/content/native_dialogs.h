// The desktop's own file and folder dialogs (zenity or kdialog, started with
// an argument vector), with one result convention: -1 the dialog could not
// run, 0 cancelled or refused, 1 a path was chosen. Chosen paths are kept
// whole, however long.
#pragma once

#include <string>
#include <vector>

bool native_picker_available();
// The dialog tool found ("zenity", "kdialog"), or empty.
std::string native_picker_tool();

int pick_open_file(const char* title, const std::vector<std::string>& patterns, const char* description,
                   std::string& chosen);
int pick_save_file(const char* title, const std::vector<std::string>& patterns, const char* description,
                   std::string& chosen);
int pick_folder(const char* title, const char* default_folder, std::string& chosen);
// How the last dialog that ran failed ("zenity ended with exit status 255"),
// or empty when none has.
const std::string& native_picker_failure();

// True when one of the "*.ext" patterns (or "*", "*.*") accepts the path's
// last extension, compared with ASCII case folding.
bool file_matches_patterns(const std::string& path, const std::vector<std::string>& patterns);

// With TOVREK_UI_PICKER_SELFTEST on, reports on standard output which picker
// this machine has and, when a native one exists, opens it once. 1 when it ran.
int run_picker_selftest();
