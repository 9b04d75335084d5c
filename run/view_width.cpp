#include "run/view_width.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "mods/plugin_host.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "run/launch_config.h"
#include "run/run_options.h"
#include "video/ppu.h"

namespace velmorant {

ExtendedViewExtent g_extended_view_extent;

namespace {

constexpr int64_t kMaxWidescreenSteps = 1073741703;

void apply_environment(LaunchConfig& c, const RunOptions& o) {
  const platform::Switches& sw = platform::switches();
  if (!o.view_follows_mods && sw.resize_view) c.resize_view = *sw.resize_view;
  if (sw.touch_emulation) c.touch_emulation = *sw.touch_emulation;
  if (sw.view_density) c.view_density = *sw.view_density;
  if (sw.tcp_observe) c.tcp_observe_port = *sw.tcp_observe;
  if (sw.view_zoom) c.view_zoom = *sw.view_zoom;
}

int64_t requested_width(const LaunchConfig& c, bool resize_active, bool mods_decide_view) {
  int64_t request = resize_active && c.fullscreen != 0 ? 240 : c.view_width;
  bool from_width = false;
  if (const auto& text = platform::switches().view_width) {
    if (const std::optional<int32_t>& value = platform::switches().view_width_value) {
      request = *value;
      from_width = true;
    } else {
      platform::runtime_log.note("ignoring invalid VELMORANT_VIEW_WIDTH='%s' (expected >= 240)\n", text->c_str());
    }
  }
  if (!from_width) {
    if (const std::optional<int32_t>& steps = platform::switches().widescreen;
        steps && *steps >= 0 && *steps <= kMaxWidescreenSteps)
      request = 240 + 2 * int64_t(*steps);
  }
  if (mods_decide_view) {
    if (gba_mod_view_width() > 0)
      request = gba_mod_view_width();
    else if (!gba_mod_adaptive_view())
      request = 240;
  }
  return request;
}

int32_t mode_for(bool resize_active, uint32_t width) {
  return resize_active ? kViewResizeDriven : (width > 240 ? kViewExtendedFixed : kViewFaithful);
}

}  // namespace

uint32_t grant_view_width(int64_t request, uint32_t cap, bool lift_limit) {
  int64_t width = std::clamp<int64_t>(request, 240, kMaxViewWidth);
  if (!lift_limit) width = std::min<int64_t>(width, std::max<uint32_t>(cap, 240));
  return uint32_t(width);
}

void publish_view_extent(const gba::GbaPpu& ppu) {
  ExtendedViewExtent& e = g_extended_view_extent;
  e.left = ppu.margin_left;
  e.right = ppu.margin_right;
  e.larger_margin = std::max(e.left, e.right);
  e.width = 240 + e.left + e.right;
}

void negotiate_view_width(LaunchConfig& c, const RunOptions& o, bool mods_decide_view, gba::GbaPpu& ppu,
                          ViewState& view) {
  apply_environment(c, o);
  const bool lift_limit = platform::switches().ws_wip;
  view.density = c.view_density || o.view_density_default == 1;
  const bool capable = o.view_opt_in != 0 && o.max_resize_width > 240;
  const bool resize_active = c.resize_view && capable && c.window;
  view.descriptor = &o;
  view.resize_active = resize_active;
  view.resize_capable_windowed = capable && c.window;
  view.internal_resolution = o.high_resolution_hooks ? &c.internal_resolution : nullptr;
  view.current_slot = 1;
  view.slot_count = 9;
  view.fast_forward_step = 4;
  view.view_mode = mode_for(resize_active, uint32_t(std::max(c.view_width, 0)));
  if (c.resize_view) {
    platform::runtime_log.note("resize-driven request: capability=%s window=%s max=%u enabled=%s\n",
                               o.view_opt_in ? "yes" : "no", c.window ? "yes" : "no", unsigned(o.max_resize_width),
                               resize_active ? "yes" : "no");
    if (!resize_active)
      platform::runtime_log.note(capable ? "resize-driven view requires a host window; rendering the "
                                           "configured fixed view\n"
                                         : "resize-driven view requested, but this game has not "
                                           "opted in; rendering faithful/fixed view\n");
  }

  const int64_t request = requested_width(c, resize_active, mods_decide_view);
  const uint32_t cap = resize_active ? o.max_resize_width : o.max_view_width;
  const uint32_t width = grant_view_width(request, cap, lift_limit);
  const bool cut_by_cap = !lift_limit && cap <= 240;
  if (width == 240 && request != 240 && cut_by_cap)
    platform::runtime_log.note(
        "extended view requested at %dx160, but this game has not opted in; "
        "rendering faithful 240x160\n",
        int(request));
  else if (width < request)
    platform::runtime_log.note(
        "requested view %dx160 exceeds this game's validated maximum; clamping to "
        "%ux160\n",
        int(request), width);

  ExtendedViewMargins m = centred_margins(width);
  if (o.adjust_margins) o.adjust_margins(&m, 0, 0);
  ppu.set_margins(m.left, m.right, m.top, m.bottom);
  c.view_width = int32_t(ppu.frame_width());
  publish_view_extent(ppu);
  view.view_mode = mode_for(resize_active, ppu.frame_width());

  auto any_margin = [&] { return ppu.margin_left || ppu.margin_right || ppu.margin_top || ppu.margin_bottom; };
  if (!any_margin()) {
    g_extended_view_extent.active = 0;
    return;
  }
  g_extended_view_extent.active = 1;
  if (o.configure_extended_view) {
    o.configure_extended_view(ppu.margin_left, ppu.margin_right);
    view.extended_view_configured = true;
    if (!any_margin()) return;
  }
  platform::runtime_log.note("extended view ON: requested=%dx160 effective=%ux%u margins=%u/%u; %s\n", int(request),
                             ppu.frame_width(), ppu.frame_height(), ppu.margin_left, ppu.margin_right,
                             mods_decide_view ? "disable the game's view mod for the faithful view"
                                              : "set --view-width 240 for the faithful view");
}

}  // namespace velmorant
