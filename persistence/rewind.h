// The rewind history: snapshots kept in memory every capture interval, and
// the step back to the newest one at least a second (60 frames) old.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "persistence/snapshot.h"

struct RewindEntry {
  uint64_t frame = 0;
  std::vector<uint8_t> bytes;
};

struct RewindHistory {
  std::deque<RewindEntry> entries;  // oldest first
  size_t capacity = 0;              // 0: no history
  uint64_t interval = 1;            // frames between captures
  uint64_t next_capture_frame = 0;
};

inline constexpr uint64_t kRewindStepFrames = 60;

// The history a game descriptor asks for: one capture every `interval`
// frames (0 counts as 1), enough entries for `seconds` at 60 frames per
// second plus one; none for 0 seconds.
RewindHistory make_rewind_history(uint32_t seconds, uint32_t interval, uint64_t first_capture_frame);

// Takes a snapshot when `frame` is due and moves the next capture frame on,
// also after a failure (false with the reason).
bool rewind_capture(RewindHistory& history, uint64_t frame, const SnapshotContext& context, std::string& error);

enum class RewindResult { NotReady, Failed, Restored };

// Applies the newest entry at or below `frame` - 60 (0 near the start) and
// drops the entries newer than it; the run's frame mark, clock, keys and
// queued sound follow the restored machine. A failed apply keeps the history.
RewindResult rewind_step(RewindHistory& history, uint64_t frame, const SnapshotContext& context,
                         uint64_t& restored_frame, std::string& error);

// After a load from elsewhere: the history is of another timeline.
void rewind_reset(RewindHistory& history, uint64_t next_capture_frame);
