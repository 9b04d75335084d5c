// The player's default for replay recording: "replay_capture" in section
// [Diagnostics] of config.ini.
#pragma once

#include <string>

struct DiagnosticsReplayCapture {
  bool found = false;
  bool on = false;
};

// A file that is missing or cannot be read counts as one without the key.
DiagnosticsReplayCapture read_diagnostics_replay_capture(const std::string& config_path);
bool diagnostics_replay_capture_setting(const std::string& config_path, bool fallback);
