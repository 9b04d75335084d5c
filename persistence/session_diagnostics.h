// Session diagnostics: one small JSON record of how a play session ended
// (reason, time, frame, what the touch input saw, what the game reports),
// written on request for games with touch input or a session report; the
// newest eight remain.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

using SessionTextSink = void (*)(void* context, const char* data, uint64_t length);

struct SessionDiagnosticsSource {
  bool touch_input = false;                 // the game takes touch input
  std::function<std::string()> touch_json;  // the touch system's session object
  void (*game_json)(SessionTextSink sink, void* context) = nullptr;
  std::string directory = "diagnostics";
};

inline constexpr size_t kSessionFilesKept = 8;

// Appends to the std::string at `context`.
void session_text_sink(void* context, const char* data, uint64_t length);

// Nothing unless VELMORANT_SESSION_DIAGNOSTICS is on and the game has touch
// input or a session report.
void write_session_diagnostics(const SessionDiagnosticsSource& source, const char* reason, uint64_t frame);
