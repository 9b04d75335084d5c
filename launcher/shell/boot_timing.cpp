#include "launcher/shell/boot_timing.h"
#include "platform/log.h"
#include "platform/switches.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

enum class Timing { kUndecided, kOff, kOn };
Timing g_timing = Timing::kUndecided;
std::chrono::steady_clock::time_point g_first, g_previous;

}  // namespace

void boot_mark(const char* marker) {
  if (g_timing == Timing::kUndecided) {
    g_timing = platform::switches().boot_timing ? Timing::kOn : Timing::kOff;
    g_first = g_previous = std::chrono::steady_clock::now();
  }
  if (g_timing != Timing::kOn) return;
  const auto now = std::chrono::steady_clock::now();
  const double step = std::chrono::duration<double, std::milli>(now - g_previous).count();
  const double total = std::chrono::duration<double, std::milli>(now - g_first).count();
  g_previous = now;
  platform::boot_timing_log.err("+%7.1f ms  total %7.1f ms  %s\n", step, total, marker && marker[0] ? marker : "?");
}
