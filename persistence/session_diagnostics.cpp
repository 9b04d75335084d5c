#include "persistence/session_diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/switches.h"

namespace fs = std::filesystem;

void session_text_sink(void* context, const char* data, uint64_t length) {
  static_cast<std::string*>(context)->append(data, size_t(length));
}

namespace {

bool session_file_name(const std::string& name) {
  return name.size() >= 8 && name.rfind("session-", 0) == 0 && fs::path(name).extension() == ".json";
}

void prune(const std::string& directory) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    if (session_file_name(p.filename().string())) files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  // Names begin with the time in seconds, so the lowest are the oldest.
  for (size_t i = 0; i + kSessionFilesKept < files.size(); ++i) fs::remove(files[i], ec);
}

}  // namespace

void write_session_diagnostics(const SessionDiagnosticsSource& source, const char* reason, uint64_t frame) {
  if (!source.touch_input && !source.game_json) return;
  if (!platform::switches().session_diagnostics) return;
  std::error_code ec;
  fs::create_directories(source.directory, ec);

  const long long now = (long long)std::time(nullptr);
  char name[96];
  std::snprintf(name, sizeof name, "session-%lld-%llu-%s.json", now, (unsigned long long)frame, reason);
  const std::string path = (fs::path(source.directory) / name).string();

  std::string content;
  content.reserve(size_t(1) << 20);
  char head[160];
  std::snprintf(head, sizeof head, "{\"reason\":\"%s\",\"unix_time\":%lld,\"frame\":%llu,\"touch\":", reason, now,
                (unsigned long long)frame);
  content += head;
  const std::string touch = source.touch_json ? source.touch_json() : std::string();
  content += touch.empty() ? "null" : touch;
  content += ",\"game\":";
  std::string game;
  if (source.game_json) source.game_json(session_text_sink, &game);
  content += game.empty() ? "null" : game;
  content += "}\n";

  std::string error;
  if (!platform::write_file_atomic(path, content.data(), content.size(), error)) {
    platform::runtime_log.err("session diagnostics write FAILED: %s\n", error.c_str());
    return;
  }
  prune(source.directory);
  platform::runtime_log.err("session diagnostics (%s): %s (%zu bytes)\n", reason, path.c_str(), content.size());
}
