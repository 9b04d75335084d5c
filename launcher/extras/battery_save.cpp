#include "launcher/extras/battery_save.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/content/remembered_paths.h"
#include "launcher/shell/content_accessors.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

bool present(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The first free name `base` + ".1", ".2", ...
std::string free_numbered_name(const std::string& base) {
  for (int n = 1;; ++n) {
    std::string name = base + "." + std::to_string(n);
    if (!present(name)) return name;
  }
}

}  // namespace

bool SaveFileView::update(const LauncherModel* model, double now) {
  const char* p = lm_save_path(model);
  const std::string path = p ? p : "";
  if (known_ && path == path_ && now >= read_at_ && now - read_at_ < 1.0) return false;
  path_ = path;
  size_ = save_file_size(path_.c_str());
  read_at_ = now;
  known_ = true;
  return true;
}

SaveRowButtons save_row_buttons(const std::string& save_path, bool save_exists, bool game_running) {
  if (save_path.empty()) return {false, false, nullptr};
  // The running game flushes its save from memory: an import or a clear
  // made now would be overwritten or undone by its next write.
  if (game_running) return {false, false, "Close the game before importing or clearing its save."};
  return {true, save_exists, nullptr};
}

namespace {

// A temporary left by an interrupted import makes the exclusive create of
// the next one fail, so it is moved to a numbered name (it may hold the only
// copy of something). `kept` names it; false when it cannot be moved.
bool set_aside_stale_temporary(const std::string& save, std::string& kept, std::string& message) {
  const std::string temporary = save + ".import.tmp";
  kept.clear();
  if (!present(temporary)) return true;
  kept = free_numbered_name(temporary);
  std::error_code ec;
  fs::rename(temporary, kept, ec);
  if (!ec) return true;
  message = "cannot move the stale " + temporary + " aside: " + ec.message();
  return false;
}

std::string kept_note(const std::string& kept) {
  return kept.empty() ? "" : " An unfinished import was kept as " + fs::path(kept).filename().string() + ".";
}

}  // namespace

bool import_battery_save(const std::string& save, const std::string& chosen, std::string& message) {
  message.clear();
  if (save.empty() || chosen.empty()) return false;
  if (save == chosen || platform::same_file(save, chosen)) {
    message = "That file is already the save.";
    return false;
  }
  if (save.size() > kSavePathLimit) {
    message = "cannot import over " + save + ": the path is too long";
    return false;
  }
  // A fresh install has no saves folder yet.
  std::error_code ec;
  const fs::path folder = fs::path(save).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec) && !fs::create_directories(folder, ec) && ec) {
    message = "Import failed: cannot create the folder " + folder.string() + ": " + ec.message();
    return false;
  }
  const bool had_save = present(save);
  std::string kept;
  if (!set_aside_stale_temporary(save, kept, message)) return false;
  std::string error;
  if (!import_file_with_backup(chosen, save, error)) {
    message = "Import failed: " + error;
    return false;
  }
  // Only a save that was there has a backup to name.
  message = had_save ? "Save imported; the previous save is kept as " + fs::path(save).filename().string() + ".bak."
                     : std::string("Save imported.");
  message += kept_note(kept);
  return true;
}

bool clear_battery_save(const std::string& save, std::string& message) {
  message.clear();
  if (save.empty()) return false;
  if (save.size() > kSavePathLimit) {
    message = "cannot clear " + save + ": the path is too long";
    return false;
  }
  struct stat st;
  if (::lstat(save.c_str(), &st) != 0) {
    message = "cannot clear " + save + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    message = "cannot clear " + save + ": not a regular file";
    return false;
  }
  std::string kept;
  if (!set_aside_stale_temporary(save, kept, message)) return false;
  // Importing the save over itself runs the one backup rotation the import
  // uses (".bak" newest, older ones numbered), leaving the save unchanged.
  std::string error;
  if (!import_file_with_backup(save, save, error)) {
    message = "cannot back up " + save + ": " + error;
    return false;
  }
  std::error_code ec;
  fs::remove(save, ec);
  if (ec) {
    message = "cannot clear " + save + ": " + ec.message();
    return false;
  }
  message = "Save cleared; it is kept as " + fs::path(save).filename().string() + ".bak." + kept_note(kept);
  return true;
}
