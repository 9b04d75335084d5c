// The launcher's own file browser, used when no desktop dialog can serve a
// file request: a folder box with Up and Home, the folder's sub-folders and
// matching files, a name box and one confirming button. It serves the one
// request held in builtin_browser().
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/shell/theme.h"

struct BrowserEntry {
  std::filesystem::path path;
  bool folder = false;
};

void draw_builtin_file_browser(const LauncherTheme& theme, bool in_popup);
std::filesystem::path path_from_cstr(const char* text);
bool browser_entry_less(const BrowserEntry& a, const BrowserEntry& b);
bool browser_name_matches(const std::filesystem::path& path);
bool browser_name_matches(const std::filesystem::path& path, const std::vector<std::string>& filters);

// The shown folder's entries, listed once per folder visit (a new folder, a
// new request or a confirmed folder box lists again); the status text when
// the folder cannot be opened.
const std::vector<BrowserEntry>& browser_entries();
// Forgets the listing, so the next frame lists the folder again.
void browser_forget_listing();

// What the name box names: a bare or relative name lies in the shown folder.
std::filesystem::path browser_resolve_name(const std::string& folder, const std::string& name);
