// When the battery save is written during a run: 60 frames after the game's
// last save write, or every 600 frames while it keeps writing.
#pragma once

#include <cstdint>

#include "persistence/battery_save.h"

struct SaveScheduler {
  BatterySaveContext* battery = nullptr;
  bool tracking = false;
  uint64_t last_flush_frame = 0;
  uint64_t last_change_frame = 0;
  uint64_t last_generation = 0;
  // The worst result of the flushes so far (Failed sticks).
  BatterySaveResult worst = BatterySaveResult::Idle;
};

inline constexpr uint64_t kSaveQuietFrames = 60;
inline constexpr uint64_t kSaveMaxIntervalFrames = 600;

// One frame of the cadence at frame counter `frame`; the flush result, or
// Idle when nothing was written.
BatterySaveResult save_scheduler_frame(SaveScheduler& scheduler, uint64_t frame);

// The run loop's form: the frame counter of the machine's picture unit.
BatterySaveResult battery_save_scheduler_tick(SaveScheduler& scheduler, uint64_t frame);
