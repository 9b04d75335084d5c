#include "launcher/shell/launcher_window.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/shell/boot_timing.h"
#include "launcher/shell/content_accessors.h"
#include "launcher/shell/display_accessors.h"
#include "launcher/shell/entry_texts.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/model.h"
#include "launcher/shell/panels.h"
#include "launcher/shell/platform.h"
#include "launcher/shell/snes_config.h"
#include "launcher/shell/theme.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/switches.h"

namespace {

constexpr int kDefaultWidth = 1100, kDefaultHeight = 880;
constexpr long kMaxLaunchRecord = 4194304;

void write_status(const std::string& record, bool ok, const std::string& why) {
  std::string text;
  if (ok) {
    text = "{\"ok\":true}\n";
  } else {
    text = "{\"ok\":false,\"why\":\"";
    for (unsigned char c : why) {
      if (c < 32)
        text += ' ';
      else if (c == '"' || c == '\\') {
        text += '\\';
        text += char(c);
      } else {
        text += char(c);
      }
    }
    text += "\"}\n";
  }
  if (FILE* f = std::fopen((record + ".status").c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int netplay_handoff(const char* value, LauncherLaunchSettings* settings, const LauncherHostDescriptor* d,
                    const char* game_path, char* out_path, size_t out_capacity) {
  const std::string record = std::string(value).substr(0, 1023);
  putenv(const_cast<char*>("TOVREK_NETPLAY_LAUNCH="));
  platform::set_switch("TOVREK_NETPLAY_LAUNCH", std::string());  // value is not used past here
  char reason[512] = "";
  auto fail = [&](const std::string& why) {
    platform::err("netplay handoff: %s\n", why.c_str());
    write_status(record, false, why);
    return 1;
  };
  LauncherNetplayProvider* np = d ? d->netplay_provider : nullptr;
  if (!np || !np->accept_launch_record || !np->settle_match)
    return fail("this build of the game cannot start a match it did not negotiate itself; update the game");
  FILE* f = std::fopen(record.c_str(), "rb");
  if (!f) return fail("cannot read the launch record " + record);
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (size < 1 || size > kMaxLaunchRecord) {
    std::fclose(f);
    return fail("the launch record " + record + " is empty or too large");
  }
  std::vector<char> text(size_t(size) + 1, '\0');
  const size_t got = std::fread(text.data(), 1, size_t(size), f);
  std::fclose(f);
  if (got != size_t(size)) return fail("cannot read the launch record " + record);
  if (np->accept_launch_record(np->context, text.data(), reason, int(sizeof reason)) != 0)
    return fail(reason[0] ? reason : "the game refused the launch record");
  uint8_t session[kLauncherNetplaySessionBytes] = {};
  if (!np->settle_match(np->context, session) || le32(session) == 0) {
    const char* e = np->last_error ? np->last_error(np->context) : nullptr;
    return fail(std::string("the game could not settle the match") + (e && e[0] ? ": " : "") + (e && e[0] ? e : ""));
  }
  if (d->mod_provider && d->mod_provider->apply_match_mods &&
      !d->mod_provider->apply_match_mods(d->mod_provider->context, game_path ? game_path : ""))
    return fail("the game's mods could not be cleared for the match");
  if (np->clear_pending_match) np->clear_pending_match(np->context);
  std::memcpy(settings->netplay_session, session, sizeof session);
  if (out_path && out_capacity) std::snprintf(out_path, out_capacity, "%s", game_path ? game_path : "");
  platform::err("netplay handoff: %s -> session %u, slot %d\n", record.c_str(), le32(session + 140),
                int32_t(le32(session + 4)));
  write_status(record, true, "");
  return 0;
}

}  // namespace

void launcher_set_host_owns_sdl(int host_owns) { platform_set_sdl_owner(!host_owns); }

int parse_logical_size(const char* text) {
  if (!text) return 0;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE) return 0;
  for (; *end; ++end)
    if (*end != '\t' && *end != '\n' && *end != '\r' && *end != ' ') return 0;
  return v >= 200 && v <= 16384 ? int(v) : 0;
}

bool launcher_window_ini_path(const char* config_path, char* out, size_t capacity) {
  if (!out || capacity == 0) return false;
  out[0] = '\0';
  if (!config_path || !config_path[0]) return false;
  const char* slash = std::strrchr(config_path, '/');
  const char* back = std::strrchr(config_path, '\\');
  const char* sep = slash > back ? slash : back;
  const std::string dir = sep ? std::string(config_path, size_t(sep - config_path) + 1) : "";
  const std::string path = dir + "launcher-window.ini";
  if (path.size() > 1023 || path.size() >= capacity) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

void launcher_window_size_read(const char* path, int* width, int* height) {
  int w = 0, h = 0;
  // Through the bounded reader, as every file beside the program: a device,
  // a pipe or a huge file is refused at once instead of read for ever.
  std::string text, error;
  if (path && path[0] && platform::file_exists(path)) {
    if (!platform::read_file(path, text, error, platform::kSettingsFileLimit)) {
      platform::launcher_window_log.err("window size not read: %s\n", error.c_str());
      text.clear();
    }
  }
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, std::min<size_t>(end - begin, 255));
    if (line.compare(0, 14, "logical_width=") == 0)
      w = parse_logical_size(line.c_str() + 14);
    else if (line.compare(0, 15, "logical_height=") == 0)
      h = parse_logical_size(line.c_str() + 15);
    begin = end + 1;
  }
  if (w == 0 || h == 0) {
    w = kDefaultWidth;
    h = kDefaultHeight;
  }
  *width = w;
  *height = h;
}

void launcher_window_size_write(const char* path, int width, int height) {
  if (!path || !path[0] || width < 200 || width > 16384 || height < 200 || height > 16384) return;
  char text[128];
  const int n =
      std::snprintf(text, sizeof text,
                    "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n", width, height);
  std::string error;
  platform::write_file_atomic(path, text, size_t(n), error);  // an unwritable file is skipped
}

int32_t run_window(const char* title, LauncherLaunchSettings* settings, const LauncherHostDescriptor* d,
                   void* /*reserved*/, const char* game_path, char* out_path, size_t out_capacity) {
  launcher_set_relaunch_note(nullptr);
  if (!settings) return 2;
  if (const platform::SwitchText& record = platform::switches().netplay_launch; record && !record->empty())
    return netplay_handoff(record->c_str(), settings, d, game_path, out_path, out_capacity);
  boot_mark("zey:run_window:enter");
  char ini[1024];
  const bool has_ini = launcher_window_ini_path(d ? d->config_path : nullptr, ini, sizeof ini);
  int width = kDefaultWidth, height = kDefaultHeight;
  if (has_ini) launcher_window_size_read(ini, &width, &height);

  LauncherPlatform platform{};
  if (!platform_open(&platform, title ? title : "Launcher", width, height)) return 2;
  if (d) {
    platform_set_icon(&platform, d->window_icon_path);
    if (!d->from_game) snes_config_import(settings, d);
  }
  // The model is large; it lives on the heap for the session.
  auto* model = static_cast<LauncherModel*>(std::calloc(1, sizeof(LauncherModel)));
  if (!model) {
    platform_close(&platform);
    return 2;
  }
  lm_init(model, settings, d, game_path);
  model->is_snes_host = d && is_snes_label(d);
  launcher_run_window_start(model, d);
  const LauncherLaunchSettings start_copy = model->settings;
  boot_mark("zey:model+binds_ready");
  const LauncherTheme theme = launcher_theme_for_code(d ? d->platform_code : nullptr);
  const int action = backend_run(&platform, model, theme);
  if (has_ini) launcher_window_size_write(ini, platform.logical_width, platform.logical_height);
  platform_close(&platform);
  boot_mark("zey:platform_closed");

  int result;
  if (model->closing_for_handoff) {
    result = 4;
  } else {
    lm_export_settings(model, settings);
    snes_config_export(&model->settings, &start_copy, d);
    if (action == kExitPlay || action == kExitRelaunch) {
      if (out_path && out_capacity) {
        const char* path = lm_launch_path(model);
        std::snprintf(out_path, out_capacity, "%s", path && path[0] ? path : game_path ? game_path : "");
      }
      if (action == kExitRelaunch) {
        if (model->built_binary_path[0]) launcher_set_relaunch_note(model->built_binary_path);
        result = 3;
      } else {
        result = 0;
      }
    } else {
      std::memset(settings->netplay_session, 0, sizeof settings->netplay_session);
      result = 1;
    }
  }
  std::free(model);
  return result;
}
