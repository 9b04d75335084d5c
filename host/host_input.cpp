// Host input: one poll per frame drains SDL's queue into a HostInputFrame
// (the handheld's keys, hotkeys, state slots, assist holds, gyro, mouse
// drag, quit and background requests), drives the in-game menu and keeps at
// most one game controller open across hot-plugging.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "host/host_menu.h"
#include "host/host_window.h"
#include "host/host_window_state.h"
#include "host/imgui_compat.h"
#include "host/pad_binds.h"
#include "host/touch_pad.h"
#include "platform/log.h"
#include "x11/x11_guard.h"

namespace velmorant {

namespace {

std::atomic<bool> g_menu_request{false};

// Key bit for bind i mod 10: up, down, left, right, a, b, l, r, start, select.
constexpr int kBindKeyBit[10] = {6, 7, 5, 4, 0, 1, 9, 8, 3, 2};

// Keys held according to the events seen, so that events pushed into the
// queue count as well as the keyboard's own state.
bool g_event_keys[SDL_NUM_SCANCODES];

std::string guid_text(SDL_Joystick* joystick) {
  char text[33] = {};
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), text, sizeof text);
  return text;
}

bool same_modifier_presence(uint16_t want, uint16_t have) {
  auto present = [](uint16_t m, uint16_t bits) { return (m & bits) != 0; };
  return present(want, KMOD_CTRL) == present(have, KMOD_CTRL) && present(want, KMOD_ALT) == present(have, KMOD_ALT) &&
         present(want, KMOD_SHIFT) == present(have, KMOD_SHIFT);
}

bool key_held(const Uint8* state, int32_t scancode) {
  return scancode > 0 && scancode < SDL_NUM_SCANCODES && (state[scancode] || g_event_keys[scancode]);
}

void menu_input(HostWindowState& s, MenuAction action, bool pressed, bool repeat, uint32_t now) {
  s.runtime_menu->input(action, pressed, repeat);
  if (pressed && !repeat) {
    s.menu_held_action = int32_t(action);
    s.menu_held_since = s.menu_last_repeat = now;
  } else if (!pressed && s.menu_held_action == int32_t(action)) {
    s.menu_held_action = -1;
  }
}

void toggle_menu(HostMenu& menu) {
  if (menu.is_open())
    menu.close();
  else
    menu.open();
}

// True when the menu consumed the event.
bool menu_event(HostWindowState& s, const SDL_Event& e, uint32_t now) {
  HostMenu& menu = *s.runtime_menu;
  SDL_GameController* pad = s.controller;
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    const auto b = e.cbutton.button;
    if (b == SDL_CONTROLLER_BUTTON_LEFTSTICK || b == SDL_CONTROLLER_BUTTON_RIGHTSTICK ||
        b == SDL_CONTROLLER_BUTTON_GUIDE) {
      toggle_menu(menu);
      return true;
    }
    const bool start_held = pad && SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_START);
    const bool back_held = pad && SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_BACK);
    if ((b == SDL_CONTROLLER_BUTTON_BACK && start_held) || (b == SDL_CONTROLLER_BUTTON_START && back_held)) {
      s.combo_latch = true;
      toggle_menu(menu);
      return true;
    }
    if (b == SDL_CONTROLLER_BUTTON_START && menu.is_open()) {
      if (!s.combo_latch) menu.close();
      return true;
    }
  }
  if (e.type == SDL_CONTROLLERBUTTONUP && e.cbutton.button == SDL_CONTROLLER_BUTTON_START && menu.is_open())
    return true;
  if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE && !menu.is_open()) {
    menu.open();
    return true;
  }
  if (!menu.is_open()) return false;
  if (menu.editing_text()) return true;
  if (e.type == SDL_CONTROLLERAXISMOTION &&
      (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)) {
    const int dir = e.caxis.value > 16000 ? 1 : e.caxis.value < -16000 ? -1 : 0;
    const bool x = e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX;
    int32_t& kept = x ? s.menu_axis_x : s.menu_axis_y;
    if (dir != kept) {
      auto action_of = [x](int d) {
        return x ? (d < 0 ? MenuAction::decrease : MenuAction::increase)
                 : (d < 0 ? MenuAction::previous : MenuAction::next);
      };
      if (kept != 0) menu_input(s, action_of(kept), false, false, now);
      if (dir != 0) menu_input(s, action_of(dir), true, false, now);
      kept = dir;
    }
    return true;
  }
  if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
    MenuAction action;
    switch (e.key.keysym.sym) {
      case SDLK_RETURN:
      case SDLK_SPACE: action = MenuAction::accept; break;
      case SDLK_ESCAPE:
      case SDLK_AC_BACK: action = MenuAction::back; break;
      case SDLK_RIGHT: action = MenuAction::increase; break;
      case SDLK_LEFT: action = MenuAction::decrease; break;
      case SDLK_DOWN: action = MenuAction::next; break;
      case SDLK_UP: action = MenuAction::previous; break;
      default: return true;
    }
    s.runtime_menu->input(action, e.type == SDL_KEYDOWN, e.key.repeat != 0);
    return true;
  }
  if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) {
    const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
    switch (e.cbutton.button) {
      case SDL_CONTROLLER_BUTTON_A: s.runtime_menu->input(MenuAction::accept, down, false); break;
      case SDL_CONTROLLER_BUTTON_B: s.runtime_menu->input(MenuAction::back, down, false); break;
      case SDL_CONTROLLER_BUTTON_DPAD_UP: menu_input(s, MenuAction::previous, down, false, now); break;
      case SDL_CONTROLLER_BUTTON_DPAD_DOWN: menu_input(s, MenuAction::next, down, false, now); break;
      case SDL_CONTROLLER_BUTTON_DPAD_LEFT: menu_input(s, MenuAction::decrease, down, false, now); break;
      case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: menu_input(s, MenuAction::increase, down, false, now); break;
      default: break;
    }
    return true;
  }
  return false;
}

void hotkey_presses(const HostWindowState& s, const SDL_KeyboardEvent& key, HostInputFrame& f) {
  // Turbo is a held input, read after the queue is empty.
  bool* const flags[kHotkeyCount] = {&f.toggle_fullscreen, &f.toggle_pause, nullptr,        &f.window_bigger,
                                     &f.window_smaller,    &f.volume_up,    &f.volume_down, &f.toggle_perf,
                                     &f.solar_brighter,    &f.solar_dimmer, &f.solar_live};
  for (int i = 0; i < kHotkeyCount; ++i) {
    const Hotkey& h = s.hotkeys[i];
    if (!flags[i] || h.key == 0 || h.key != key.keysym.sym) continue;
    if (same_modifier_presence(h.mods, key.keysym.mod)) *flags[i] = true;
  }
}

void reopen_other_controller(HostWindowState& s) {
  for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
    if (!SDL_IsGameController(i)) continue;
    if (host_open_controller(s, i)) return;
  }
}

}  // namespace

void host_request_menu() { g_menu_request.store(true); }

bool host_open_controller(HostWindowState& s, int32_t index) {
  if (s.controller || index < 0 || !SDL_IsGameController(index)) return false;
  SDL_GameController* pad = SDL_GameControllerOpen(index);
  if (!pad) return false;
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pad);
  if (!s.preferred_controller_guid.empty() && guid_text(joystick) != s.preferred_controller_guid) {
    SDL_GameControllerClose(pad);
    return false;
  }
  s.controller = pad;
  s.controller_instance = joystick ? SDL_JoystickInstanceID(joystick) : -1;
  host_apply_pad_binds(s);
  if (SDL_GameControllerHasSensor(pad, SDL_SENSOR_GYRO))
    s.controller_gyro_on = SDL_GameControllerSetSensorEnabled(pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
  const char* name = SDL_GameControllerName(pad);
  platform::host_window_log.err("controller=%s id=%d gyro=%s\n", name ? name : "unknown", s.controller_instance,
                                s.controller_gyro_on ? "enabled" : "unavailable");
  return true;
}

void host_close_controller(HostWindowState& s) {
  if (s.controller) {
    if (s.controller_gyro_on) SDL_GameControllerSetSensorEnabled(s.controller, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(s.controller);
  }
  s.controller = nullptr;
  s.controller_gyro_on = false;
  s.controller_instance = -1;
}

void host_apply_pad_binds(HostWindowState& s) {
  if (!s.controller) return;
  std::string dir = s.pad_config_dir;
  if (dir.empty()) {
    if (char* base = SDL_GetBasePath()) {
      dir = base;
      SDL_free(base);
    }
  }
  const std::string file = dir + "/input.ini";
  const std::string guid = guid_text(SDL_GameControllerGetJoystick(s.controller));
  pad_binds_reload(file);
  const int64_t d = pad_binds_deadzone(file, guid);
  s.axis_deadzone = d * 32767 < 200 ? 1 : int32_t(d * 32767 / 100);
  for (int i = 0; i < kPadBinds; ++i) {
    std::string text = pad_binds_binding_text(file, guid, i).substr(0, 47);
    s.pad_axes[i] = -1;
    s.pad_directions[i] = 0;
    s.pad_buttons[i] = SDL_GameControllerGetButtonFromString(text.c_str());
    if (!text.empty() && (text.back() == '+' || text.back() == '-')) {
      s.pad_directions[i] = text.back() == '+' ? 1 : -1;
      text.pop_back();
      s.pad_buttons[i] = -1;
      s.pad_axes[i] = SDL_GameControllerGetAxisFromString(text.c_str());
    }
  }
  s.pad_binds_applied = true;
}

bool host_probe_controller_binding(SDL_GameController* pad, int32_t code) {
  if (!pad) return false;
  if (code >= 1 && code <= 21) return SDL_GameControllerGetButton(pad, SDL_GameControllerButton(code - 1)) != 0;
  if (code >= 100 && code <= 111) {
    const Sint16 v = SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis((code - 100) / 2));
    return (code & 1) ? v > 15999 : v < -15999;
  }
  return false;
}

HostInputFrame HostWindow::poll_input() {
  HostInputFrame f;
  if (!initialised_) {
    f.quit = true;
    return f;
  }
  HostWindowState& s = *state_;
  const uint32_t now = SDL_GetTicks();
  // A window destroyed from outside ends the run as closing it does.
  x11_watch_window();
  if (x11_window_lost()) f.quit = true;
  for (SDL_Event e; SDL_PollEvent(&e);) {
    // The window's surface may have been made anew or shown otherwise.
    if (e.type == SDL_WINDOWEVENT) s.surface_shows_picture = false;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      const int code = e.key.keysym.scancode;
      if (code > 0 && code < SDL_NUM_SCANCODES) g_event_keys[code] = e.type == SDL_KEYDOWN;
    }
    if (host_touch_swallow(s, e, now)) continue;
    if (s.imgui_ready) {
      ImGui::SetCurrentContext(s.imgui_context);
      imgui_compat::process_event(&e);
    }
    if (host_touch_event(*this, s, e)) continue;
    if (s.runtime_menu && menu_event(s, e, now)) continue;
    switch (e.type) {
      case SDL_QUIT: f.quit = true; break;
      case SDL_APP_TERMINATING:
        f.terminating = true;
        f.quit = true;
        break;
      case SDL_APP_WILLENTERBACKGROUND:
      case SDL_APP_DIDENTERBACKGROUND:
        if (!s.background_latch) s.background_latch = f.entered_background = true;
        break;
      case SDL_CONTROLLERDEVICEADDED:
        if (!s.controller) host_open_controller(s, e.cdevice.which);
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        if (s.controller && e.cdevice.which == s.controller_instance) {
          host_close_controller(s);
          reopen_other_controller(s);
        }
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) f.quit = true;
        break;
      case SDL_KEYDOWN: {
        if (e.key.repeat) break;
        const SDL_Keycode sym = e.key.keysym.sym;
        if (sym == SDLK_ESCAPE) {
          f.quit = true;
        } else if (sym >= SDLK_F1 && sym <= SDLK_F9) {
          (e.key.keysym.mod & KMOD_SHIFT ? f.save_slot : f.load_slot) = int32_t(sym - SDLK_F1) + 1;
        } else {
          hotkey_presses(s, e.key, f);
        }
        break;
      }
      default: break;
    }
  }
  host_touch_after_events(s);
  if (g_menu_request.exchange(false) && s.runtime_menu && !s.runtime_menu->is_open()) s.runtime_menu->open();
  if (s.runtime_menu && s.runtime_menu->is_open() && !s.runtime_menu->editing_text()) {
    if (s.menu_held_action >= 0 && now - s.menu_held_since > 379 && now - s.menu_last_repeat > 89) {
      s.runtime_menu->input(MenuAction(s.menu_held_action), true, true);
      s.menu_last_repeat = now;
    }
  } else if (!s.runtime_menu || !s.runtime_menu->is_open()) {
    s.menu_held_action = -1;
    s.menu_axis_x = s.menu_axis_y = 0;
  }

  const Uint8* keyboard = SDL_GetKeyboardState(nullptr);
  uint16_t keys = 0x3FF;
  for (int k = 0; k < kMappedKeys; ++k)
    if (key_held(keyboard, s.key_map[k])) keys &= uint16_t(~(1u << k));
  if (SDL_GameController* pad = s.controller) {
    for (int i = 0; i < kPadBinds; ++i) {
      bool pressed =
          s.pad_buttons[i] >= 0 && SDL_GameControllerGetButton(pad, SDL_GameControllerButton(s.pad_buttons[i]));
      if (!pressed && s.pad_axes[i] >= 0) {
        const int v = SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(s.pad_axes[i]));
        pressed = s.pad_directions[i] == 1 ? v >= s.axis_deadzone : v <= -s.axis_deadzone;
      }
      if (pressed) keys &= uint16_t(~(1u << kBindKeyBit[i % 10]));
    }
  }
  if (s.touch_controls) keys &= uint16_t(~touch_pad_pressed(s));
  if (s.runtime_menu && s.runtime_menu->is_open()) keys = 0x3FF;
  if (s.combo_latch) {
    SDL_GameController* pad = s.controller;
    if (pad && (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_START) ||
                SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_BACK)))
      keys |= 0x0C;
    else
      s.combo_latch = false;
  }
  f.keys = keys;

  if (!s.touch_controls && !s.game_touch && !s.mouse_as_touch) {
    int dx = 0;
    const Uint32 buttons = SDL_GetRelativeMouseState(&dx, nullptr);
    f.mouse_drag = (buttons & SDL_BUTTON_LMASK) != 0;
    if (f.mouse_drag) f.mouse_drag_dx = dx;
  }

  if (s.gyro_sensor) {
    float v[3] = {0, 0, 0};
    if (SDL_SensorGetData(s.gyro_sensor, v, 3) == 0 && std::fabs(v[1]) >= 0.025f) {
      f.gyro_rate = v[1];
      if (!s.gyro_logged) {
        s.gyro_logged = true;
        platform::host_window_log.err("device gyro input active z=%.3f rad/s\n", double(v[1]));
      }
    }
  }
  if (s.controller && s.controller_gyro_on) {
    float v[3] = {0, 0, 0};
    if (SDL_GameControllerGetSensorData(s.controller, SDL_SENSOR_GYRO, v, 3) == 0)
      f.gyro_rate = std::fabs(v[1]) < 0.035f ? 0.0f : v[1];
  }

  const Hotkey& turbo = s.hotkeys[kHotkeyTurbo];
  if (turbo.key != 0) {
    const SDL_Scancode code = SDL_GetScancodeFromKey(turbo.key);
    if (key_held(keyboard, code) && same_modifier_presence(turbo.mods, uint16_t(SDL_GetModState())))
      f.fast_forward = true;
  }
  if (s.assist_fast_key >= 1 && s.assist_fast_key <= 511 && key_held(keyboard, s.assist_fast_key))
    f.fast_forward = true;
  if (host_probe_controller_binding(s.controller, s.assist_fast_pad)) f.fast_forward = true;

  const bool rewind_input =
      (s.assist_rewind_key >= 1 && s.assist_rewind_key <= 511 && key_held(keyboard, s.assist_rewind_key)) ||
      host_probe_controller_binding(s.controller, s.assist_rewind_pad);
  if (rewind_input) {
    if (!s.rewind_held || int32_t(now - s.rewind_next_pulse) >= 0) {
      f.rewind = true;
      s.rewind_next_pulse = now + 500;
    }
  } else {
    s.rewind_next_pulse = 0;
  }
  s.rewind_held = rewind_input;
  return f;
}

}  // namespace velmorant
