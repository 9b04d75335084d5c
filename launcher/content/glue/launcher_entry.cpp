#include "launcher/content/glue/launcher_entry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/content/native_dialogs.h"

namespace {

std::string g_version_text;
std::string g_relaunch_note;

enum class Timing { kUndecided, kOff, kOn };
Timing g_timing = Timing::kUndecided;
std::chrono::steady_clock::time_point g_first, g_previous;

bool switch_on(const char* value) { return value && value[0] && value[0] != '0'; }

}  // namespace

int launcher_filter_args(int* argc, char** argv) {
  if (!argc || !argv || *argc < 1) return 0;
  for (int i = 1; i < *argc; ++i)
    if (!argv[i]) return 0;
  int result = 0, out = 1, i = 1;
  for (; i < *argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--") == 0) break;
    if (std::strcmp(a, "--launcher") == 0) {
      result = 1;
    } else if (std::strcmp(a, "--no-launcher") == 0 || std::strcmp(a, "--skip-launcher") == 0) {
      result = 2;
    } else {
      argv[out++] = argv[i];
    }
  }
  for (; i < *argc; ++i) argv[out++] = argv[i];
  *argc = out;
  argv[out] = nullptr;
  return result;
}

int launcher_should_skip(int filter_result, int stored_skip) {
  return filter_result == 2 || (stored_skip != 0 && filter_result != 1) ? 1 : 0;
}

void launcher_set_version_text(const char* text) { g_version_text = text ? std::string(text).substr(0, 127) : ""; }

const char* launcher_version_text() { return g_version_text.c_str(); }

void launcher_set_relaunch_note(const char* text) { g_relaunch_note = text ? std::string(text).substr(0, 511) : ""; }

int launcher_relaunch_note(char* buffer, size_t capacity) {
  if (!buffer || capacity == 0 || g_relaunch_note.empty()) return 0;
  const size_t n = std::min(capacity - 1, g_relaunch_note.size());
  std::memcpy(buffer, g_relaunch_note.data(), n);
  buffer[n] = '\0';
  return 1;
}

void boot_mark(const char* marker) {
  if (g_timing == Timing::kUndecided) {
    const char* first = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
    const char* value = first && first[0] ? first : std::getenv("KVX_BOOT_TIMING");
    g_timing = switch_on(value) ? Timing::kOn : Timing::kOff;
    g_first = g_previous = std::chrono::steady_clock::now();
  }
  if (g_timing != Timing::kOn) return;
  const auto now = std::chrono::steady_clock::now();
  const double step = std::chrono::duration<double, std::milli>(now - g_previous).count();
  const double total = std::chrono::duration<double, std::milli>(now - g_first).count();
  g_previous = now;
  std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", step, total,
               marker && marker[0] ? marker : "?");
  std::fflush(stderr);
}

int run_window(LauncherSession&) {
  if (run_picker_selftest()) return kWindowUnavailable;
  std::fputs("[launcher] no launcher window in this build\n", stderr);
  return kWindowUnavailable;
}
