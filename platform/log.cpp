#include "platform/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform {

namespace {

// The kept lines: other threads print too.
struct KeptLines {
  std::mutex mutex;
  bool keeping = false;
  std::string building;  // the line printed so far
  std::string last;      // the last finished non-empty line
};

KeptLines& kept() {
  // Never destroyed: other threads may still print while the process exits.
  static KeptLines& k = *new KeptLines;
  return k;
}

void keep(const char* text) {
  KeptLines& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  if (!k.keeping) return;
  for (const char* p = text; *p; ++p) {
    if (*p != '\n') {
      if (k.building.size() < 4096) k.building += *p;
      continue;
    }
    if (!k.building.empty()) k.last = k.building;
    k.building.clear();
  }
}

// Read by the sound and compiler threads' lines too.
std::atomic<bool> g_quiet{false};

bool keeping() {
  KeptLines& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  return k.keeping;
}

}  // namespace

LastErrorLine::LastErrorLine() {
  KeptLines& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  k.keeping = true;
  k.building.clear();
  k.last.clear();
}

LastErrorLine::~LastErrorLine() {
  KeptLines& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  k.keeping = false;
}

std::string LastErrorLine::text() const {
  KeptLines& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  return k.building.empty() ? k.last : k.building;
}

void vout(const char* format, va_list args) { std::vfprintf(stdout, format, args); }

namespace {

std::string formatted(const char* tag, const char* format, va_list args) {
  std::string line = tag;
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return line;
  if (size_t(n) < sizeof small) return line + small;
  const size_t start = line.size();
  line.resize(start + size_t(n) + 1);
  std::vsnprintf(line.data() + start, size_t(n) + 1, format, args);
  line.resize(start + size_t(n));
  return line;
}

}  // namespace

void verr(const char* format, va_list args) {
  if (keeping()) {
    char line[2048];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    keep(line);
  }
  std::vfprintf(stderr, format, args);
}

void out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vout(format, args);
  va_end(args);
}

void err(const char* format, ...) {
  va_list args;
  va_start(args, format);
  verr(format, args);
  va_end(args);
}

void out_text(const char* text) { std::fputs(text, stdout); }

void err_text(const char* text) {
  keep(text);
  std::fputs(text, stderr);
}

void out_now(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vout(format, args);
  va_end(args);
  std::fflush(stdout);
}

void flush() {
  std::fflush(stdout);
  std::fflush(stderr);
}

void set_quiet(bool quiet) { g_quiet.store(quiet, std::memory_order_relaxed); }

bool quiet() { return g_quiet.load(std::memory_order_relaxed); }

void status(const char* format, ...) {
  if (quiet()) return;
  va_list args;
  va_start(args, format);
  vout(format, args);
  va_end(args);
}

void status_now(const char* format, ...) {
  if (quiet()) return;
  va_list args;
  va_start(args, format);
  vout(format, args);
  va_end(args);
  std::fflush(stdout);
}

void LogCategory::verr(const char* format, va_list args) const { err_text(formatted(tag_, format, args).c_str()); }

void LogCategory::err(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  verr(format, args);
  va_end(args);
}

void LogCategory::note(const char* format, ...) const {
  if (quiet()) return;
  va_list args;
  va_start(args, format);
  verr(format, args);
  va_end(args);
}

}  // namespace platform
