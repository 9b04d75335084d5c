// The frame deadline clock, and the run driver's small file utilities.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmorant {

// Where the pacer reads time and how it sleeps; tests substitute a fake.
struct PacerClock {
  int64_t (*now_ns)(void* context);
  void (*sleep_until_ns)(void* context, int64_t deadline_ns);
  void (*yield)(void* context);
  void* context;
};

PacerClock system_pacer_clock();

class FramePacer {
 public:
  explicit FramePacer(double frames_per_second, PacerClock clock = system_pacer_clock());
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;

  // Restarts the deadline one period from now, so a stall is not caught up.
  void reset();
  // Waits for the deadline after `frames` produced frames (1 in the steady state).
  void wait(uint64_t frames);

  int64_t period_ns = 0;
  int64_t next_deadline_ns = 0;
  bool unpaced = false;

 private:
  PacerClock clock_;
};

// Frame rate of the handheld: 2^24 cycles per second over 280,896 cycles per frame.
inline constexpr double kHandheldFrameRate = 16777216.0 / 280896.0;

std::vector<uint8_t> read_file_bytes(const std::string& path, std::string* error);
std::string concat_message(const char* prefix, const std::string& text);
// True when the marker's digest token matches the battery save as it is now.
bool suspend_marker_matches(const std::string& marker_path, const std::string& save_path);

}  // namespace velmorant
