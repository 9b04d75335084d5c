// The on-screen pad: its layout around the picture (sized in millimetres,
// inside the safe area), the keys under a touch point, its drawing, and the
// per-frame pass that draws every host overlay in order.
#pragma once

#include <cstdint>

namespace velmorant {

struct HostWindowState;
class HostOverlay;

struct TouchPadRect {
  float x = 0, y = 0, w = 0, h = 0;
};

struct TouchPadLayout {
  float dpad_x = 0, dpad_y = 0, dpad_radius = 0, dpad_arm = 0;
  float a_x = 0, a_y = 0, a_radius = 0;
  float b_x = 0, b_y = 0, b_radius = 0;
  TouchPadRect l_rect, r_rect, select_rect, start_rect, toggle_rect;
};

// Key bits in the key register's order (set = pressed).
enum TouchPadKey : uint16_t {
  kPadA = 0x001,
  kPadB = 0x002,
  kPadSelect = 0x004,
  kPadStart = 0x008,
  kPadRight = 0x010,
  kPadLeft = 0x020,
  kPadUp = 0x040,
  kPadDown = 0x080,
  kPadR = 0x100,
  kPadL = 0x200
};

// Colours, red in the low byte.
inline constexpr uint32_t kPadBody = 0x961C100C, kPadPressed = 0xE64AD6FF, kPadOutline = 0xD2FCF4F0;
inline constexpr uint32_t kPadABody = 0xBE4034C4, kPadBBody = 0xBEC87828, kPadLabel = 0xEBFFFFFF;
inline constexpr uint32_t kReadoutBox = 0xAA000000;
inline constexpr uint32_t kToggleIdle = 0x6E261A14, kToggleShown = 0x784AD6FF, kToggleHeld = 0xAAFFD250;
inline constexpr uint32_t kToggleOutline = 0x96F8EEE6, kToggleIcon = 0xBEF8EEE6, kLongPressRing = 0xC8FFD250;

TouchPadLayout touch_pad_layout(const HostWindowState& state);
uint16_t touch_pad_hit(const TouchPadLayout& layout, float x, float y, float px_per_mm);
// The toggle hit test: its rectangle grown by 2 mm on every side.
bool touch_toggle_hit(const TouchPadLayout& layout, float x, float y, float px_per_mm);
// The keys held by the fingers on the pad.
uint16_t touch_pad_pressed(const HostWindowState& state);

void host_draw_touch_pad(const HostWindowState& state, HostOverlay& painter);
void host_draw_overlays(const HostWindowState& state, HostOverlay& painter);
// Whether the overlay pass has anything to draw this frame.
bool host_overlays_wanted(const HostWindowState& state);
// Whether host_draw_overlays would draw nothing now: no readout, callback,
// pad, toggle or long-press ring (no finger down).
bool host_overlays_idle(const HostWindowState& state);

}  // namespace velmorant
