// Snapshot files: exactly one snapshot container, written through the shared
// atomic file writer (a reader never sees half a file) and read back whole,
// bounded by the largest container a reader accepts.
#pragma once

#include <string>

#include "persistence/snapshot.h"

// True when `path` now holds the new snapshot; on failure the old file stays.
bool snapshot_save_file(const std::string& path, const SnapshotContext& context, std::string& error);
// True when the machine was restored from the file; on false it is unchanged.
bool snapshot_load_file(const std::string& path, const SnapshotContext& context, std::string& error);

// The same for a file a client names inside `folder`, resolved from the
// folder without following links (platform/folder_files.h).
bool snapshot_save_in_folder(const std::string& folder, const std::string& name, const SnapshotContext& context,
                             std::string& error);
bool snapshot_load_in_folder(const std::string& folder, const std::string& name, const SnapshotContext& context,
                             std::string& error);
