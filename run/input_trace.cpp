#include "run/input_trace.h"

#include <cinttypes>
#include <fstream>

#include "platform/env.h"

namespace velmorant {

InputRecorder::~InputRecorder() {
  if (file) std::fclose(file);
}

InputTraceLine parse_input_trace_line(const std::string& line, uint64_t previous_frame, InputTraceEvent* out) {
  if (line.empty() || line[0] == '#') return InputTraceLine::kSkip;
  unsigned long long frame = 0;
  unsigned int keys = 0;
  // The "0x" literal must match exactly; the digits may be of either case.
  if (std::sscanf(line.c_str(), "%llu,0x%x", &frame, &keys) != 2) return InputTraceLine::kInvalid;
  if (keys > kNoKeysPressed || frame < previous_frame) return InputTraceLine::kInvalid;
  out->frame = frame;
  out->keys = uint16_t(keys);
  return InputTraceLine::kEvent;
}

bool input_recorder_open(InputRecorder& recorder, const std::string& path) {
  if (recorder.file) std::fclose(recorder.file);
  recorder.file = std::fopen(path.c_str(), "w");
  recorder.last = kNoKeysPressed;
  recorder.written = false;
  if (!recorder.file) return false;
  std::fprintf(recorder.file, "%s\n%s\n", kInputTraceMagic, kInputTraceColumns);
  std::fflush(recorder.file);
  return true;
}

void input_recorder_write(InputRecorder& recorder, uint64_t frame, uint16_t keyinput) {
  if (!recorder.file) return;
  const uint16_t keys = keyinput & kNoKeysPressed;
  if (recorder.written && keys == recorder.last) return;
  std::fprintf(recorder.file, "%llu,0x%04X\n", (unsigned long long)frame, unsigned(keys));
  std::fflush(recorder.file);
  recorder.last = keys;
  recorder.written = true;
}

bool read_input_trace(const std::string& path, std::vector<InputTraceEvent>& events, std::string& error) {
  events.clear();
  std::ifstream in(path);
  if (!in) {
    error = "could not open input trace " + path;
    return false;
  }
  std::string line;
  uint64_t previous = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    InputTraceEvent event;
    switch (parse_input_trace_line(line, previous, &event)) {
      case InputTraceLine::kSkip: continue;
      case InputTraceLine::kInvalid: error = "invalid input trace line: " + line; return false;
      case InputTraceLine::kEvent: events.push_back(event); previous = event.frame; break;
    }
  }
  if (events.empty()) {
    error = "input trace has no events: " + path;
    return false;
  }
  return true;
}

int setup_input_trace(InputRecorder& recorder, InputReplay& replay, bool quiet) {
  const auto record = platform::env_value("VELMORANT_INPUT_RECORD");
  const auto play = platform::env_value("VELMORANT_INPUT_REPLAY");
  const bool recording = record && !record->empty();
  const bool replaying = play && !play->empty();
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "[velmorant:runtime] %s\n", message.c_str());
    return 1;
  };
  if (recording && replaying)
    return fail("VELMORANT_INPUT_RECORD and VELMORANT_INPUT_REPLAY are mutually exclusive");
  if (recording) {
    if (!input_recorder_open(recorder, *record)) return fail("could not create input trace " + *record);
    if (!quiet) std::printf("input_record=ENABLED path=\"%s\"\n", record->c_str());
  }
  if (replaying) {
    std::string error;
    if (!read_input_trace(*play, replay.events, error)) return fail(error);
    replay.cursor = 0;
    replay.active = true;
    if (!quiet) std::printf("input_replay=ENABLED path=\"%s\" events=%zu\n", play->c_str(), replay.events.size());
  } else if (!quiet) {
    std::printf("input_replay=DISABLED\n");
  }
  return -1;
}

}  // namespace velmorant
