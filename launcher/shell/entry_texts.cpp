#include "launcher/shell/entry_texts.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {
std::string g_version_text;
std::string g_relaunch_note;
}  // namespace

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
