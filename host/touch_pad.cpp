#include "host/touch_pad.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/host_menu.h"
#include "host/host_overlay.h"
#include "host/host_window_state.h"
#include "host/touch_input.h"

namespace velmorant {

namespace {

bool in_grown(const TouchPadRect& r, float x, float y, float grow) {
  return x >= r.x - grow && x <= r.x + r.w + grow && y >= r.y - grow && y <= r.y + r.h + grow;
}

void labelled_button(HostOverlay& p, const TouchPadRect& r, float rounding, bool pressed, float q, float lw,
                     const char* label) {
  p.fill_rect(r.x, r.y, r.w, r.h, rounding, pressed ? kPadPressed : kPadBody, true);
  p.stroke_rect(r.x, r.y, r.w, r.h, rounding, lw, kPadOutline, true);
  if (!p.supports_text()) return;
  const float size = std::min(3.4f * q, 0.62f * r.h);
  p.draw_text(r.x + r.w / 2, r.y + (r.h - size) / 2, size, kPadLabel, label, 1, true);
}

void round_button(HostOverlay& p, float x, float y, float radius, uint32_t body, bool pressed, float q, float lw,
                  const char* label) {
  p.fill_circle(x, y, radius, pressed ? kPadPressed : body, true);
  p.stroke_circle(x, y, radius, lw, kPadOutline, true);
  if (p.supports_text()) p.draw_text(x, y - 2.6f * q, 5.2f * q, kPadLabel, label, 1, true);
}

bool toggle_shown(const HostWindowState& s) { return s.game_touch && (s.touch_controls || s.mouse_as_touch); }

}  // namespace

TouchPadLayout touch_pad_layout(const HostWindowState& s) {
  const float W = float(s.layout_cache.drawable_w), H = float(s.layout_cache.drawable_h);
  const PresentLayout& g = s.layout_cache.layout;
  const float gx = float(g.x), gy = float(g.y), gw = float(g.w), gh = float(g.h);
  const float p = std::max(s.touch_px_per_mm, 1.0f);
  const float left = float(s.safe_insets[0]), top = float(s.safe_insets[1]);
  const float right = W - float(s.safe_insets[2]), bottom = H - float(s.safe_insets[3]);
  const float safe_w = right - left;
  const bool portrait = H > W;

  float scale = 1.0f;
  if (portrait) {
    scale = std::clamp(safe_w / p / 63.95f, 0.65f, 1.0f);
    const float free_mm = (bottom - (gy + gh)) / p;
    if (free_mm >= 32.5f) scale = std::min(scale, free_mm / 50.0f);
  }
  const float u = scale * p;
  TouchPadLayout l;
  l.dpad_radius = 11.5f * u;
  l.dpad_arm = 9.0f * u;
  l.a_radius = l.b_radius = 6.5f * u;
  const float gap = 4.0f * u;
  const float lr_w = 18.0f * u, lr_h = 7.5f * u, ss_w = 11.0f * u, ss_h = 4.5f * u;
  const float r = l.a_radius;
  float ss_y;
  if (!portrait) {
    const float left_space = std::max(0.0f, gx - left), right_space = std::max(0.0f, right - (gx + gw));
    l.dpad_x = left_space >= 2 * (gap + l.dpad_radius) ? left + left_space / 2 : left + gap + l.dpad_radius;
    const float cluster_x =
        right_space >= 2 * (gap + 13.975f * p) ? right - right_space / 2 : right - gap - 13.975f * p;
    l.dpad_y = bottom - gap - l.dpad_radius - 6.0f * p;
    const float cluster_y = l.dpad_y;
    l.a_x = cluster_x + 1.15f * r;
    l.a_y = cluster_y - 0.9f * r;
    l.b_x = cluster_x - 1.15f * r;
    l.b_y = cluster_y + 0.9f * r;
    l.l_rect = {left + gap, top + gap, lr_w, lr_h};
    l.r_rect = {right - gap - lr_w, top + gap, lr_w, lr_h};
    ss_y = bottom - gap - ss_h;
  } else {
    const float area_h = 50.0f * u;
    const float below = bottom - (gy + gh);
    const float area_top = below < area_h ? bottom - area_h : gy + gh;
    l.l_rect = {left + gap, area_top, lr_w, lr_h};
    l.r_rect = {right - gap - lr_w, area_top, lr_w, lr_h};
    ss_y = bottom - 0.75f * gap - ss_h;
    l.dpad_x = left + gap + l.dpad_radius;
    l.dpad_y = (area_top + lr_h + ss_y) / 2;
    l.a_x = right - gap - r;
    l.a_y = l.dpad_y - 0.9f * r;
    l.b_x = l.a_x - 2.3f * r;
    l.b_y = l.dpad_y + 0.9f * r;
  }
  const float mid = (left + right) / 2;
  l.select_rect = {mid - ss_w - 3.0f * p, ss_y, ss_w, ss_h};
  l.start_rect = {mid + 3.0f * p, ss_y, ss_w, ss_h};

  const float T = 8.0f * p, th = 0.72f * T;
  float cx, cy;
  if (s.prefs.toggle_saved) {
    cx = left + float(s.prefs.toggle_x) * safe_w;
    cy = top + float(s.prefs.toggle_y) * (bottom - top);
  } else {
    cx = right - 3.0f * p - T / 2;
    cy = bottom - 3.0f * p - 0.36f * T;
  }
  cx = std::max(left + T / 2, std::min(cx, right - T / 2));
  cy = std::max(top + 0.36f * T, std::min(cy, bottom - 0.36f * T));
  l.toggle_rect = {cx - T / 2, cy - 0.36f * T, T, th};
  return l;
}

uint16_t touch_pad_hit(const TouchPadLayout& l, float x, float y, float q) {
  uint16_t keys = 0;
  const float ex = x - l.dpad_x, ey = y - l.dpad_y;
  const float reach = 1.35f * l.dpad_radius;
  if (std::fabs(ex) <= reach && std::fabs(ey) <= reach) {
    const float dz = 0.18f * l.dpad_radius;
    if (std::fabs(ex) > std::fabs(ey)) {
      if (ex > dz)
        keys |= kPadRight;
      else if (ex < -dz)
        keys |= kPadLeft;
    } else {
      if (ey < -dz)
        keys |= kPadUp;
      else if (ey > dz)
        keys |= kPadDown;
    }
  }
  if (std::hypot(x - l.a_x, y - l.a_y) <= 1.3f * l.a_radius) keys |= kPadA;
  if (std::hypot(x - l.b_x, y - l.b_y) <= 1.3f * l.b_radius) keys |= kPadB;
  const float grow = 2.0f * q;
  if (in_grown(l.select_rect, x, y, grow)) keys |= kPadSelect;
  if (in_grown(l.start_rect, x, y, grow)) keys |= kPadStart;
  if (in_grown(l.r_rect, x, y, grow)) keys |= kPadR;
  if (in_grown(l.l_rect, x, y, grow)) keys |= kPadL;
  return keys;
}

bool touch_toggle_hit(const TouchPadLayout& l, float x, float y, float q) {
  return in_grown(l.toggle_rect, x, y, 2.0f * q);
}

uint16_t touch_pad_pressed(const HostWindowState& s) {
  uint16_t keys = 0;
  for (const HostPointerRecord& r : s.pointers)
    if (r.active && r.on_pad) keys |= r.pad_keys;
  return keys;
}

void host_draw_touch_pad(const HostWindowState& s, HostOverlay& p) {
  if (!s.touch_controls || !s.pad_visible) return;
  const TouchPadLayout l = touch_pad_layout(s);
  const uint16_t pressed = touch_pad_pressed(s);
  const float q = s.touch_px_per_mm;
  const float lw = std::max(2.0f, 0.45f * q);
  const float x = l.dpad_x, y = l.dpad_y, rad = l.dpad_radius, arm = l.dpad_arm, corner = 0.2f * arm;
  p.fill_rect(x - arm / 2, y - rad, arm, 2 * rad, corner, kPadBody, true);
  p.fill_rect(x - rad, y - arm / 2, 2 * rad, arm, corner, kPadBody, true);
  const float stub = rad - arm / 2;
  if (pressed & kPadUp) p.fill_rect(x - arm / 2, y - rad, arm, stub, corner, kPadPressed, true);
  if (pressed & kPadDown) p.fill_rect(x - arm / 2, y + arm / 2, arm, stub, corner, kPadPressed, true);
  if (pressed & kPadLeft) p.fill_rect(x - rad, y - arm / 2, stub, arm, corner, kPadPressed, true);
  if (pressed & kPadRight) p.fill_rect(x + arm / 2, y - arm / 2, stub, arm, corner, kPadPressed, true);
  p.stroke_rect(x - arm / 2, y - rad, arm, 2 * rad, corner, lw, kPadOutline, true);
  p.stroke_rect(x - rad, y - arm / 2, 2 * rad, arm, corner, lw, kPadOutline, true);
  round_button(p, l.a_x, l.a_y, l.a_radius, kPadABody, pressed & kPadA, q, lw, "A");
  round_button(p, l.b_x, l.b_y, l.b_radius, kPadBBody, pressed & kPadB, q, lw, "B");
  labelled_button(p, l.l_rect, 2 * q, pressed & kPadL, q, lw, "L");
  labelled_button(p, l.r_rect, 2 * q, pressed & kPadR, q, lw, "R");
  labelled_button(p, l.select_rect, l.select_rect.h / 2, pressed & kPadSelect, q, lw, "SELECT");
  labelled_button(p, l.start_rect, l.start_rect.h / 2, pressed & kPadStart, q, lw, "START");
}

bool host_overlays_wanted(const HostWindowState& s) {
  return s.fps_readout || s.overlay_callback || (s.touch_controls && s.pad_visible) || toggle_shown(s) ||
         (!(s.touch_claims & kTouchClaimLongPress) && s.runtime_menu);
}

bool host_overlays_idle(const HostWindowState& s) {
  if (s.fps_readout || s.overlay_callback || (s.touch_controls && s.pad_visible) || toggle_shown(s)) return false;
  for (const HostPointerRecord& r : s.pointers)
    if (r.active) return false;
  if ((s.touch_claims & kTouchClaimLongPress) || !s.runtime_menu) return true;
  return touch_input().active_pointers().empty();
}

void host_draw_overlays(const HostWindowState& s, HostOverlay& p) {
  if (s.fps_readout && s.fps_value > 0 && p.supports_text()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f fps", s.fps_value);
    const float mm = p.px_per_mm();
    const OverlayInsets in = p.safe_insets();
    const float bx = float(in.left) + 2 * mm, by = float(in.top) + 2 * mm;
    p.fill_rect(bx, by, p.text_width(text, 3 * mm, true) + 2 * mm, 5 * mm, mm, kReadoutBox, true);
    p.draw_text(bx + mm, by + mm, 3 * mm, kPadLabel, text, 0, true);
  }
  if (s.overlay_callback) s.overlay_callback(p);
  // The open menu takes the touches (the pad does not answer then): the pad
  // and its toggle would only cover the menu's rows.
  if (s.runtime_menu && s.runtime_menu->is_open()) return;
  host_draw_touch_pad(s, p);
  if (toggle_shown(s)) {
    const TouchPadRect t = touch_pad_layout(s).toggle_rect;
    bool held = false;
    for (const HostPointerRecord& r : s.pointers) held = held || (r.active && r.on_toggle);
    const uint32_t body = held ? kToggleHeld : s.pad_visible ? kToggleShown : kToggleIdle;
    p.fill_rect(t.x, t.y, t.w, t.h, 0.3f * t.h, body, true);
    p.stroke_rect(t.x, t.y, t.w, t.h, 0.3f * t.h, 1.5f, kToggleOutline, true);
    const float u = 0.18f * t.h, cy = t.y + t.h / 2, lx = t.x + 0.32f * t.w;
    p.fill_rect(lx - 0.4f * u, cy - 1.2f * u, 0.8f * u, 2.4f * u, 0, kToggleIcon, true);
    p.fill_rect(lx - 1.2f * u, cy - 0.4f * u, 2.4f * u, 0.8f * u, 0, kToggleIcon, true);
    p.fill_circle(t.x + 0.68f * t.w, cy - 0.5f * u, 0.55f * u, kToggleIcon, true);
    p.fill_circle(t.x + 0.8f * t.w, cy + 0.5f * u, 0.55f * u, kToggleIcon, true);
  }
  if (!(s.touch_claims & kTouchClaimLongPress) && s.runtime_menu) {
    TouchInput& touch = touch_input();
    const uint32_t hold = touch.config().long_press_ms;
    const uint32_t now = touch_clock_ms();
    const float q = s.touch_px_per_mm;
    for (const TouchPointerState& ptr : touch.active_pointers()) {
      const uint32_t held = now - ptr.down_ms;
      if (ptr.moved || ptr.long_pressed || held < 150 || hold == 0) continue;
      const float progress = std::min(1.0f, float(held) / float(hold));
      p.draw_arc(ptr.dx, ptr.dy, 7 * q, 1.2f * q, 0, progress, kLongPressRing, true);
    }
  }
}

}  // namespace velmorant
