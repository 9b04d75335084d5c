// Autosave: the suspend state written every interval during play, with the
// marker that ties it to the battery save of that moment.
#pragma once

#include <cstdint>
#include <string>

#include "persistence/snapshot.h"
#include "persistence/suspend_files.h"

struct AutosaveContext {
  SnapshotContext snapshot;  // with the mod state registry
  StatePaths paths;
  std::string save_path;  // the battery save
  bool failure_reported = false;
  uint64_t due_frame = 0;
  uint64_t interval_frames = 0;
};

// Writes the suspend state, then its marker; a run of failures is reported
// once. The next due frame is `frame` plus the interval in every case.
void autosave_suspend_state(AutosaveContext& context, uint64_t frame);
