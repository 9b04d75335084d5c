// The process-wide touch record: up to ten pointers, numbered rings of the
// pointer events, gestures and per-frame key words that diagnostics read
// back, the screen layout for converting drawable and view positions, and
// scripted touches played frame by frame. The main loop, the thread that
// runs the guest and the debug-server thread all reach it, so every public
// operation takes its one mutex (and none nests it).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "host/touch_gestures.h"

namespace velmorant {

struct TouchLayout {
  int32_t drawable_w = 960, drawable_h = 640;
  int32_t layout_x = 0, layout_y = 0, layout_w = 960, layout_h = 640;
  int32_t scale = 4;
  int32_t view_w = 240, view_h = 160;
  uint32_t margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
  float px_per_mm = 6.0f;
  int32_t inset_left = 0, inset_top = 0, inset_right = 0, inset_bottom = 0;
};

struct TouchPointerState {
  int32_t pointer = 0;
  float vx = 0, vy = 0, dx = 0, dy = 0;
  float start_vx = 0, start_vy = 0;
  uint32_t down_ms = 0;
  uint8_t moved = 0, long_pressed = 0;
};

// One emulated frame of keys, each a 10-bit active-low key word.
struct TouchKeySample {
  uint64_t frame = 0;
  uint16_t host = 0x3FF, synth = 0x3FF, composed = 0x3FF;
};

struct TouchScriptStep {
  uint32_t frame = 0;  // frames after the script starts
  uint8_t phase = 0;
  int32_t pointer = 0;
  float x = 0, y = 0;
  uint8_t drawable_space = 0;
};

struct TouchFrame {
  std::vector<TouchEvent> events;
  std::vector<TouchGesture> gestures;
  std::vector<TouchPointerState> pointers;
  uint32_t t_ms = 0;
};

struct TouchRecognizerConfig {
  float px_per_mm = 6.0f, view_per_drawable = 0.25f;
  float tap_slop_mm = 2.5f;
  uint32_t long_press_ms = 450;
  float swipe_min_mm = 8.0f, swipe_min_mm_per_s = 120.0f;
  uint32_t finger_spread_ms = 200, multi_tap_max_ms = 450;
};

inline constexpr uint32_t kTouchClaimLongPress = 0x02;
inline constexpr uint32_t kTouchClaimBack = 0x20;
inline constexpr size_t kTouchEventRing = 8192;
inline constexpr size_t kTouchGestureRing = 4096;
inline constexpr size_t kTouchKeyRing = 16384;
inline constexpr size_t kTouchHostQueue = 64;
// Milliseconds per emulated frame on the script clock.
inline constexpr double kTouchScriptFrameMs = 16.7427;

class TouchInput {
 public:
  TouchInput();

  void set_layout(const TouchLayout& layout);
  TouchLayout layout() const;
  void set_claims(uint32_t claims);
  uint32_t claims() const;
  void set_long_press_ms(uint32_t ms);
  TouchRecognizerConfig config() const;
  bool drawable_to_view(float x, float y, float* vx, float* vy) const;
  void view_to_drawable(float vx, float vy, float* x, float* y) const;

  void submit_pointer_event(const TouchEvent& event);
  void submit_gesture(const TouchGesture& gesture);
  void poll_long_press(uint32_t now);
  void cancel_all(uint32_t now);
  std::vector<TouchGesture> take_host_gestures();
  std::vector<TouchPointerState> active_pointers() const;
  void queue_script(std::vector<TouchScriptStep> steps);
  bool script_active() const;
  TouchFrame advance_frame(uint64_t frame, uint32_t now);
  void record_key_sample(const TouchKeySample& sample);
  void reset();

  // Runs `read` with the lock held; the reports build their text inside.
  template <typename F>
  auto with_records(F&& read) const {
    std::lock_guard lock(mutex_);
    return read(*this);
  }

  // Read with the lock held (through with_records).
  uint64_t next_event_seq() const { return next_event_; }
  uint64_t next_gesture_seq() const { return next_gesture_; }
  uint64_t events_recorded() const { return events_total_; }
  uint64_t gestures_committed() const { return gestures_total_; }
  uint64_t key_samples_recorded() const { return keys_total_; }
  const TouchEvent& event_slot(uint64_t seq) const { return events_[(seq - 1) % kTouchEventRing]; }
  const TouchGesture& gesture_slot(uint64_t seq) const { return gestures_[(seq - 1) % kTouchGestureRing]; }
  const TouchKeySample& key_slot(uint64_t n) const { return keys_[n % kTouchKeyRing]; }
  const TouchLayout& layout_locked() const { return layout_; }
  uint32_t claims_locked() const { return claims_; }
  size_t active_pointer_count_locked() const;
  size_t script_pending_locked() const { return script_.size(); }
  bool script_clock_locked() const { return script_clock_; }

 private:
  void update_factors();
  void record_event(TouchEvent event);
  void commit(std::vector<TouchGesture>& gestures);
  std::vector<TouchPointerState> pointers_locked() const;

  mutable std::mutex mutex_;
  TouchRecognizerState recogniser_;
  TouchLayout layout_;
  uint32_t claims_ = 0;
  uint64_t next_event_ = 1, next_gesture_ = 1;
  uint64_t events_total_ = 0, gestures_total_ = 0, keys_total_ = 0;
  std::vector<TouchEvent> events_;
  std::vector<TouchGesture> gestures_;
  std::vector<TouchKeySample> keys_;
  std::vector<TouchEvent> frame_events_;
  std::vector<TouchGesture> frame_gestures_;
  std::vector<TouchGesture> host_gestures_;
  std::deque<TouchScriptStep> script_;
  bool script_running_ = false;
  uint64_t script_start_frame_ = 0;
  int32_t script_base_ms_ = 0;
  bool script_clock_ = false;
  int32_t script_time_ = 0;
};

// The one touch record, built on first use.
TouchInput& touch_input();
// Milliseconds since the first call, on a steady clock.
uint32_t touch_clock_ms();

// Drawable -> view conversion of a layout; false when the point is not in
// the picture (or the layout is empty: then the outputs are 0).
bool touch_layout_to_view(const TouchLayout& layout, float x, float y, float* vx, float* vy);
void touch_layout_to_drawable(const TouchLayout& layout, float vx, float vy, float* x, float* y);

}  // namespace velmorant
