#include "launcher/shell/frame_loop.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/shell/binding_capture.h"
#include "launcher/shell/boot_timing.h"
#include "launcher/shell/card_manager_window.h"
#include "launcher/shell/content_accessors.h"
#include "launcher/shell/debug_script.h"
#include "launcher/shell/draw_backend.h"
#include "launcher/shell/emoji.h"
#include "launcher/shell/fonts_style.h"
#include "launcher/shell/gamepads.h"
#include "launcher/shell/jobs.h"
#include "launcher/shell/main_window.h"
#include "launcher/shell/panels.h"
#include "launcher/shell/textures.h"
#include "launcher/shell/widgets.h"
#include "platform/log.h"
#include "platform/switches.h"

namespace {

LauncherFrameStats g_stats;
ShortcutCapture g_capture{};

std::string img(const char* name) { return asset_path((std::string("assets/img/") + name).c_str()); }

LauncherTexture load_img(const char* name) { return texture_load(img(name).c_str()); }

// A 32-bit TGA carries its own alpha; others get their background keyed out.
LauncherTexture load_pad_picture(const std::string& path) {
  unsigned char header[18] = {};
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    const size_t n = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    if (n == sizeof header && header[16] == 32) return texture_load(path.c_str());
  }
  return texture_load_keyed(path.c_str(), 24);
}

void load_textures(const LauncherModel* m) {
  LauncherFrameAssets& a = launcher_frame_assets();
  const LauncherPlatformProfile* p = m->profile;
  a.cover_placeholder =
      m->boxart_path && m->boxart_path[0] ? texture_load(asset_path(m->boxart_path).c_str()) : load_img("boxart.tga");
  a.pad = load_pad_picture(img(p && p->pad_image && p->pad_image[0] ? p->pad_image : "pad.tga"));
  if (p && p->pad_image_analog) a.pad_analog = load_img(p->pad_image_analog);
  if (p && p->pad_image_digital) a.pad_digital = load_img(p->pad_image_digital);
  a.brand = load_img("brand_game.tga");
  if (!a.brand.id) {
    if (!p || !p->brand_image)
      a.brand = load_img("brand_mark.tga");
    else if (p->brand_image[0])
      a.brand = load_img(p->brand_image);
  }
  if (p && p->wordmark_image && p->wordmark_image[0]) a.wordmark = load_img(p->wordmark_image);
  if (lm_port_count(m) > 0) {
    const char* carts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga", "cart_green.tga"};
    for (int i = 0; i < 5; ++i) a.cart[i] = load_img(carts[i]);
    a.tpak_empty = load_img("tpak_empty.tga");
  }
  const char* verdicts[4] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga", "verdict_none.tga"};
  for (int i = 0; i < 4; ++i) a.verdict[i] = load_img(verdicts[i]);
  a.memcard = load_img("memcard.tga");
  if (!flag_sheet_load(img("flags.png").c_str()))
    platform::launcher_ui_log.err("no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
  boot_mark("zey:textures_loaded");
}

void release_textures() {
  LauncherFrameAssets& a = launcher_frame_assets();
  for (LauncherTexture* t :
       {&a.cover_placeholder, &a.pad, &a.pad_analog, &a.pad_digital, &a.brand, &a.wordmark, &a.tpak_empty, &a.memcard})
    texture_release(t);
  for (LauncherTexture& t : a.cart) texture_release(&t);
  for (LauncherTexture& t : a.verdict) texture_release(&t);
  textures_release_all();
}

// Window coordinates to logical units when the window is scaled.
void scale_event(SDL_Event& e, float s) {
  if (s == 1.0f) return;
  if (e.type == SDL_MOUSEMOTION) {
    e.motion.x = int(e.motion.x / s);
    e.motion.y = int(e.motion.y / s);
    e.motion.xrel = int(e.motion.xrel / s);
    e.motion.yrel = int(e.motion.yrel / s);
  } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
    e.button.x = int(e.button.x / s);
    e.button.y = int(e.button.y / s);
  }
}

void handle_event(LauncherPlatform* p, LauncherModel* m, SDL_Event& e) {
  scale_event(e, p->window_scale);
  if (e.type == SDL_QUIT || e.type == 0x7FFFFFF0 ||
      (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
    p->close_requested = true;
  }
  if (shortcut_capture_event(e)) return;
  if (LauncherEventFilterFn filter = launcher_event_filter(); filter && filter(m, &e)) return;
  if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN) launcher_frame_assets().pad_nav_seen = true;
  launcher_imgui::process_event(&e);
}

bool side_work_busy() {
  const LauncherFrameHooks& h = launcher_frame_hooks();
  return h.busy && h.busy();
}

void draw_frame(LauncherPlatform* p, LauncherModel* m, const LauncherTheme& theme) {
  if (side_work_busy()) {
    if (const auto draw = launcher_frame_hooks().draw_busy) draw(m, theme, p->close_requested);
  } else if (m->job_busy) {
    if (const auto draw = launcher_content_pages().draw_setup_wizard_modal) {
      const ImGuiViewport* vp = ImGui::GetMainViewport();
      draw_window_backdrop(vp->Pos, vp->Size);
      draw(m, theme);  // it polls the job too
    } else {
      lm_poll_job(m);
    }
  } else {
    draw_main_window(m, theme, float(p->logical_width));
  }
}

}  // namespace

const LauncherFrameStats& launcher_frame_stats() { return g_stats; }

ShortcutCapture& shortcut_capture() { return g_capture; }

bool shortcut_capture_event(const SDL_Event& e) {
  ShortcutCapture& c = g_capture;
  if (c.id == 0) return false;
  switch (e.type) {
    case SDL_KEYDOWN:
      if (e.key.repeat) return false;
      if (e.key.keysym.sym == SDLK_ESCAPE) {
        c = {};
      } else if (e.key.keysym.scancode >= 1 && e.key.keysym.scancode <= 511) {
        std::snprintf(c.text, sizeof c.text, "key:%d", int(e.key.keysym.scancode));
      }
      return true;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button >= 1 && e.button.button <= 5)
        std::snprintf(c.text, sizeof c.text, "mouse:%d", e.button.button);
      return true;
    case SDL_MOUSEWHEEL:
      if (c.wheel && e.wheel.y != 0) {
        const int amount = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        std::snprintf(c.text, sizeof c.text, "%s", amount > 0 ? "wheel:up" : "wheel:down");
      }
      return true;
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONUP: return true;
    default: return false;
  }
}

int backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme& theme) {
  const auto started = std::chrono::steady_clock::now();
  g_stats = {};
  boot_mark("zey:backend_run:begin");
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  launcher_frame_assets() = {};
  g_capture = {};
  const bool nav_always = platform::switches().launcher_nav_always;
  active_theme = &theme;
  draw_backend_open(*p);
  textures_set_renderer(p->renderer);
  boot_mark("zey:imgui_gl_ready");
  load_textures(m);
  const std::string fonts[4] = {
      asset_path("assets/fonts/LatoLatin-Regular.ttf"), asset_path("assets/fonts/NotoSansJP-Subset.ttf"),
      asset_path("assets/fonts/NotoSansSymbols2-Regular.ttf"), asset_path("assets/fonts/OpenMoji-black-glyf.ttf")};
  script_load();
  const int smoke = platform::switches().launcher_smoke_frames;
  int frame = 0;
  float built_scale = 0;
  bool first_swap = false;

  const LauncherFrameHooks& hooks = launcher_frame_hooks();
  bool told_close = false;
  auto last_event = std::chrono::steady_clock::now();
  // Layouts take a few frames to settle (a panel's height is the one of the
  // frame before): on a loaded machine the second after an event may hold
  // fewer, so that many frames follow each event whatever the time.
  constexpr int kSettlingFrames = 8;
  int frames_since_event = 0;
  // A job that ends leaves its outcome (a message, another view) to the
  // frame after it: that frame is drawn without waiting for an event.
  bool busy_frame = false;
  for (;;) {
    if (side_work_busy()) {
      // The work ends by itself; a close waits for it.
      if (p->close_requested && !told_close && hooks.close_requested) hooks.close_requested();
      told_close = told_close || p->close_requested;
    } else if (m->exit_action != kExitNone || p->close_requested) {
      if (!m->job_busy) break;
    }
    if (smoke > 0 && ++frame > smoke) {
      p->close_requested = true;
      if (!m->job_busy && !side_work_busy()) break;
    }
    SDL_Event e;
    const auto now = std::chrono::steady_clock::now();
    if (SDL_WaitEventTimeout(&e, 16)) {
      handle_event(p, m, e);
      while (SDL_PollEvent(&e)) handle_event(p, m, e);
      last_event = now;
      frames_since_event = 0;
    }
    // A window gone from outside is closed as its close button does; no
    // frame is drawn into it, unless a job that ends in its frames holds
    // the close (the X guard absorbs what drawing then fails).
    if (platform_window_lost(p)) {
      p->close_requested = true;
      if (!m->job_busy && !side_work_busy()) continue;
    }
    // An idle launcher draws nothing: a frame follows an event (and the
    // second after it, for hover delays, tooltips and settling layouts), a
    // running job, a capture, the debug script or a closing window.
    const bool settling = now - last_event < std::chrono::seconds(1) || frames_since_event < kSettlingFrames;
    const bool capturing_now = m->capture_active || m->hotkey_capture_active || m->assist_capture_active;
    if (first_swap && !settling && !capturing_now && !busy_frame && !side_work_busy() && !m->job_busy &&
        !script_active() && smoke <= 0 && !p->close_requested && m->exit_action == kExitNone)
      continue;
    // A card draft with unsaved changes holds the close until the player answers.
    card_manager_hold_close(&p->close_requested);
    platform_update_scale(p);
    if (p->ui_scale != built_scale || emoji_rebuild_requested()) {
      const bool first = built_scale == 0;
      rebuild_fonts_and_style(theme, p->ui_scale, fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str(),
                              fonts[3].c_str());
      built_scale = p->ui_scale;
      if (first) boot_mark("zey:fonts_built");
    }
    LauncherFrameAssets& assets = launcher_frame_assets();
    assets.gamepad_count = gamepads_open(assets.gamepads, 8, m->offers_gyro ? 1 : 0);
    const bool capturing = m->capture_active || m->hotkey_capture_active || m->assist_capture_active;
    if (!capturing && assets.pad_nav_seen)
      io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else
      io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    draw_backend_new_frame();
    if (p->window_scale != 1.0f && p->logical_width > 0) {
      if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) {
        io.DisplaySize = ImVec2(0, 0);
      } else {
        io.DisplaySize = ImVec2(float(p->logical_width), float(p->logical_height));
        io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
      }
    }
    ImGui::NewFrame();
    // The packaged ImGui has no always-visible navigation cursor switch.
    if (nav_always) ImGui::GetCurrentContext()->NavDisableHighlight = false;
    busy_frame = side_work_busy() || m->job_busy;
    draw_frame(p, m, theme);
    if (!side_work_busy()) draw_card_manager_window(m, theme);
    ImGui::Render();
    draw_backend_render(*p, theme.colors[0], ImGui::GetDrawData());
    if (side_work_busy() || m->job_busy) {
      if (script_step_window(p)) p->close_requested = true;
    } else {
      script_step_frame(p, m);
    }
    if (hooks.after_frame) hooks.after_frame(m);
    lm_start_deferred_job(m);
    platform_swap(p);
    card_manager_after_present(&p->close_requested);
    ++g_stats.frames;
    ++frames_since_event;
    if (!first_swap) {
      first_swap = true;
      g_stats.first_frame_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      boot_mark("zey:first_swap");
    }
  }

  boot_mark("zey:action_requested");
  if (hooks.finish) hooks.finish(m);
  card_manager_reset();
  gamepads_close_all();
  boot_mark("zey:input_closed");
  if (const auto release = launcher_content_pages().release_cover_art) release();
  release_textures();
  textures_set_renderer(nullptr);
  draw_backend_close();
  ImGui::DestroyContext();
  active_theme = nullptr;
  boot_mark("zey:backend_closed");

  if (p->close_requested && m->exit_action == kExitNone) {
    if (m->from_game) {
      play_ready(m);
      m->exit_action = kExitPlay;
    } else if (!m->job_busy) {
      m->exit_action = kExitClose;
    }
  }
  if (m->job_busy) {
    m->exit_action = kExitNone;
    return 0;
  }
  return m->exit_action;
}
