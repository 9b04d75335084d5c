// Clocks: a monotonic nanosecond counter for pacing and timing, and the local
// wall clock for the cartridge's real-time clock.
#pragma once

#include <cstdint>

namespace platform {

uint64_t monotonic_ns();

struct LocalTime {
  int year;     // e.g. 2026
  int month;    // 1-12
  int day;      // 1-31
  int weekday;  // 0 = Sunday
  int hour;     // 0-23
  int minute;
  int second;
};

// Local time of the given Unix time in seconds.
LocalTime local_time_of(int64_t unix_seconds);
LocalTime local_time_now();
int64_t unix_time_now();

// Sleeps the calling thread for about the given number of nanoseconds.
void sleep_ns(uint64_t ns);
// Sleeps until the monotonic clock reaches the deadline (absolute, so an
// interrupted sleep resumes toward the same instant).
void sleep_until_ns(uint64_t deadline_ns);
void yield_thread();

}  // namespace platform
