// View width at start-up (the granted width, the margins, the messages) and
// the geometry changes while the game runs: fixed modes, the resize-driven
// sizing of a window and the rule that equal sizes are not applied.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "game/extended_view_hooks.h"
#include "machine/bus.h"
#include "platform/log.h"
#include "run/host_window_port.h"
#include "run/launch_config.h"
#include "run/run_options.h"
#include "run/view_geometry.h"
#include "run/view_width.h"
#include "tests/support/scoped_switch.h"
#include "video/ppu.h"

namespace {

using namespace velmorant;

// Values copied out of one negotiation, because the picture unit and view state it ran on are gone
// once negotiate() returns. view_width is the granted width, not the requested one.
struct Negotiated {
  uint32_t left, right;
  int32_t view_width;
  int32_t mode;
  std::string err;
};

// Options and config are members, so a change made between two negotiate() calls carries into the
// second within one test. GoogleTest builds a new fixture for each test; the call counter and the
// switches outlive it and are reset by hand.
class ViewWidth : public ::testing::Test {
 protected:
  void SetUp() override {
    options.max_view_width = 480;
    options.max_resize_width = 480;
    options.view_opt_in = 1;
    // The tests compare the text on stderr, so quiet mode must be off.
    platform::set_quiet(false);
    g_configure_calls = 0;
  }
  // Switches are set by name and not through the fixture, so one left set would change the widths
  // granted in later tests.
  void TearDown() override {
    for (auto field : {"VELMORANT_VIEW_WIDTH", "VELMORANT_WIDESCREEN", "VELMORANT_WS_WIP"})
      platform::set_switch(field, std::nullopt);
  }
  // The request goes in through config.view_width and the grant comes back in the same field, so a
  // width set there before the call is overwritten. The picture unit and view state start new each
  // time.
  Negotiated negotiate(int32_t width) {
    config.view_width = width;
    gba::GbaPpu ppu;
    ViewState view;
    testing::internal::CaptureStderr();
    negotiate_view_width(config, options, false, ppu, view);
    // Braced initialisers are evaluated left to right. Reading the captured text also ends the
    // capture begun above, so the two calls must stay paired.
    return {ppu.margin_left, ppu.margin_right, config.view_width, view.view_mode,
            testing::internal::GetCapturedStderr()};
  }
  // Passed as a plain function pointer, which can carry no fixture object; that is why the counter
  // it raises is static.
  static void* count_configure(uint32_t, uint32_t) {
    ++g_configure_calls;
    return nullptr;
  }
  static inline int g_configure_calls = 0;
  RunOptions options;
  LaunchConfig config;
};

TEST_F(ViewWidth, MarginsOfFixedWidths) {
  struct Case {
    int32_t request;
    uint32_t left, right;
    int32_t mode;
  };
  // Extra columns are split in half and an odd one goes to the right: 321 - 240 = 81 gives 40 and
  // 41. 600 is first cut to the limit of 480, leaving 240 extra, 120 a side. 100 is below the
  // faithful width and is raised to 240 with no margins.
  for (const Case& c :
       {Case{240, 0, 0, kViewFaithful}, Case{320, 40, 40, kViewExtendedFixed}, Case{321, 40, 41, kViewExtendedFixed},
        Case{600, 120, 120, kViewExtendedFixed}, Case{100, 0, 0, kViewFaithful}}) {
    const Negotiated n = negotiate(c.request);
    EXPECT_EQ(n.left, c.left) << c.request;
    EXPECT_EQ(n.right, c.right) << c.request;
    EXPECT_EQ(n.view_width, int32_t(240 + c.left + c.right)) << c.request;
    EXPECT_EQ(n.mode, c.mode) << c.request;
  }
}

TEST_F(ViewWidth, MessagesAndExtent) {
  options.configure_extended_view = count_configure;
  Negotiated n = negotiate(320);
  EXPECT_EQ(n.err,
            "[velmorant:runtime] extended view ON: requested=320x160 effective=320x160 margins=40/40; set "
            "--view-width 240 for the faithful view\n");
  EXPECT_EQ(g_configure_calls, 1);
  EXPECT_EQ(g_extended_view_extent.width, 320u);
  EXPECT_EQ(g_extended_view_extent.larger_margin, 40u);
  EXPECT_EQ(g_extended_view_extent.active, 1);

  n = negotiate(600);
  EXPECT_NE(n.err.find("[velmorant:runtime] requested view 600x160 exceeds this game's validated maximum; "
                       "clamping to 480x160\n"),
            std::string::npos)
      << n.err;

  // A limit equal to the faithful width counts as no opt-in, although view_opt_in is still 1. The
  // extent left active by the earlier negotiations must also be switched off.
  options.max_view_width = 240;
  n = negotiate(320);
  EXPECT_EQ(n.err,
            "[velmorant:runtime] extended view requested at 320x160, but this game has not opted in; rendering "
            "faithful 240x160\n");
  EXPECT_EQ(n.view_width, 240);
  EXPECT_EQ(g_extended_view_extent.active, 0);
}

TEST_F(ViewWidth, EnvironmentRequests) {
  platform::set_switch("VELMORANT_VIEW_WIDTH", "200");
  Negotiated n = negotiate(260);
  EXPECT_NE(n.err.find("[velmorant:runtime] ignoring invalid VELMORANT_VIEW_WIDTH='200' (expected >= 240)\n"),
            std::string::npos);
  EXPECT_EQ(n.view_width, 260);  // the configured width stays

  // The value is a margin per side, not a width: 240 + 2 * 40 = 320.
  platform::set_switch("VELMORANT_WIDESCREEN", "40");  // used because the width switch was invalid
  n = negotiate(260);
  EXPECT_EQ(n.view_width, 320);

  // Hexadecimal is accepted: 0x190 is 400. The other switch still asks for 320, so this also shows
  // that a valid width switch wins over it.
  platform::set_switch("VELMORANT_VIEW_WIDTH", "0x190");
  n = negotiate(260);
  EXPECT_EQ(n.view_width, 400);

  // Both switches are cleared so that the configured 2000 is the request that meets the limits.
  platform::set_switch("VELMORANT_VIEW_WIDTH", std::nullopt);
  platform::set_switch("VELMORANT_WIDESCREEN", std::nullopt);
  platform::set_switch("VELMORANT_WS_WIP", "1");  // lifts the game's limit, not the absolute one
  EXPECT_EQ(negotiate(2000).view_width, 1280);
  EXPECT_EQ(grant_view_width(2000, 480, false), 480u);
  // A limit of 0 still grants the faithful 240, never less.
  EXPECT_EQ(grant_view_width(300, 0, false), 240u);
}

TEST_F(ViewWidth, ResizeViewNeedsAWindow) {
  config.resize_view = true;
  config.window = false;
  const Negotiated n = negotiate(240);
  EXPECT_NE(n.err.find("[velmorant:runtime] resize-driven request: capability=yes window=no max=480 enabled=no\n"),
            std::string::npos);
  EXPECT_NE(n.err.find("[velmorant:runtime] resize-driven view requires a host window; rendering the configured "
                       "fixed view\n"),
            std::string::npos);
  EXPECT_EQ(n.mode, kViewFaithful);
}

// Calls the negotiation directly because negotiate() passes false for the argument under test.
// With true, the configured 400 is dropped for 240 even though it is within the limit of 480.
TEST_F(ViewWidth, ModsDecideTheWidthWithoutAnAdaptiveView) {
  config.view_width = 400;
  gba::GbaPpu ppu;
  ViewState view;
  negotiate_view_width(config, options, true, ppu, view);
  EXPECT_EQ(config.view_width, 240);
}

// A window whose drawable size the test sets.
class FakeWindow : public NullHostWindow {
 public:
  // The size is recorded even when the call reports failure, so texture_w shows what was asked
  // for, not what was accepted.
  bool resize_texture(uint32_t w, uint32_t h) override {
    texture_w = w;
    texture_h = h;
    return resize_ok;
  }
  void set_view_margins(uint32_t l, uint32_t r, uint32_t, uint32_t) override { margins = {l, r}; }
  void set_resize_driven(bool on) override { resize_driven = on; }
  void set_top_anchor(bool) override {}
  bool drawable_size(int32_t* w, int32_t* h) override {
    *w = drawable_w;
    *h = drawable_h;
    return true;
  }
  float px_per_mm() const override { return 4.0f; }
  int32_t drawable_w = 0, drawable_h = 0;
  uint32_t texture_w = 0, texture_h = 0;
  bool resize_ok = true;
  bool resize_driven = false;
  std::pair<uint32_t, uint32_t> margins{};
};

// The geometry holds plain pointers to the other members, which must live as long as it is used.
// Its window is left unset here; tests that need one attach it themselves.
class ViewGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options.max_view_width = 480;
    options.max_resize_width = 480;
    options.max_resize_height = 160;
    platform::set_quiet(true);
    g.ppu = ppu.get();
    g.bus = bus.get();
    g.descriptor = &options;
    g.config = &config;
    g.view = &view;
    g.compose = &compose;
  }
  void TearDown() override { platform::set_quiet(false); }
  // Setting view_mode alone is not enough: mode_pending marks the choice for view_update() to pick
  // up. Returns whether the geometry changed.
  bool choose_mode(int32_t mode) {
    view.view_mode = mode;
    g.mode_pending = true;
    return view_update(g);
  }
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
  RunOptions options;
  LaunchConfig config;
  ViewState view;
  std::vector<uint8_t> compose;
  FakeWindow window;
  ViewGeometry g;
};

TEST_F(ViewGeometryTest, FixedModesFromTheMenu) {
  // Without a window the choice waits.
  EXPECT_FALSE(choose_mode(kViewExtendedFixed));
  EXPECT_TRUE(g.mode_pending);
  g.window = &window;
  // The choice made before the window existed is applied now, without being made again. The width
  // is 284, so each side gets (284 - 240) / 2 = 22, and the compose buffer holds three bytes a
  // pixel.
  EXPECT_TRUE(view_update(g));
  EXPECT_EQ(ppu->margin_left, 22u);
  EXPECT_EQ(ppu->margin_right, 22u);
  EXPECT_EQ(window.texture_w, 284u);
  EXPECT_EQ(window.margins, std::make_pair(22u, 22u));
  EXPECT_EQ(config.view_width, 284);
  EXPECT_EQ(compose.size(), 284u * 160 * 3);
  EXPECT_EQ(g_extended_view_extent.active, 1);

  EXPECT_TRUE(choose_mode(kViewFaithful));
  EXPECT_EQ(ppu->frame_width(), 240u);
  EXPECT_EQ(g_extended_view_extent.active, 0);

  // A configured width above 240 is kept instead of the 284 used earlier.
  EXPECT_EQ(fixed_mode_margins(kViewExtendedFixed, 260).width, 260u);
}

TEST_F(ViewGeometryTest, ResizeDrivenSizing) {
  struct Case {
    int32_t w, h;
    uint32_t width, height;
  };
  // The width is the drawable's shape at 160 lines, rounded down: 1920 * 160 / 1080 = 284.
  // 1200x800 gives exactly 240, and 5000x1000 would give 800 but stops at the limit of 480.
  for (const Case& c : {Case{1920, 1080, 284, 160}, Case{1200, 800, 240, 160}, Case{5000, 1000, 480, 160}}) {
    const ExtendedViewMargins m = resize_margins(c.w, c.h, options, config, 4.0f, false);
    EXPECT_EQ(m.width, c.width) << c.w << "x" << c.h;
    EXPECT_EQ(m.height, c.height) << c.w << "x" << c.h;
    EXPECT_EQ(m.width, 240 + m.left + m.right);
  }
  // With room to grow in height, a drawable narrower than the faithful shape gains lines: 1200 /
  // 240 is a scale of 5, and 1000 / 5 = 200 lines, 40 more than 160.
  options.max_resize_height = 864;
  const ExtendedViewMargins tall = resize_margins(1200, 1000, options, config, 4.0f, false);
  EXPECT_EQ(tall.height, 200u);
  EXPECT_EQ(tall.top + tall.bottom, 40u);
  EXPECT_EQ(resize_margins(1920, 1080, options, config, 4.0f, true).width, 240u);
  config.view_density = true;
  // A drawable of no size must fall back to the faithful width, also when sizing by density.
  EXPECT_EQ(resize_margins(0, 0, options, config, 4.0f, false).width, 240u);

  config.view_density = false;
  g.window = &window;
  window.drawable_w = 1920;
  window.drawable_h = 1080;
  EXPECT_TRUE(choose_mode(kViewResizeDriven));
  EXPECT_TRUE(window.resize_driven);
  EXPECT_EQ(ppu->frame_width(), 284u);
  EXPECT_FALSE(view_update(g));  // the same size again changes nothing
}

TEST_F(ViewGeometryTest, EqualSizesOrAFailedTextureChangeNothing) {
  ExtendedViewMargins m;
  m.left = 10;  // same 240 width and 160 height: not applied
  EXPECT_FALSE(apply_view_geometry(g, m));
  EXPECT_EQ(ppu->margin_left, 0u);
  g.window = &window;
  // The picture unit must keep its old width when the texture cannot be resized, or frames and
  // texture would differ in size.
  window.resize_ok = false;
  EXPECT_FALSE(apply_view_geometry(g, centred_margins(320)));
  EXPECT_EQ(ppu->frame_width(), 240u);
}

}  // namespace
