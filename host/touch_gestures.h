// Pointer events and the gestures recognised from them: taps, long presses,
// drags with a release velocity, swipes, two- and three-finger taps and
// cancellations. Distances are measured in drawable pixels against
// thresholds in millimetres, velocities reported in view pixels per second.
// The recogniser runs inside TouchInput with its lock held.
#pragma once

#include <cstdint>
#include <vector>

namespace velmorant {

enum class TouchPhase : uint8_t { down = 0, move = 1, up = 2, cancel = 3 };
enum class TouchSource : uint8_t { finger = 0, mouse = 1, tcp = 2 };
enum class TouchGestureKind : uint8_t {
  tap = 0,
  long_press = 1,
  drag_begin = 2,
  drag_move = 3,
  drag_end = 4,
  swipe = 5,
  two_finger_tap = 6,
  three_finger_tap = 7,
  back = 8,
  cancel = 9
};
enum class TouchSwipe : uint8_t { none = 0, left = 1, right = 2, up = 3, down = 4 };

const char* touch_phase_name(uint8_t phase);
const char* touch_gesture_kind_name(uint8_t kind);
const char* touch_source_name(uint8_t source);
const char* touch_swipe_name(uint8_t swipe);

struct TouchEvent {
  uint64_t seq = 0;
  uint32_t t_ms = 0;
  uint64_t frame = 0;
  int32_t pointer = 0;
  uint8_t phase = 0;
  uint8_t source = 0;
  float dx = 0, dy = 0;  // drawable space
  float vx = 0, vy = 0;  // view space
  uint8_t in_view = 0;
};

struct TouchGesture {
  uint64_t seq = 0;
  uint8_t kind = 0;
  int32_t pointer = 0;
  uint32_t t_ms = 0;
  uint64_t frame = 0;
  float x = 0, y = 0;              // view space
  float start_x = 0, start_y = 0;  // view space
  float dx = 0, dy = 0;            // drawable space
  float start_dx = 0, start_dy = 0;
  float velocity_x = 0, velocity_y = 0;  // view pixels per second
  uint32_t duration_ms = 0;
  uint8_t swipe = 0;
  uint8_t fingers = 1;
  uint8_t start_in_view = 0;
  uint8_t source = 0;
};

inline constexpr int kTouchSlots = 10;
inline constexpr int kTouchHistory = 6;

struct TouchPointerSlot {
  uint8_t active = 0;
  int32_t pointer = 0;
  uint8_t source = 0;
  float start_dx = 0, start_dy = 0, start_vx = 0, start_vy = 0;
  float dx = 0, dy = 0, vx = 0, vy = 0;
  uint8_t start_in_view = 0;
  uint32_t down_ms = 0;
  uint8_t moved = 0, dragging = 0, long_pressed = 0;
  float hist_x[kTouchHistory] = {}, hist_y[kTouchHistory] = {};
  uint32_t hist_t[kTouchHistory] = {};
  int32_t hist_count = 0;
  int32_t hist_head = 0;
};

struct TouchRecognizerState {
  float px_per_mm = 6.0f;
  float view_per_drawable = 0.25f;
  float tap_slop_mm = 2.5f;
  uint32_t long_press_ms = 450;
  float swipe_min_mm = 8.0f;
  float swipe_min_mm_per_s = 120.0f;
  uint32_t finger_spread_ms = 200;
  uint32_t multi_tap_max_ms = 450;
  TouchPointerSlot slots[kTouchSlots];
  uint8_t sequence_active = 0;
  uint32_t sequence_start_ms = 0;
  int32_t max_fingers = 0;
  uint8_t sequence_moved = 0;
  uint8_t multi = 0;
};

// Processes one event and appends the gestures it makes.
void touch_recognise_gestures(TouchRecognizerState& state, const TouchEvent& event, std::vector<TouchGesture>& out);
// A long_press for every still pointer whose hold time has run out.
void touch_detect_long_press(TouchRecognizerState& state, uint32_t now, std::vector<TouchGesture>& out);
// Ends every pointer; pointers that were dragging or long-pressed get a cancel.
void touch_end_all_pointers(TouchRecognizerState& state, uint32_t now, std::vector<TouchGesture>& out);

}  // namespace velmorant
