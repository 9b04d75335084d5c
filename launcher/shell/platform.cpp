#include "launcher/shell/platform.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/shell/boot_timing.h"
#include "launcher/shell/images.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "x11/x11_guard.h"

namespace {

bool g_owns_sdl = true;

float forced_scale() { return platform::switches().launcher_force_scale; }

bool usable_area(int display, SDL_Rect* area) {
  const platform::Switches& sw = platform::switches();
  if (sw.launcher_force_usable_width > 0 && sw.launcher_force_usable_height > 0) {
    *area = {0, 0, sw.launcher_force_usable_width, sw.launcher_force_usable_height};
    return true;
  }
  SDL_Rect r{};
  if (SDL_GetDisplayUsableBounds(display, &r) == 0 && r.w > 0 && r.h > 0) {
    *area = r;
    return true;
  }
  return false;
}

void quit_if_owned() {
  if (g_owns_sdl) SDL_Quit();
}

}  // namespace

void platform_set_sdl_owner(bool owner) { g_owns_sdl = owner; }

void platform_fit_size(int width, int height, int area_w, int area_h, int* out_w, int* out_h) {
  *out_w = width;
  *out_h = height;
  if (width <= 0 || height <= 0 || area_w <= 0 || area_h <= 0) return;
  const int room_w = area_w - 64, room_h = area_h - 64;
  if (room_w <= 0 || room_h <= 0 || (width <= room_w && height <= room_h)) return;
  const double f = std::min(double(room_w) / width, double(room_h) / height);
  if (!(f > 0 && f < 1)) return;
  const int fw = int(width * f), fh = int(height * f);
  const bool too_short = room_h >= 600 && fh < 600;
  int w, h;
  if (fw <= 819 && room_w > 819) {
    w = 820;
    h = too_short ? 600 : std::min(fh, room_h);
  } else {
    w = std::min(room_w, fw);
    h = too_short ? 600 : std::min(fh, room_h);
  }
  *out_w = w > 0 ? w : width;
  *out_h = h > 0 ? h : height;
}

int platform_open(LauncherPlatform* p, const char* title, int width, int height) {
  if (!p) return 0;
  *p = {};
  boot_mark("zey:platform_open:begin");
  SDL_SetMainReady();
  SDL_SetHintWithPriority("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2", SDL_HINT_NORMAL);
  SDL_SetHintWithPriority("SDL_WINDOWS_DPI_SCALING", "0", SDL_HINT_NORMAL);
  SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5", "1", SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0", SDL_HINT_DEFAULT);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
    platform::launcher_window_log.err("SDL_Init failed: %s\n", SDL_GetError());
    return 0;
  }
  // Without a display SDL falls back to a driver that shows nothing; a
  // launcher window there would wait for a player who cannot see it. It is
  // used only when asked for by name (tests and benchmarks do).
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(asked && std::strcmp(asked, driver) == 0)) {
    platform::launcher_window_log.err("no display to show the launcher on (SDL video driver %s)\n", driver);
    quit_if_owned();
    return 0;
  }
  SDL_version v;
  SDL_GetVersion(&v);
  platform::launcher_window_log.err("SDL runtime %u.%u.%u (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

  int cw = width, ch = height;
  if (width > 0 && height > 0) {
    SDL_Rect area{};
    if (usable_area(0, &area)) platform_fit_size(width, height, area.w, area.h, &cw, &ch);
  }
  if (const float s = forced_scale(); s > 0) {
    cw = int(width * s);
    ch = int(height * s);
  }
  const bool hidden = platform::switches().launcher_script.has_value() && platform::switches().launcher_test_hidden;
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (hidden) flags |= SDL_WINDOW_HIDDEN;
  const char* name = title ? title : "Launcher";
  p->window = SDL_CreateWindow(name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, cw, ch, flags);
  // A video driver without GL still gets a window for the renderer.
  if (!p->window)
    p->window =
        SDL_CreateWindow(name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, cw, ch, flags & ~SDL_WINDOW_OPENGL);
  if (!p->window) {
    platform::launcher_window_log.err("SDL_CreateWindow failed: %s\n", SDL_GetError());
    quit_if_owned();
    return 0;
  }
  p->gl_context = (SDL_GetWindowFlags(p->window) & SDL_WINDOW_OPENGL) ? SDL_GL_CreateContext(p->window) : nullptr;
  if (p->gl_context) {
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
  } else {
    // The launcher still works without GL, through SDL's own renderer.
    platform::launcher_window_log.err("no OpenGL 3.3 core context (%s); drawing through SDL's renderer\n",
                                      SDL_GetError());
    p->renderer = SDL_CreateRenderer(p->window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!p->renderer) p->renderer = SDL_CreateRenderer(p->window, -1, SDL_RENDERER_SOFTWARE);
    if (!p->renderer) {
      platform::launcher_window_log.err("SDL_CreateRenderer failed: %s\n", SDL_GetError());
      SDL_DestroyWindow(p->window);
      p->window = nullptr;
      quit_if_owned();
      return 0;
    }
  }
  // A window destroyed from outside is then a close, not the end of the
  // process before the player's settings are written. Guarded once the
  // drawing is set up: SDL may make the window anew for its renderer.
  velmorant::guard_x11_window(p->window, "launcher");
  if (!hidden) SDL_RaiseWindow(p->window);
  platform_update_scale(p);

  if (width > 0 && height > 0) {
    const float s = p->window_scale > 0 ? p->window_scale : 1.0f;
    const int tw = int(width * s), th = int(height * s);
    SDL_Rect area{};
    const int display = std::max(0, SDL_GetWindowDisplayIndex(p->window));
    if (!usable_area(display, &area)) {
      if (s != 1.0f) {
        SDL_SetWindowSize(p->window, tw, th);
        SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        platform_update_scale(p);
      }
    } else {
      int top = 0, left = 0, bottom = 0, right = 0;
      SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
      const int m = 2 * int(16 * s);
      const int room_w = area.w - left - right - m, room_h = area.h - top - bottom - m;
      int w = tw, h = th;
      bool maximize = false;
      if (room_w > 0 && room_h > 0 && (tw > room_w || th > room_h)) {
        w = std::min(tw, room_w);
        h = std::min(th, room_h);
        maximize = true;
      }
      SDL_SetWindowSize(p->window, w, h);
      const int x = std::max(area.x + left, area.x + left + (area.w - (left + w + right)) / 2);
      const int y = std::max(area.y + top, area.y + top + (area.h - (top + h + bottom)) / 2);
      SDL_SetWindowPosition(p->window, x, y);
      if (maximize) SDL_MaximizeWindow(p->window);
      platform_update_scale(p);
    }
  }
  boot_mark("zey:platform_open:window+gl_ready");
  return 1;
}

void platform_update_scale(LauncherPlatform* p) {
  if (!p || !p->window) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(p->window, &w, &h);
  if (p->gl_context)
    SDL_GL_GetDrawableSize(p->window, &p->drawable_width, &p->drawable_height);
  else if (p->renderer)
    SDL_GetRendererOutputSize(p->renderer, &p->drawable_width, &p->drawable_height);
  else {
    p->drawable_width = w;
    p->drawable_height = h;
  }
  float dpi_scale = 0;
  const int display = SDL_GetWindowDisplayIndex(p->window);
  float hdpi = 0;
  if (display >= 0 && SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) == 0 && hdpi > 0) dpi_scale = hdpi / 96.0f;
  float s;
  if (w > 0 && p->drawable_width > 0) {
    const float r = float(p->drawable_width) / w;
    s = r;
    if (r <= 1.001f && dpi_scale > r) s = dpi_scale;
  } else {
    s = std::max(1.0f, dpi_scale);
  }
  if (s <= 0) {
    p->ui_scale = p->window_scale = 1;
    p->logical_width = w;
    p->logical_height = h;
    return;
  }
  const float forced = forced_scale();
  if (forced > 0) s = forced;
  p->ui_scale = s;
  p->window_scale = 1;
  p->logical_width = w;
  p->logical_height = h;
  if (s > 1 && w > 0 && ((w == p->drawable_width && h == p->drawable_height) || forced > 0)) {
    p->logical_width = int(p->drawable_width / s);
    p->logical_height = int(p->drawable_height / s);
    if (p->logical_width > 0) p->window_scale = float(w) / p->logical_width;
  }
}

void platform_set_icon(LauncherPlatform* p, const char* path) {
  if (!p || !p->window || !path || !path[0]) return;
  int w = 0, h = 0;
  uint8_t* pixels = image_load_rgba(path, &w, &h);
  if (!pixels) return;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, 4 * w, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
  if (surface) {
    SDL_SetWindowIcon(p->window, surface);
    SDL_FreeSurface(surface);
  }
  image_free(pixels);
}

void platform_swap(LauncherPlatform* p) {
  if (p && p->gl_context)
    SDL_GL_SwapWindow(p->window);
  else if (p && p->renderer)
    SDL_RenderPresent(p->renderer);
}

bool platform_window_lost(LauncherPlatform* p) {
  velmorant::x11_watch_window();
  return p && p->window && velmorant::x11_window_lost() != nullptr;
}

void platform_close(LauncherPlatform* p) {
  if (!p) return;
  // With the window or the display gone SDL would wait for ever for the
  // window's unmap (also inside SDL_Quit): the process is ending, the
  // system takes them back.
  if (p->window && !velmorant::x11_release_window(p->window)) {
    *p = {};
    return;
  }
  if (p->gl_context) {
    SDL_GL_DeleteContext(p->gl_context);
    p->gl_context = nullptr;
  }
  if (p->renderer) {
    SDL_DestroyRenderer(p->renderer);
    p->renderer = nullptr;
  }
  if (p->window) {
    SDL_DestroyWindow(p->window);
    p->window = nullptr;
  }
  SDL_GL_ResetAttributes();
  quit_if_owned();
}
