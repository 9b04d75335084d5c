#include "diagnostics/diagnostics_settings.h"

#include <sstream>

#include "platform/files.h"

namespace {

std::string trim(const std::string& s) {
  const char* blanks = " \t\r";
  const size_t a = s.find_first_not_of(blanks);
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

}  // namespace

DiagnosticsReplayCapture read_diagnostics_replay_capture(const std::string& config_path) {
  DiagnosticsReplayCapture result;
  std::string text, error;
  if (!platform::read_file(config_path, text, error, platform::kSettingsFileLimit)) return result;
  std::istringstream in(text);
  bool in_section = false;
  // Bounded: a configuration file of more than a few lines of this length is
  // not one; a longer line is ignored.
  for (std::string raw; std::getline(in, raw);) {
    if (raw.size() > 65536) continue;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      in_section = trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)) == "Diagnostics";
      continue;
    }
    const size_t eq = line.find('=');
    if (!in_section || eq == std::string::npos || trim(line.substr(0, eq)) != "replay_capture") continue;
    result.found = true;
    result.on = trim(line.substr(eq + 1)) != "0";
  }
  return result;
}

bool diagnostics_replay_capture_setting(const std::string& config_path, bool fallback) {
  const DiagnosticsReplayCapture r = read_diagnostics_replay_capture(config_path);
  return r.found ? r.on : fallback;
}
