// The touch system's debug-connection commands: raw pointer events, queued
// gestures played frame by frame, free scripts, and the JSON reports of the
// recorded events, gestures and synthesised keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmorant {

// True when the line is a touch command; `reply` is then replaced by its one
// reply. False leaves `reply` untouched so that the server can try the line.
bool touch_command(const std::string& line, std::string& reply);
void touch_queued_steps_reply(std::string& reply, size_t count);

std::string touch_status_json();
std::string touch_events_json(uint64_t since, uint64_t limit);
std::string touch_gestures_json(uint64_t since, uint64_t limit);
std::string touch_key_synth_json(uint64_t since_frame, uint64_t limit);
// The four reports in one object, for the session diagnostics.
std::string touch_session_json();

}  // namespace velmorant
