// The battery-save row's file work: what the row shows of the save file,
// kept until the path or the file changes, and the import and clear actions,
// which keep every earlier save as a numbered backup beside it.
#pragma once

#include <cstdint>
#include <string>

struct LauncherModel;

// The save file's size as the row shows it: read again when the path
// changes, after an action, and at most once a second otherwise (the game
// may write its first save meanwhile), not on every frame.
class SaveFileView {
 public:
  // Refreshes from the model's save path at time `now` (seconds); true when
  // the file was looked at again.
  bool update(const LauncherModel* model, double now);
  void invalidate() { known_ = false; }
  const std::string& path() const { return path_; }
  int64_t size() const { return size_; }  // -1: no save yet
  bool exists() const { return size_ >= 0; }

 private:
  bool known_ = false;
  double read_at_ = 0;
  std::string path_;
  int64_t size_ = -1;
};

// What the row's buttons may do now.
struct SaveRowButtons {
  bool import_enabled;
  bool clear_enabled;
  const char* disabled_reason;  // null when both are enabled or nothing to say
};
SaveRowButtons save_row_buttons(const std::string& save_path, bool save_exists, bool game_running);

// Replaces the save with a copy of `chosen`; the old save becomes
// save + ".bak" and earlier backups move to ".bak.1", ".bak.2", ... A
// temporary left by an interrupted import is kept under a numbered name
// first. Importing the save onto itself does nothing. `message` says what
// happened in one line.
bool import_battery_save(const std::string& save, const std::string& chosen, std::string& message);

// Moves the save aside as save + ".bak" (earlier backups numbered as above),
// so the game starts without one and the old save stays recoverable.
bool clear_battery_save(const std::string& save, std::string& message);

// The longest name that keeps its backups inside the path limit.
constexpr size_t kSavePathLimit = 599;
