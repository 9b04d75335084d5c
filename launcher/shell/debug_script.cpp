#include "launcher/shell/debug_script.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/shell/binding_capture.h"
#include "launcher/shell/display_accessors.h"
#include "launcher/shell/draw_backend.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "x11/x11_guard.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

struct Script {
  char text[2048];
  const char* commands[64];
  int count = 0, next = 0, wait = 0;
  // Since when the window's size on the display differs from SDL's (0:
  // it does not); once a wait for it ran out the script no longer waits.
  uint64_t unsettled_since = 0;
  bool size_wait_over = false;
  // Since when a click waits for the window to have the pointer (0: none).
  uint64_t click_wait_since = 0;
  bool active = false;
  char text_event[256];
} g;

bool starts(const char* s, const char* prefix, const char** rest) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(s, prefix, n) != 0) return false;
  *rest = s + n;
  return true;
}

int to_int(const char* s) { return int(std::strtol(s, nullptr, 10)); }

bool two_ints(const char* s, char separator, long* a, long* b) {
  char* end = nullptr;
  *a = std::strtol(s, &end, 10);
  if (end == s || *end != separator) return false;
  const char* second = end + 1;
  *b = std::strtol(second, &end, 10);
  return end != second;
}

// The window's size on the display is the one SDL has for it; false while
// it is not, for up to ten seconds (once in a run).
bool window_settled(LauncherPlatform* p) {
  int shown_w = 0, shown_h = 0, w = 0, h = 0;
  if (g.size_wait_over || !p || !p->window || !velmorant::x11_window_size(p->window, &shown_w, &shown_h)) return true;
  SDL_GetWindowSize(p->window, &w, &h);
  if (shown_w == w && shown_h == h) {
    if (g.unsettled_since) platform_update_scale(p);
    g.unsettled_since = 0;
    return true;
  }
  const uint64_t now = SDL_GetTicks64();
  if (!g.unsettled_since) g.unsettled_since = now;
  if (now - g.unsettled_since < 10000) return false;
  platform::debug_script_log.err("the window is %dx%d on the display, %dx%d to SDL; going on\n", shown_w, shown_h, w,
                                 h);
  g.size_wait_over = true;
  return true;
}

uint32_t window_id(LauncherPlatform* p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

// The pointer moved to the place, and the window told that it has it: the
// interface reads a click only in the window that has the pointer or the
// keyboard, which SDL learns from the display's events in their own time
// (late on a loaded machine). False while that is still to come, for up
// to five seconds.
bool pointer_arrived(LauncherPlatform* p, double x, double y) {
  // A hidden window never has the pointer.
  if (!p || !p->window || (SDL_GetWindowFlags(p->window) & SDL_WINDOW_SHOWN) == 0) return true;
  SDL_WarpMouseInWindow(p->window, int(x), int(y));
  const uint64_t now = SDL_GetTicks64();
  if (SDL_GetMouseFocus() == p->window || SDL_GetKeyboardFocus() == p->window) {
    g.click_wait_since = 0;
    return true;
  }
  if (!g.click_wait_since) g.click_wait_since = now;
  if (now - g.click_wait_since < 5000) return false;
  platform::debug_script_log.err("the window has neither the pointer nor the keyboard; clicking anyway\n");
  g.click_wait_since = 0;
  return true;
}

void push_click(LauncherPlatform* p, double x, double y) {
  const int ix = int(x), iy = int(y);
  if (p && p->window) SDL_WarpMouseInWindow(p->window, ix, iy);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window_id(p);
  e.motion.x = ix;
  e.motion.y = iy;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = window_id(p);
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.clicks = 1;
  e.button.x = ix;
  e.button.y = iy;
  SDL_PushEvent(&e);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

void push_pad_button(int button) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.which = 42;
  e.cbutton.button = uint8_t(button);
  e.cbutton.state = SDL_PRESSED;
  SDL_PushEvent(&e);
  e.type = SDL_CONTROLLERBUTTONUP;
  e.cbutton.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

void set_view(LauncherModel* m, const char* name) {
  struct Named {
    const char* name;
    int view;
  } static const kViews[] = {{"dashboard", 0},    {"settings", 1}, {"controller", 2},
                             {"assist_tools", 5}, {"credits", 6},  {"mods", 4},
                             {"netplay_mode", 8}, {"netplay", 3},  {"lobby", 7}};
  for (const Named& v : kViews)
    if (std::strcmp(v.name, name) == 0) {
      if (v.view == 3) m->lobby_autostart = false;
      lm_set_view(m, v.view);
      return;
    }
}

}  // namespace

void script_load() {
  g = {};
  const platform::SwitchText& v = platform::switches().launcher_script;
  if (!v || v->empty()) return;
  std::snprintf(g.text, sizeof g.text, "%s", v->c_str());
  char* save = nullptr;
  for (char* piece = strtok_r(g.text, ";", &save); piece; piece = strtok_r(nullptr, ";", &save)) {
    while (*piece == ' ') ++piece;
    if (!*piece) continue;
    if (g.count == 64) break;
    g.commands[g.count++] = piece;
  }
  g.active = g.count > 0;
  if (g.active) platform::debug_script_log.err("script: %d commands\n", g.count);
}

bool script_active() { return g.active; }

void script_push_key(LauncherPlatform* p, int key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = window_id(p);
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

bool script_shot(LauncherPlatform* p, const char* path, int width, int height) {
  if (!p || !path || width < 1 || height < 1) {
    platform::debug_script_log.err("shot FAILED -> %s\n", path ? path : "");
    return false;
  }
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  bool ok = draw_backend_read_rgba(*p, width, height, rgba.data());
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0; ok && i < size_t(width) * height; ++i) std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
  int length = 0;
  unsigned char* png = ok ? stbi_write_png_to_mem(rgb.data(), width * 3, width, height, 3, &length) : nullptr;
  std::string error;
  ok = png && platform::write_file_atomic(path, png, size_t(length), error);
  STBIW_FREE(png);
  if (!ok) {
    platform::debug_script_log.err("shot FAILED -> %s\n", path);
    return false;
  }
  platform::debug_script_log.err("shot -> %s (%dx%d)\n", path, width, height);
  return true;
}

bool script_step(LauncherPlatform* p, LauncherModel* m) {
  if (!g.active || (m && m->exit_action != 0)) return false;
  if (g.wait > 0) {
    --g.wait;
    return false;
  }
  // The display server sizes the window in its own time (a loaded machine
  // takes longer than SDL waits for it, at the start and after a size
  // step): the next step waits for the window to be the size SDL has, for
  // up to ten seconds.
  if (!window_settled(p)) return false;
  if (g.next >= g.count) return true;
  const char* c = g.commands[g.next];
  const char* a = nullptr;
  if (!m && !(starts(c, "size:", &a) || starts(c, "click:", &a) || starts(c, "key:", &a) || starts(c, "text:", &a) ||
              starts(c, "wait:", &a) || starts(c, "shot:", &a) || std::strcmp(c, "quit") == 0))
    return false;
  if (std::strcmp(c, "wait-ready") == 0) {
    if (m->job_busy) return false;
    ++g.next;
    return false;
  }
  ++g.next;
  long x = 0, y = 0;
  if (starts(c, "view:", &a)) {
    set_view(m, a);
  } else if (starts(c, "mod-select:", &a)) {
    m->selected_mod_feature = to_int(a);
  } else if (starts(c, "player:", &a)) {
    const int n = to_int(a);
    m->current_player = n < 0 ? 0 : n > 7 ? 7 : n;
  } else if (starts(c, "capbtn:", &a)) {
    lm_capture_key(m, to_int(a));
  } else if (starts(c, "cappad:", &a)) {
    lm_capture_pad(m, to_int(a));
  } else if (starts(c, "padbutton:", &a)) {
    const int b = to_int(a);
    if (b >= 0 && b <= 31) push_pad_button(b);
  } else if (starts(c, "padaxis:", &a)) {
    if (two_ints(a, ',', &x, &y) && x >= 0 && x <= 5 && y >= -32768 && y <= 32767) {
      SDL_Event e{};
      e.type = SDL_CONTROLLERAXISMOTION;
      e.caxis.which = 42;
      e.caxis.axis = uint8_t(x);
      e.caxis.value = int16_t(y);
      SDL_PushEvent(&e);
    }
  } else if (starts(c, "caphk:", &a)) {
    lm_capture_hotkey(m, to_int(a));
  } else if (starts(c, "capassist:", &a)) {
    if (two_ints(a, ',', &x, &y)) lm_capture_shortcut(m, int(x), y != 0);
  } else if (starts(c, "size:", &a)) {
    if (two_ints(a, 'x', &x, &y) && x > 0 && y > 0 && p && p->window) {
      SDL_SetWindowSize(p->window, int(x), int(y));
      platform_update_scale(p);
    }
  } else if (starts(c, "click:", &a)) {
    char* end = nullptr;
    const double fx = std::strtod(a, &end);
    if (end != a && *end == ',') {
      const char* second = end + 1;
      const double fy = std::strtod(second, &end);
      if (end != second && !pointer_arrived(p, fx, fy)) {
        --g.next;  // the same click again next frame
        return false;
      }
      if (end != second) push_click(p, fx, fy);
    }
  } else if (starts(c, "key:", &a)) {
    const SDL_Keycode key = std::strcmp(a, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(a);
    if (key == SDLK_UNKNOWN)
      platform::debug_script_log.err("unknown key: %s\n", a);
    else
      script_push_key(p, key);
  } else if (starts(c, "text:", &a)) {
    std::snprintf(g.text_event, sizeof g.text_event, "%s", a);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_id(p);
    // The event holds 31 bytes; a cut never splits a character.
    size_t n = std::strlen(g.text_event);
    if (n > 31) {
      n = 31;
      while (n > 0 && (uint8_t(g.text_event[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(e.text.text, g.text_event, n);
    e.text.text[n] = '\0';
    SDL_PushEvent(&e);
  } else if (starts(c, "wait:", &a)) {
    g.wait = to_int(a);
  } else if (starts(c, "shot:", &a)) {
    script_shot(p, a, p ? p->drawable_width : 0, p ? p->drawable_height : 0);
  } else if (std::strcmp(c, "quit") == 0) {
    return true;
  } else if (starts(c, "resource-import:", &a)) {
    // The mod pages start imports; this build's launcher has no import target.
  } else {
    platform::debug_script_log.err("unknown command: %s\n", c);
  }
  return false;
}

bool script_step_frame(LauncherPlatform* p, LauncherModel* m) {
  if (!script_step(p, m)) return false;
  if (m) m->exit_action = kExitClose;
  return true;
}

bool script_step_window(LauncherPlatform* p) { return script_step(p, nullptr); }
