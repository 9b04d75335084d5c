// Touch on a real window: synthetic SDL finger and mouse events through the
// window's poll, the pad's keys, the toggle button, fingers forwarded to the
// touch system, and the menu opened by a gesture with the rest of that
// touch kept out of it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/host_window.h"
#include "host/host_window_state.h"
#include "host/runtime_menu.h"
#include "host/touch_input.h"
#include "host/touch_pad.h"
#include "tests/support/picture.h"
#include "tests/support/scoped_switch.h"

namespace velmorant {
namespace {

namespace fs = std::filesystem;
using testsupport::ScopedSwitch;

class TouchWindow : public testing::Test {
 protected:
  void SetUp() override {
    touch_input().reset();
    // One folder per case: the cases run side by side.
    dir = (fs::path(testsupport::test_output_dir()) / "touch_window" /
           testing::UnitTest::GetInstance()->current_test_info()->name())
              .string();
    testsupport::remove_tree(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(window.create(4, 240, 160, "touch", nullptr, false, false, false, false, 48000));
    window.load_touch_audio_config(dir.c_str());
    frame.assign(240 * 160 * 3, 40);
    window.present(frame.data());
    static const RuntimeMenuItem item{"x.toggle", "Test", "Toggle", nullptr, kMenuToggle, 0, 1, 1};
    RuntimeMenuSpec spec;
    spec.host_items = &item;
    spec.host_item_count = 1;
    menu = runtime_menu_create(&spec);
    window.set_runtime_menu(menu);
  }
  void TearDown() override {
    window.set_runtime_menu(nullptr);
    runtime_menu_destroy(menu);
    window.destroy();
  }
  HostWindowState& state() { return *window.state(); }
  // A finger event at drawable pixels (x, y).
  void finger(uint32_t type, int64_t id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x / float(state().layout_cache.drawable_w);
    e.tfinger.y = y / float(state().layout_cache.drawable_h);
    SDL_PushEvent(&e);
  }
  void mouse_button(uint8_t button) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = button;
    e.button.which = 0;
    e.button.x = 100;
    e.button.y = 100;
    SDL_PushEvent(&e);
  }
  uint16_t poll_keys() { return window.poll_input().keys; }
  // The colour the window shows at drawable point (x, y) after a present.
  SDL_Color shown(float x, float y) {
    window.present(frame.data());
    SDL_Renderer* r = state().renderer;
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(r, &lw, &lh);
    SDL_RenderSetLogicalSize(r, 0, 0);
    SDL_RenderSetViewport(r, nullptr);
    uint8_t rgb[3] = {};
    const SDL_Rect at{int(x), int(y), 1, 1};
    SDL_RenderReadPixels(r, &at, SDL_PIXELFORMAT_RGB24, rgb, 3);
    if (lw > 0) SDL_RenderSetLogicalSize(r, lw, lh);
    return SDL_Color{rgb[0], rgb[1], rgb[2], 255};
  }

  std::string dir;
  HostWindow window;
  RuntimeMenu* menu = nullptr;
  std::vector<uint8_t> frame;
};

TEST_F(TouchWindow, PadFingersHoldKeysAndSlideAcrossTheDpad) {
  {
    ScopedSwitch controls("VELMORANT_TOUCH_CONTROLS", "1");
    window.destroy();
    ASSERT_TRUE(window.create(4, 240, 160, "touch", nullptr, false, false, false, false, 48000));
    window.present(frame.data());
  }
  window.set_touch_policy(true, 0, 1, false);
  ASSERT_TRUE(window.touch_pad_visible());
  const TouchPadLayout pad = touch_pad_layout(state());
  // The pad is drawn over the picture: A in its red body colour, then in the
  // pressed yellow while a finger holds it.
  SDL_Color a = shown(pad.a_x, pad.a_y + 0.6f * pad.a_radius);
  EXPECT_GT(a.r, a.g + 60) << int(a.r) << "," << int(a.g) << "," << int(a.b);
  finger(SDL_FINGERDOWN, 7, pad.a_x, pad.a_y);
  EXPECT_EQ(poll_keys() & 0x001, 0);  // A held
  a = shown(pad.a_x, pad.a_y + 0.6f * pad.a_radius);
  EXPECT_GT(a.g, 150) << int(a.r) << "," << int(a.g) << "," << int(a.b);
  finger(SDL_FINGERDOWN, 8, pad.dpad_x + 0.6f * pad.dpad_radius, pad.dpad_y);
  EXPECT_EQ(poll_keys() & 0x011, 0);  // A and Right
  finger(SDL_FINGERMOTION, 8, pad.dpad_x - 0.6f * pad.dpad_radius, pad.dpad_y);
  uint16_t keys = poll_keys();
  EXPECT_EQ(keys & 0x020, 0);
  EXPECT_NE(keys & 0x010, 0);
  finger(SDL_FINGERUP, 7, pad.a_x, pad.a_y);
  finger(SDL_FINGERUP, 8, pad.dpad_x, pad.dpad_y);
  EXPECT_EQ(poll_keys(), 0x3FF);
  // Pad fingers never reach the touch system.
  EXPECT_TRUE(touch_input().advance_frame(1, touch_clock_ms()).events.empty());
}

TEST_F(TouchWindow, GameFingersAreForwardedWithViewPositions) {
  window.set_touch_policy(true, 0, 0, false);
  finger(SDL_FINGERDOWN, 0x1'0000'0005, 480, 320);
  finger(SDL_FINGERUP, 0x1'0000'0005, 480, 320);
  window.poll_input();
  const TouchFrame f = touch_input().advance_frame(1, touch_clock_ms());
  ASSERT_EQ(f.events.size(), 2u);
  EXPECT_EQ(f.events[0].pointer, 5);  // the identifier's low 31 bits
  EXPECT_EQ(f.events[0].source, uint8_t(TouchSource::finger));
  EXPECT_FLOAT_EQ(f.events[0].vx, 120);
  EXPECT_FLOAT_EQ(f.events[0].vy, 80);
  EXPECT_TRUE(f.events[0].in_view);
  ASSERT_EQ(f.gestures.size(), 1u);
  EXPECT_EQ(f.gestures[0].kind, uint8_t(TouchGestureKind::tap));
}

TEST_F(TouchWindow, AnEleventhFingerIsIgnored) {
  window.set_touch_policy(true, 0, 0, false);
  for (int i = 0; i < 11; ++i) finger(SDL_FINGERDOWN, 100 + i, 50.0f + 60 * float(i), 100);
  window.poll_input();
  int active = 0;
  for (const HostPointerRecord& r : state().pointers) active += r.active;
  EXPECT_EQ(active, 10);
  EXPECT_EQ(touch_input().active_pointers().size(), 10u);
}

TEST_F(TouchWindow, ThreeFingerTapOpensTheMenuAndTheRestOfTheTouchIsSwallowed) {
  window.set_touch_policy(true, 0, 0, false);
  for (int i = 0; i < 3; ++i) finger(SDL_FINGERDOWN, 10 + i, 300.0f + 40 * float(i), 300);
  for (int i = 0; i < 2; ++i) finger(SDL_FINGERUP, 10 + i, 300.0f + 40 * float(i), 300);
  window.poll_input();
  EXPECT_FALSE(menu->is_open());
  // The last finger lifts: a three-finger tap, which opens the menu.
  finger(SDL_FINGERUP, 12, 380, 300);
  window.poll_input();
  ASSERT_TRUE(menu->is_open());
  EXPECT_EQ(state().fingers_down, 0);
  // SDL's mouse events synthesised from the touch stay out of the menu for
  // 250 ms.
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = SDL_BUTTON_LEFT;
  SDL_PushEvent(&click);
  window.poll_input();
  EXPECT_TRUE(menu->is_open());
  EXPECT_GT(int32_t(state().swallow_until - SDL_GetTicks()), 0);
}

TEST_F(TouchWindow, FingersStillDownWhenTheMenuOpensAreSwallowedUntilTheyLift) {
  window.set_touch_policy(true, 0, 0, false);
  touch_input().set_long_press_ms(1);
  finger(SDL_FINGERDOWN, 20, 300, 300);
  window.poll_input();
  SDL_Delay(5);
  window.poll_input();  // the long press is meant for the host
  ASSERT_TRUE(menu->is_open());
  EXPECT_EQ(state().fingers_down, 1);
  finger(SDL_FINGERMOTION, 20, 320, 300);
  finger(SDL_FINGERUP, 20, 320, 300);
  window.poll_input();
  EXPECT_EQ(state().fingers_down, 0);
  const uint32_t until = state().swallow_until;
  EXPECT_GE(int32_t(until - SDL_GetTicks()), 200);
  EXPECT_TRUE(touch_input().active_pointers().empty());
}

TEST_F(TouchWindow, TheToggleShowsThePadAndADragMovesIt) {
  window.set_touch_policy(true, 0, 0, true);  // mouse as touch turns touch controls on
  ASSERT_FALSE(window.touch_pad_visible());
  TouchPadRect t = touch_pad_layout(state()).toggle_rect;
  finger(SDL_FINGERDOWN, 1, t.x + t.w / 2, t.y + t.h / 2);
  finger(SDL_FINGERUP, 1, t.x + t.w / 2 + 2, t.y + t.h / 2);
  window.poll_input();
  EXPECT_TRUE(window.touch_pad_visible());
  EXPECT_NE(testsupport::read_text(dir + "/config.ini").find("pad_visible = 1"), std::string::npos);

  finger(SDL_FINGERDOWN, 2, t.x + t.w / 2, t.y + t.h / 2);
  finger(SDL_FINGERMOTION, 2, 200, 100);
  finger(SDL_FINGERUP, 2, 200, 100);
  window.poll_input();
  EXPECT_TRUE(window.touch_pad_visible());  // a drag neither shows nor hides
  EXPECT_TRUE(state().prefs.toggle_saved);
  t = touch_pad_layout(state()).toggle_rect;
  EXPECT_NEAR(t.x + t.w / 2, 200, 1);
  EXPECT_NEAR(t.y + t.h / 2, 100, 1);
  EXPECT_NE(testsupport::read_text(dir + "/config.ini").find("toggle_x"), std::string::npos);
}

TEST_F(TouchWindow, MouseButtonsStandInForMultiFingerTaps) {
  window.set_touch_policy(true, 0, 0, true);
  mouse_button(SDL_BUTTON_RIGHT);
  window.poll_input();
  TouchFrame f = touch_input().advance_frame(1, touch_clock_ms());
  ASSERT_EQ(f.gestures.size(), 1u);
  EXPECT_EQ(f.gestures[0].kind, uint8_t(TouchGestureKind::two_finger_tap));
  EXPECT_EQ(f.gestures[0].fingers, 2);
  EXPECT_EQ(f.gestures[0].source, uint8_t(TouchSource::mouse));
  EXPECT_FALSE(menu->is_open());
  mouse_button(SDL_BUTTON_MIDDLE);
  window.poll_input();
  EXPECT_TRUE(menu->is_open());
}

TEST_F(TouchWindow, ThePadCanOnlyBeShownWithTouchControls) {
  window.set_touch_pad_shown(true);
  EXPECT_FALSE(window.touch_pad_visible());
  EXPECT_TRUE(state().prefs.pad_visible_saved);
  EXPECT_NE(testsupport::read_text(dir + "/config.ini").find("pad_visible = 0"), std::string::npos);
}

}  // namespace
}  // namespace velmorant
