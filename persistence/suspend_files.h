// Names of the savestate slot, suspend state and suspend marker files of a
// run, and the marker that ties a suspend state to the battery save it was
// taken with.
#pragma once

#include <cstdint>
#include <string>

// Where a run's state files go: the state folder when one is set, else beside
// the cartridge image.
struct StatePaths {
  std::string rom_path;
  std::string state_dir;
};

// With a state directory: "state<N>" inside it; else the cartridge path with
// its extension replaced by ".state<N>".
std::string savestate_slot_path(const StatePaths& paths, int32_t slot);
std::string suspend_state_path(const StatePaths& paths);
std::string suspend_pending_path(const StatePaths& paths);
// Deletes the marker; a missing file and any error are ignored.
void remove_suspend_pending(const StatePaths& paths);

// Two lines: the frame, then the battery save's digest text. False (nothing
// written) when the digest cannot be taken.
bool write_suspend_marker(const std::string& marker_path, const std::string& save_path, uint64_t frame);

// The path with the part of its file name from the last dot replaced by
// `suffix` (a name whose only dot is its first character keeps it).
std::string replace_extension_text(const std::string& path, const std::string& suffix);
