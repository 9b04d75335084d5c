// The touch record: numbering and rings, the layout's conversions, which
// gestures reach the host, and scripted touches played frame by frame on
// the script clock.
#include <gtest/gtest.h>

#include <thread>

#include "host/touch_commands.h"
#include "host/touch_input.h"

namespace velmorant {
namespace {

TouchEvent event(TouchPhase phase, int32_t pointer, uint32_t t, float x = 100, float y = 100) {
  TouchEvent e;
  e.phase = uint8_t(phase);
  e.pointer = pointer;
  e.t_ms = t;
  e.dx = x;
  e.dy = y;
  return e;
}

class TouchInputTest : public testing::Test {
 protected:
  void SetUp() override {
    touch.reset();
    touch.set_layout(TouchLayout{});
    touch.set_long_press_ms(450);
  }
  TouchInput& touch = touch_input();
};

TEST_F(TouchInputTest, EventsAreNumberedFromOneAndWrapTheRing) {
  touch.submit_pointer_event(event(TouchPhase::move, 1, 5));
  touch.with_records([](const TouchInput& t) {
    EXPECT_EQ(t.event_slot(1).seq, 1u);
    EXPECT_EQ(t.next_event_seq(), 2u);
    return 0;
  });
  for (uint32_t i = 1; i < kTouchEventRing + 1; ++i) touch.submit_pointer_event(event(TouchPhase::move, 1, i));
  touch.with_records([](const TouchInput& t) {
    EXPECT_EQ(t.events_recorded(), kTouchEventRing + 1);
    EXPECT_EQ(t.event_slot(1).seq, kTouchEventRing + 1);  // slot 0 overwritten
    return 0;
  });
  // The frame list keeps only the newest ring's worth.
  const TouchFrame f = touch.advance_frame(3, 100);
  ASSERT_EQ(f.events.size(), kTouchEventRing);
  EXPECT_EQ(f.events.front().seq, 2u);
  EXPECT_EQ(f.events.back().frame, 3u);
  touch.with_records([](const TouchInput& t) {
    EXPECT_EQ(t.event_slot(kTouchEventRing + 1).frame, 3u);
    return 0;
  });
}

TEST_F(TouchInputTest, LayoutConversionsAndDerivedFactors) {
  TouchLayout l;
  l.layout_x = 60;
  l.layout_y = 0;
  l.layout_w = 480;
  l.layout_h = 320;
  l.px_per_mm = 0.2f;
  touch.set_layout(l);
  EXPECT_FLOAT_EQ(touch.layout().px_per_mm, 0.2f);
  EXPECT_FLOAT_EQ(touch.config().px_per_mm, 0.5f);
  EXPECT_FLOAT_EQ(touch.config().view_per_drawable, 0.5f);
  float vx = -1, vy = -1;
  EXPECT_TRUE(touch.drawable_to_view(100, 40, &vx, &vy));
  EXPECT_FLOAT_EQ(vx, 20);
  EXPECT_FLOAT_EQ(vy, 20);
  EXPECT_FALSE(touch.drawable_to_view(540, 40, nullptr, nullptr));  // right edge is outside
  float x = 0, y = 0;
  touch.view_to_drawable(20, 20, &x, &y);
  EXPECT_FLOAT_EQ(x, 100);
  EXPECT_FLOAT_EQ(y, 40);

  l.layout_w = 0;
  touch.set_layout(l);
  EXPECT_FLOAT_EQ(touch.config().view_per_drawable, 0.25f);
  EXPECT_FALSE(touch.drawable_to_view(100, 40, &vx, &vy));
  EXPECT_EQ(vx, 0);
  EXPECT_EQ(vy, 0);
}

TEST_F(TouchInputTest, HostGesturesFollowTheClaims) {
  auto long_press = [&](uint32_t start) {
    touch.submit_pointer_event(event(TouchPhase::down, 1, start));
    touch.poll_long_press(start + 500);
    touch.submit_pointer_event(event(TouchPhase::up, 1, start + 600));
  };
  long_press(0);
  auto queued = touch.take_host_gestures();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, uint8_t(TouchGestureKind::long_press));
  EXPECT_TRUE(touch.take_host_gestures().empty());

  touch.set_claims(kTouchClaimLongPress | kTouchClaimBack);
  long_press(1000);
  TouchGesture back;
  back.kind = uint8_t(TouchGestureKind::back);
  touch.submit_gesture(back);
  EXPECT_TRUE(touch.take_host_gestures().empty());

  TouchGesture two, three;
  two.kind = uint8_t(TouchGestureKind::two_finger_tap);
  three.kind = uint8_t(TouchGestureKind::three_finger_tap);
  touch.submit_gesture(two);
  touch.submit_gesture(three);
  queued = touch.take_host_gestures();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, uint8_t(TouchGestureKind::three_finger_tap));

  for (int i = 0; i < 100; ++i) touch.submit_gesture(three);
  EXPECT_EQ(touch.take_host_gestures().size(), kTouchHostQueue);
}

TEST_F(TouchInputTest, CancelAllEndsPointersWithoutTaps) {
  touch.submit_pointer_event(event(TouchPhase::down, 1, 0));
  touch.submit_pointer_event(event(TouchPhase::down, 2, 10, 300));
  EXPECT_EQ(touch.active_pointers().size(), 2u);
  touch.cancel_all(20);
  EXPECT_TRUE(touch.active_pointers().empty());
  touch.submit_pointer_event(event(TouchPhase::up, 1, 30));
  EXPECT_TRUE(touch.advance_frame(1, 40).gestures.empty());
}

TouchScriptStep step(uint32_t frame, TouchPhase phase, int32_t pointer, float x = 120, float y = 80) {
  return TouchScriptStep{frame, uint8_t(phase), pointer, x, y, 0};
}

TEST_F(TouchInputTest, ScriptPlaysOnTheScriptClockThenLiveTimeResumes) {
  touch.queue_script({step(4, TouchPhase::up, 0), step(0, TouchPhase::down, 0)});  // sorted by frame
  EXPECT_TRUE(touch.script_active());
  TouchFrame f = touch.advance_frame(100, 5000);
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].t_ms, 5000u);
  EXPECT_EQ(f.events[0].source, uint8_t(TouchSource::tcp));
  EXPECT_EQ(f.events[0].frame, 100u);
  EXPECT_FLOAT_EQ(f.events[0].dx, 480);  // view (120, 80) at 4x
  EXPECT_TRUE(f.events[0].in_view);
  for (uint64_t frame = 101; frame < 104; ++frame) EXPECT_TRUE(touch.advance_frame(frame, 9999).events.empty());
  f = touch.advance_frame(104, 9999);
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].t_ms, 5067u);  // llround(4 x 16.7427)
  ASSERT_EQ(f.gestures.size(), 1u);
  EXPECT_EQ(f.gestures[0].kind, uint8_t(TouchGestureKind::tap));
  // No pointer is left, so the clock stops after one more step of 17 ms.
  EXPECT_EQ(touch.advance_frame(105, 9999).t_ms, 5084u);
  EXPECT_FALSE(touch.script_active());
  EXPECT_EQ(touch.advance_frame(106, 12345).t_ms, 12345u);
}

TEST_F(TouchInputTest, ScriptClockDrainsWhilePointersStayDown) {
  touch.queue_script({step(0, TouchPhase::down, 3)});
  EXPECT_EQ(touch.advance_frame(10, 1000).t_ms, 1000u);
  EXPECT_EQ(touch.advance_frame(11, 50).t_ms, 1017u);
  EXPECT_EQ(touch.advance_frame(12, 50).t_ms, 1034u);
  // A new script while draining continues the script's time line.
  touch.queue_script({step(0, TouchPhase::up, 3)});
  TouchFrame f = touch.advance_frame(13, 50);
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].t_ms, 1034u);
}

TEST_F(TouchInputTest, StepsOfOneFrameKeepTheirOrderAndAnEmptyScriptCancels) {
  touch.queue_script({step(0, TouchPhase::down, 1), step(0, TouchPhase::down, 2), step(0, TouchPhase::down, 3)});
  TouchFrame f = touch.advance_frame(1, 0);
  ASSERT_EQ(f.events.size(), 3u);
  EXPECT_EQ(f.events[0].pointer, 1);
  EXPECT_EQ(f.events[2].pointer, 3);
  touch.queue_script({step(5, TouchPhase::up, 1)});
  touch.queue_script({});
  for (uint64_t frame = 2; frame < 10; ++frame) EXPECT_TRUE(touch.advance_frame(frame, 0).events.empty());
}

TEST_F(TouchInputTest, AFrameBeforeTheScriptStartPlaysNothingYet) {
  touch.queue_script({step(0, TouchPhase::down, 1), step(3, TouchPhase::up, 1)});
  EXPECT_EQ(touch.advance_frame(200, 700).events.size(), 1u);
  // The frame counter went back (a state load): the pending up is not due.
  TouchFrame back = touch.advance_frame(150, 800);
  EXPECT_TRUE(back.events.empty());
  EXPECT_EQ(back.t_ms, 700u);
  EXPECT_EQ(touch.advance_frame(203, 900).events.size(), 1u);
}

TEST_F(TouchInputTest, KeySamplesFillTheirRing) {
  touch.with_records([](const TouchInput& t) {
    EXPECT_EQ(t.key_slot(5).composed, 0x3FF);
    return 0;
  });
  touch.record_key_sample(TouchKeySample{7, 0x3FE, 0x3FD, 0x3FC});
  touch.with_records([](const TouchInput& t) {
    EXPECT_EQ(t.key_samples_recorded(), 1u);
    EXPECT_EQ(t.key_slot(0).synth, 0x3FD);
    return 0;
  });
}

// The input poll, the guest's frame step and the debug server all reach
// the record at once; every operation takes the one lock.
TEST_F(TouchInputTest, ThreeThreadsShareTheRecord) {
  std::thread poll([&] {
    for (uint32_t i = 0; i < 3000; ++i) {
      const TouchPhase phase = i % 3 == 0 ? TouchPhase::down : i % 3 == 1 ? TouchPhase::move : TouchPhase::up;
      touch.submit_pointer_event(event(phase, int32_t(i % 5), i, float(i % 300), 100));
      if (i % 50 == 0) touch.poll_long_press(i);
    }
  });
  uint64_t seen = 0;
  std::thread guest([&] {
    for (uint64_t f = 1; f <= 600; ++f) {
      seen += touch.advance_frame(f, uint32_t(f * 16)).events.size();
      touch.record_key_sample(TouchKeySample{f, 0x3FF, 0x3FF, 0x3FF});
    }
  });
  size_t report_bytes = 0;
  std::thread server([&] {
    for (int i = 0; i < 200; ++i) report_bytes += touch_status_json().size() + touch_events_json(0, 64).size();
  });
  poll.join();
  guest.join();
  server.join();
  seen += touch.advance_frame(601, 9700).events.size();
  EXPECT_EQ(seen, 3000u);
  EXPECT_GT(report_bytes, 0u);
  touch.with_records([](const TouchInput& t) {
    EXPECT_EQ(t.events_recorded(), 3000u);
    EXPECT_EQ(t.key_samples_recorded(), 600u);
    return 0;
  });
}

}  // namespace
}  // namespace velmorant
