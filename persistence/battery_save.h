// The battery save file: the save chip's bytes, written through a temporary
// file and published over the save path in one step, with a backup of the
// old file before a write that would shrink it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gba {
class GbaBus;
}

enum class BatterySaveResult : int {
  Idle = 0,     // nothing to write: no chip, no save path, or nothing changed
  Flushed = 1,  // written and published
  Failed = 2,   // not written, or written but not published
};

// The binding every caller of the writer shares for one run.
struct BatterySaveContext {
  gba::GbaBus* machine = nullptr;
  std::string save_path;
  bool quiet = false;  // no "save_flushed" status line
  std::string error;
};

BatterySaveResult write_battery_save(gba::GbaBus& machine, const std::string& save_path, bool quiet,
                                     std::string& error);
BatterySaveResult write_battery_save(BatterySaveContext& context);

// The whole file; false with "could not open ", "could not stat " or
// "could not read " and the path in `error`.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
