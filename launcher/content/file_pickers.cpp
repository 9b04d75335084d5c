#include "launcher/content/file_pickers.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "launcher/content/native_dialogs.h"
#include "platform/switches.h"

namespace {

namespace fs = std::filesystem;

BuiltinBrowserState g_browser;
bool g_native_failed = false;
PendingFileSelection g_pending;
// The folder each picker (by its title) last picked in: the cartridge,
// BIOS, save and mod pickers each start where they were last used.
std::map<std::string, std::string> g_last_folders;

bool is_file(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

fs::path browser_start(const FilePickerRequest& r, const std::string& game_path) {
  std::error_code ec;
  if (!r.default_path.empty() && (is_file(r.default_path) || is_dir(r.default_path))) return r.default_path;
  if (const auto last = g_last_folders.find(r.title); last != g_last_folders.end() && is_dir(last->second))
    return last->second;
  // The cartridge's folder, never the cartridge itself as another picker's
  // file name.
  if (is_file(game_path)) return fs::path(game_path).parent_path();
  if (const platform::SwitchText& appimage = platform::switches().appimage_path; appimage && !appimage->empty()) {
    const fs::path folder = fs::path(*appimage).parent_path();
    if (fs::exists(folder, ec)) return folder;
  }
  if (const char* home = std::getenv("HOME")) return home;
  return fs::current_path(ec);
}

}  // namespace

BuiltinBrowserState& builtin_browser() { return g_browser; }
bool native_picker_failed() { return g_native_failed; }

NativePicker system_native_picker() {
  NativePicker n;
  n.available = native_picker_available;
  n.pick = [](const FilePickerRequest& r, std::string& chosen) {
    const char* title = r.title.empty() ? nullptr : r.title.c_str();
    const char* description = r.filter_description.empty() ? nullptr : r.filter_description.c_str();
    switch (r.kind) {
      case kPickSave: return pick_save_file(title, r.filters, description, chosen);
      case kPickFolder: return pick_folder(title, r.default_path.empty() ? nullptr : r.default_path.c_str(), chosen);
      case kPickOpen: return pick_open_file(title, r.filters, description, chosen);
      default: return -1;
    }
  };
  return n;
}

// Where a pick was made, for the next pick of that picker.
void remember_folder(const std::string& title, int kind, const char* path) {
  if (!path || !path[0]) return;
  const fs::path picked(path);
  g_last_folders[title] = (kind == kPickFolder ? picked : picked.parent_path()).string();
}

void run_file_picker(FilePickerRequest request, const std::string& game_path, const NativePicker& native) {
  if (native.available && native.available() && native.pick) {
    std::string chosen;
    const int result = native.pick(request, chosen);
    if (result == 1) remember_folder(request.title, request.kind, chosen.c_str());
    if (result == 1 || result == 0) {
      if (request.on_done) request.on_done(result == 1 ? chosen.c_str() : nullptr);
      return;
    }
    g_native_failed = true;
  }
  open_builtin_file_browser(std::move(request), game_path);
}

void open_builtin_file_browser(FilePickerRequest r, const std::string& game_path) {
  g_browser = BuiltinBrowserState{};  // an earlier request's callback is dropped unheard
  g_browser.open = true;
  g_browser.request_title = r.title;
  g_browser.inline_in_setup = r.inline_in_setup;
  g_browser.kind = r.kind;
  g_browser.filters = std::move(r.filters);
  g_browser.filter_description = std::move(r.filter_description);
  g_browser.on_done = std::move(r.on_done);
  g_browser.title = !r.title.empty()        ? r.title.substr(0, 95)
                    : r.kind == kPickFolder ? "Select folder"
                    : r.kind == kPickSave   ? "Save file"
                                            : "Select file";
  fs::path start = browser_start(r, game_path);
  if (is_file(start.string())) {
    std::error_code ec;
    if (r.kind != kPickFolder) g_browser.name = fs::absolute(start, ec).string();
    start = start.parent_path();
  }
  std::error_code ec;
  if (!is_dir(start)) start = fs::current_path(ec);
  g_browser.folder = start.string();
  g_browser.focus_name = true;
}

void finish_builtin_file_browser(const char* path) {
  remember_folder(g_browser.request_title, g_browser.kind, path);
  PickerCallback callback = std::move(g_browser.on_done);
  g_browser = BuiltinBrowserState{};  // closed first, so the callback may open a new picker
  if (callback) callback(path);
}

FilePickerRequest build_game_file_request(const char* title, const std::vector<std::string>& patterns,
                                          const char* description, bool inline_in_setup, const std::string& game_path) {
  FilePickerRequest r;
  r.title = title && title[0] ? title : "Select game file";
  r.filters = patterns;
  if (description) r.filter_description = description;
  if (is_file(game_path)) {
    r.default_path = game_path;
  } else if (const platform::SwitchText& hint = platform::switches().disc_hint; hint && is_file(*hint)) {
    r.default_path = *hint;
  }
  r.inline_in_setup = inline_in_setup;
  return r;
}

FilePickerRequest build_bios_request(const char* title, const std::vector<std::string>& host_patterns,
                                     const char* host_label, const std::string& bios_path, bool inline_in_setup) {
  FilePickerRequest r;
  r.title = title && title[0] ? title : "Select BIOS file";
  if (!host_patterns.empty()) {
    for (const std::string& p : host_patterns)
      if (!p.empty()) r.filters.push_back(p);
    r.filter_description = host_label ? host_label : "BIOS image";
  } else {
    r.filters = {"*.bin", "*.rom"};
    r.filter_description = "BIOS image (.bin .rom)";
  }
  r.default_path = bios_path;
  r.inline_in_setup = inline_in_setup;
  return r;
}

bool queue_file_selection(int kind, const std::string& start_path, PickerCallback callback) {
  // Called inside a frame: refusing keeps the launcher running.
  if (g_pending.pending) return false;
  g_pending = PendingFileSelection{true, kind, start_path, std::move(callback)};
  return true;
}

PendingFileSelection take_file_selection() {
  PendingFileSelection taken = std::move(g_pending);
  g_pending = PendingFileSelection{};
  return taken;
}
