#include "host/host_window.h"
#include "x11/x11_guard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_menu.h"
#include "host/host_window_state.h"
#include "host/imgui_compat.h"
#include "host/touch_input.h"
#include "platform/log.h"
#include "platform/switches.h"

namespace velmorant {

namespace {

HostWindow* g_current_window = nullptr;

void audio_bridge_sdl_callback(void* userdata, Uint8* stream, int len) {
  auto* s = static_cast<HostWindowState*>(userdata);
  // The stereo bridge writes every frame it is asked for (silence where it
  // has no sound): only what it does not cover is cleared, not the whole
  // buffer before it is written again.
  size_t pulled = 0;
  if (s && s->audio_mutex && len > 0) {
    SDL_LockMutex(s->audio_mutex);
    if (s->bridge_ready && s->bridge.config.channels == 2) {
      audio_bridge_pull(&s->bridge, reinterpret_cast<int16_t*>(stream), len / 4);
      pulled = size_t(len / 4) * 4;
    }
    SDL_UnlockMutex(s->audio_mutex);
  }
  if (len > 0 && size_t(len) > pulled) std::memset(stream + pulled, 0, size_t(len) - pulled);
}

void open_audio_device(HostWindowState& s, int32_t audio_rate) {
  if (!SDL_WasInit(SDL_INIT_AUDIO)) return;
  SDL_AudioSpec want{}, have{};
  want.freq = (audio_rate >= 8000 && audio_rate <= 96000) ? audio_rate : 65536;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  s.audio_direct = platform::switches().audio_direct;
  if (!s.audio_direct) {
    want.callback = audio_bridge_sdl_callback;
    want.userdata = &s;
  }
  const auto& device_name = platform::switches().audio_device;
  const char* name = device_name && !device_name->empty() ? device_name->c_str() : nullptr;
  s.audio_device = SDL_OpenAudioDevice(name, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (s.audio_device == 0) {
    platform::host_window_log.err("SDL_OpenAudioDevice failed: %s\n", SDL_GetError());
    return;
  }
  if (have.format != AUDIO_S16LSB || have.channels != 2 || have.freq <= 0) {
    SDL_CloseAudioDevice(s.audio_device);
    s.audio_device = 0;
    return;
  }
  platform::host_window_log.err("audio requested=%dHz output=%dHz stereo S16\n", want.freq, have.freq);
  if (s.audio_direct) {
    s.audio_output_rate = have.freq;
    const char* driver = SDL_GetCurrentAudioDriver();
    platform::host_window_log.err("audio=direct-queue driver=%s device=%s format=%dHz stereo S16 quantum=%u\n",
                                  driver ? driver : "(unknown)", name ? name : "(default)", have.freq,
                                  unsigned(have.samples));
    if (platform::switches().audio_probe) {
      const int n = SDL_GetNumAudioDevices(0);
      for (int i = 0; i < n; ++i) {
        const char* device = SDL_GetAudioDeviceName(i, 0);
        platform::host_window_log.err("audio_device[%d]=%s\n", i, device ? device : "");
      }
    }
    return;  // paused until the first submission has queued enough
  }
  s.audio_output_rate = have.freq;
  s.audio_mutex = SDL_CreateMutex();
  const AudioBridgeConfig config = host_bridge_config(have.freq);
  s.bridge_ready = audio_bridge_create(&s.bridge, &config) == 0;
  SDL_PauseAudioDevice(s.audio_device, 0);
}

void build_lcd_table(HostWindowState& s, const char* screen_model) {
  const int32_t order = host_upload_packed(s) ? (host_upload_abgr(s) ? 2 : 1) : 0;
  gba::LcdSettings settings;
  gba::ScreenModel model = gba::ScreenModel::raw;
  if (screen_model) gba::lcd_parse_screen_model(screen_model, std::strlen(screen_model), &model);
  if (const auto& env = platform::switches().screen) gba::lcd_parse_screen_model(env->c_str(), env->size(), &model);
  settings.model = int32_t(model);
  gba::lcd_build_color_table(s.lcd_table, settings, order);
  if (!s.lcd_table.identity) s.rgb_buffer.resize(size_t(s.logical_width) * s.logical_height * 3);
}

// The name of the rasteriser behind an OpenGL renderer (GL_RENDERER), or
// "" for another renderer or when GL does not say.
std::string gl_rasteriser(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return {};
  using GetString = const unsigned char* (*)(unsigned int);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string || !SDL_GL_GetCurrentContext()) return {};
  constexpr unsigned int kGlRenderer = 0x1F01;
  const unsigned char* name = get_string(kGlRenderer);
  return name ? reinterpret_cast<const char*>(name) : "";
}

// Whether GL draws on the CPU: Mesa's llvmpipe, softpipe or swrast, or
// SwiftShader.
bool software_rasteriser(const std::string& name) {
  for (const char* known : {"llvmpipe", "softpipe", "swrast", "SwiftShader"})
    if (name.find(known) != std::string::npos) return true;
  return false;
}

// An OpenGL renderer that rasterises on the CPU (no GPU, or none the
// system drives) is given up for SDL's software renderer, unsynchronized
// ones only: GL then draws each frame's window-sized quad on every core,
// about four-fifths of a paced session's CPU, where the software road
// writes the stretched picture straight into the window's surface on one.
// The surface is then the system's own, not one more GL texture. A renderer
// the user names (SDL_RENDER_DRIVER) is kept.
SDL_Renderer* unless_software_gl(SDL_Window* window, SDL_Renderer* renderer) {
  if (!renderer || SDL_GetHint(SDL_HINT_RENDER_DRIVER)) return renderer;
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_PRESENTVSYNC)) return renderer;
  const std::string rasteriser = gl_rasteriser(renderer);
  if (!software_rasteriser(rasteriser)) return renderer;
  SDL_DestroyRenderer(renderer);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Renderer* software = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE)) {
    platform::host_window_log.err("OpenGL draws on the CPU here (%s): SDL's software renderer instead\n",
                                  rasteriser.c_str());
    return software;
  }
  platform::host_window_log.err("software renderer failed (%s); OpenGL on the CPU (%s) after all\n", SDL_GetError(),
                                rasteriser.c_str());
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
}

SDL_Renderer* create_renderer(SDL_Window* window) {
  SDL_Renderer* renderer = nullptr;
  if (platform::switches().vsync && !platform::switches().no_vsync) {
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer)
      platform::host_window_log.err(
          "synchronized renderer unavailable; falling back to unsynchronized presentation: %s\n", SDL_GetError());
  }
  if (!renderer) renderer = unless_software_gl(window, SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED));
  if (!renderer) {
    platform::host_window_log.err("accelerated renderer failed: %s\n", SDL_GetError());
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  return renderer;
}

const char* window_mode_name(int32_t mode) {
  return mode == 1 ? "fullscreen-borderless" : mode == 2 ? "fullscreen-exclusive" : "windowed";
}

void log_display_mode(SDL_Window* window, const char* what) {
  const int display = SDL_GetWindowDisplayIndex(window);
  SDL_DisplayMode mode{};
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) {
    platform::host_window_log.err("%s display=%d mode=%dx%d@%dHz\n", what, display, mode.w, mode.h, mode.refresh_rate);
  }
}

}  // namespace

bool host_window_available() { return true; }

// The system's display, sound and desktop-bus libraries keep some of their
// allocations until the process ends; a leak-checking build is told so,
// for every program that opens the window.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb\nleak:libGLX\nleak:libGL.so\n"
         "leak:libEGL\nleak:_dri.so\nleak:libLLVM\nleak:libgallium\nleak:libSDL2\nleak:libasound.so\n"
         "leak:libpulse\nleak:libwayland\nleak:libdrm\n";
}

HostWindow* current_host_window() { return g_current_window; }

AudioBridgeConfig host_bridge_config(int32_t output_rate) {
  return AudioBridgeConfig{2,     65536.0, double(output_rate),
                           32,    512,     60.0,
                           150.0, 0.02,    0.005,
                           75.0,  0.75,    1.0,
                           12.0,  105.0,   250.0,
                           1,     5.0,     25.0,
                           4.0,   80.0};
}

void host_apply_texture_scale_mode(HostWindowState& s, SDL_Texture* texture) {
  if (texture)
    SDL_SetTextureScaleMode(texture, s.linear && !s.integer_scale ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

HostWindow::HostWindow() = default;
HostWindow::~HostWindow() { destroy(); }

bool HostWindow::create(int32_t scale, int32_t width, int32_t height, const char* title, const char* screen_model,
                        bool linear, bool sharp, bool adaptive, bool resizable, int32_t audio_rate) {
  if (initialised_) return true;
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    platform::host_window_log.err("SDL_InitSubSystem(VIDEO) failed: %s\n", SDL_GetError());
    return false;
  }
  scale = std::max(scale, 1);
  if (width < 1) width = 240;
  if (height < 1) height = 160;
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    platform::host_window_log.err("SDL_InitSubSystem(AUDIO) failed: %s\n", SDL_GetError());
  if (SDL_WasInit(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != (SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR)) {
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0)
      platform::host_window_log.err("SDL controller/sensor init failed: %s\n", SDL_GetError());
  }

  auto st = std::make_unique<HostWindowState>();
  HostWindowState& s = *st;
  s.logical_width = width;
  s.logical_height = height;
  s.extended = width != 240 || height != 160;
  s.adaptive = adaptive;
  s.resizable = resizable;
  s.sharp = sharp;
  s.linear = linear && !sharp;
  s.window_scale = std::min(scale, 8);
  s.title = title && *title ? title : "velmorant";
  if (platform::switches().touch_controls) s.touch_controls = s.pad_visible = true;
  if (const auto& insets = platform::switches().safe_insets) {
    for (int i = 0; i < 4; ++i) s.safe_insets[i] = std::max((*insets)[i], 0);
    s.insets_from_environment = true;
  }
  std::copy(std::begin(kDefaultKeyMap), std::end(kDefaultKeyMap), s.key_map);
  for (int i = 0; i < kHotkeyCount; ++i) s.hotkeys[i] = host_parse_key_chord(kDefaultHotkeyChords[i]);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, linear ? "linear" : "nearest");

  // Shown once its renderer is chosen: SDL may make the window anew for a
  // renderer it then gives up, which would flash a first window on the
  // desktop and leave other programs holding a window that is gone.
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
  if (!s.extended && !adaptive && !resizable) flags &= ~Uint32(SDL_WINDOW_RESIZABLE);
  s.window = SDL_CreateWindow(s.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, scale * width,
                              scale * height, flags);
  if (!s.window) {
    platform::host_window_log.err("SDL_CreateWindow failed: %s\n", SDL_GetError());
    return false;
  }

  float ddpi = 0, hdpi = 0, vdpi = 0;
  const int display = SDL_GetWindowDisplayIndex(s.window);
  float dpi = 96.0f;
  if (display >= 0 && SDL_GetDisplayDPI(display, &ddpi, &hdpi, &vdpi) == 0 && ddpi >= 40.0f) {
    dpi = ddpi;
    s.display_px_per_mm = dpi / 25.4f;
  }
  if (const std::optional<float>& forced = platform::switches().touch_dpi) {
    dpi = *forced;
    s.touch_dpi_forced = true;
  }
  s.touch_px_per_mm = dpi / 25.4f;

  // No "direct3d11" renderer on this platform: SDL picks its default.
  s.renderer = create_renderer(s.window);
  if (!s.renderer) {
    platform::host_window_log.err("SDL_CreateRenderer failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(s.window);
    return false;
  }
  // After the renderer: SDL may have recreated the window for it.
  guard_x11_window(s.window, "game");
  if (!platform::switches().window_hidden) SDL_ShowWindow(s.window);
  SDL_RendererInfo info{};
  const bool have_info = SDL_GetRendererInfo(s.renderer, &info) == 0;
  if (have_info) {
    platform::host_window_log.err("renderer=%s flags=0x%08x vsync=%s%s scaler=%s\n", info.name ? info.name : "unknown",
                                  unsigned(info.flags), (info.flags & SDL_RENDERER_PRESENTVSYNC) ? "yes" : "no",
                                  adaptive ? " (adaptive)" : "",
                                  s.sharp    ? "sharp"
                                  : s.linear ? "linear"
                                             : "nearest");
  }
  log_display_mode(s.window, "open");

  if (platform::switches().present_cadence) {
    s.cadence.on = true;
    s.cadence.ring.resize(kCadenceRing);
    s.cadence.counter_frequency = SDL_GetPerformanceFrequency();
    const auto& dump = platform::switches().present_cadence_dump;
    s.cadence.dump_path = dump && !dump->empty() ? *dump : "_present_cadence.csv";
  }

  if (s.extended || adaptive)
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  else
    SDL_RenderSetLogicalSize(s.renderer, width, height);

  if (have_info && info.num_texture_formats > 0) {
    bool argb = false, abgr = false;
    for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
      argb |= info.texture_formats[i] == SDL_PIXELFORMAT_ARGB8888;
      abgr |= info.texture_formats[i] == SDL_PIXELFORMAT_ABGR8888;
    }
    if (argb)
      s.upload_format = SDL_PIXELFORMAT_ARGB8888;
    else if (abgr)
      s.upload_format = SDL_PIXELFORMAT_ABGR8888;
    // The software renderer blits onto the window's surface: a texture in
    // that surface's own order is stretched by copying texels, where any
    // other order is converted pixel by pixel on every present. The shown
    // colours are the same; the padding byte is not shown.
    s.software_renderer = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    const Uint32 surface = SDL_GetWindowPixelFormat(s.window);
    if (s.software_renderer && (surface == SDL_PIXELFORMAT_RGB888 || surface == SDL_PIXELFORMAT_BGR888)) {
      for (Uint32 i = 0; i < info.num_texture_formats; ++i)
        if (info.texture_formats[i] == surface) s.upload_format = surface;
    }
  }
  s.texture = SDL_CreateTexture(s.renderer, s.upload_format, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!s.texture && s.upload_format != SDL_PIXELFORMAT_RGB24) {
    s.upload_format = SDL_PIXELFORMAT_RGB24;
    s.texture = SDL_CreateTexture(s.renderer, s.upload_format, SDL_TEXTUREACCESS_STREAMING, width, height);
  }
  if (!s.texture) {
    platform::host_window_log.err("SDL_CreateTexture failed: %s\n", SDL_GetError());
    SDL_DestroyRenderer(s.renderer);
    SDL_DestroyWindow(s.window);
    return false;
  }
  SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE);
  const Uint32 window_flags = SDL_GetWindowFlags(s.window);
  platform::host_window_log.err(
      "upload_format=%s packing=%u hidden=%u focused=%u\n", SDL_GetPixelFormatName(s.upload_format),
      s.upload_format != SDL_PIXELFORMAT_RGB24 ? 1u : 0u, (window_flags & SDL_WINDOW_HIDDEN) ? 1u : 0u,
      (window_flags & SDL_WINDOW_INPUT_FOCUS) ? 1u : 0u);
  host_apply_texture_scale_mode(s, s.texture);

  IMGUI_CHECKVERSION();
  s.imgui_context = ImGui::CreateContext();
  ImGui::SetCurrentContext(s.imgui_context);
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().LogFilename = nullptr;
  ImGui::StyleColorsDark();
  bool imgui_ok = imgui_compat::platform_init(s.window, s.renderer);
  if (!imgui_ok) {
    platform::host_window_log.err("ImGui SDL2 platform initialization failed\n");
  } else if (!imgui_compat::renderer_init(s.renderer)) {
    platform::host_window_log.err("ImGui SDL_Renderer2 initialization failed\n");
    imgui_compat::platform_shutdown();
    imgui_ok = false;
  }
  if (!imgui_ok) {
    ImGui::DestroyContext(s.imgui_context);
    SDL_DestroyTexture(s.texture);
    SDL_DestroyRenderer(s.renderer);
    SDL_DestroyWindow(s.window);
    return false;
  }
  s.imgui_ready = true;

  for (int i = 0, n = SDL_NumJoysticks(); !s.controller && i < n; ++i) host_open_controller(s, i);
  for (int i = 0, n = SDL_NumSensors(); !s.gyro_sensor && i < n; ++i) {
    if (SDL_SensorGetDeviceType(i) != SDL_SENSOR_GYRO) continue;
    s.gyro_sensor = SDL_SensorOpen(i);
    if (s.gyro_sensor) {
      const char* name = SDL_SensorGetName(s.gyro_sensor);
      platform::host_window_log.err("device gyro=%s\n", name ? name : "available");
    }
    break;
  }
  open_audio_device(s, audio_rate);
  build_lcd_table(s, screen_model);

  state_ = std::move(st);
  initialised_ = true;
  g_current_window = this;
  return true;
}

void HostWindow::destroy() {
  if (!state_) {
    initialised_ = false;
    return;
  }
  HostWindowState& s = *state_;
  // Released while the renderer and its context still exist.
  hd_gpu_release(s.hd_gpu);
  if (s.cadence.on && s.cadence.count > 0) host_write_cadence_dump(s);
  if (s.audio_device) SDL_CloseAudioDevice(s.audio_device);
  s.audio_device = 0;
  host_log_health(s, "exit");
  host_log_audio_frames(s);
  if (s.bridge_ready) audio_bridge_free(&s.bridge);
  s.bridge_ready = false;
  if (s.audio_mutex) SDL_DestroyMutex(s.audio_mutex);
  s.audio_mutex = nullptr;
  host_free_direct_stream(s);
  host_close_controller(s);
  if (s.gyro_sensor) SDL_SensorClose(s.gyro_sensor);
  if (s.haptic) SDL_HapticClose(s.haptic);
  if (g_current_window == this) g_current_window = nullptr;
  if (s.imgui_ready) {
    ImGui::SetCurrentContext(s.imgui_context);
    imgui_compat::renderer_shutdown();
    imgui_compat::platform_shutdown();
    ImGui::DestroyContext(s.imgui_context);
  }
  // With the window or the display connection gone SDL would wait forever
  // for the window's unmap: the process is ending, the system takes them
  // back.
  if (x11_release_window(s.window)) {
    if (s.sharp_target) SDL_DestroyTexture(s.sharp_target);
    if (s.window_sized) SDL_DestroyTexture(s.window_sized);
    if (s.texture) SDL_DestroyTexture(s.texture);
    if (s.renderer) SDL_DestroyRenderer(s.renderer);
    if (s.window) SDL_DestroyWindow(s.window);
  }
  state_.reset();
  initialised_ = false;
}

void HostWindow::reset_audio() {
  if (initialised_) host_reset_audio(*state_);
}

void HostWindow::pump_events() {
  if (initialised_) SDL_PumpEvents();
}

bool HostWindow::quit_pending() const {
  if (!initialised_) return false;
  return x11_window_lost() || SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

void HostWindow::set_title(const char* title) {
  if (!initialised_) return;
  state_->title = title ? title : "";
  SDL_SetWindowTitle(state_->window, state_->title.c_str());
}

bool HostWindow::assist_tools_enabled() const { return initialised_ ? state_->assist_tools : true; }
int32_t HostWindow::assist_fast_multiplier() const { return initialised_ ? state_->assist_fast_multiplier : 4; }
void HostWindow::set_volume(int32_t v) {
  if (initialised_) state_->volume_percent = std::clamp(v, 0, 100);
}
int32_t HostWindow::volume() const { return initialised_ ? state_->volume_percent : 100; }
int32_t HostWindow::window_scale() const { return initialised_ ? state_->window_scale : 1; }
bool HostWindow::linear_filter() const { return initialised_ && state_->linear; }
bool HostWindow::integer_scale() const { return initialised_ && state_->integer_scale; }
bool HostWindow::scanlines() const { return initialised_ && state_->scanlines; }
int32_t HostWindow::scanline_strength() const { return initialised_ ? state_->scanline_strength : 35; }
void HostWindow::set_audio_enabled(bool on) {
  if (initialised_ && state_->audio_device) SDL_PauseAudioDevice(state_->audio_device, on ? 0 : 1);
}
bool HostWindow::audio_playing() const {
  return initialised_ && state_->audio_device && SDL_GetAudioDeviceStatus(state_->audio_device) == SDL_AUDIO_PLAYING;
}
void HostWindow::set_runtime_menu(HostMenu* menu) {
  if (initialised_) state_->runtime_menu = menu;
}
void HostWindow::set_overlay_callback(void (*painter)(HostOverlay&)) {
  if (initialised_) state_->overlay_callback = painter;
}
void HostWindow::set_view_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) {
  if (!initialised_) return;
  const uint32_t v[4] = {left, right, top, bottom};
  for (int i = 0; i < 4; ++i) state_->view_margins[i] = int32_t(v[i]);
}
float HostWindow::px_per_mm() const { return initialised_ ? state_->touch_px_per_mm : 3.7795277f; }
void HostWindow::set_top_anchor(bool on) {
  if (initialised_) state_->top_anchor = on;
}
bool HostWindow::touch_pad_visible() const { return initialised_ && state_->pad_visible; }
bool HostWindow::saved_audio_enhanced(bool* out) const {
  if (!initialised_ || !state_->prefs.audio_enhanced_saved) return false;
  if (out) *out = state_->prefs.audio_enhanced;
  return true;
}
PresentLayout HostWindow::last_layout() const { return initialised_ ? state_->layout_cache.layout : PresentLayout{}; }

void HostWindow::set_window_mode(int32_t mode) {
  if (!initialised_) return;
  mode = std::clamp(mode, 0, 2);
  HostWindowState& s = *state_;
  if (mode == s.window_mode) return;
  const Uint32 flags = mode == 1 ? SDL_WINDOW_FULLSCREEN_DESKTOP : mode == 2 ? SDL_WINDOW_FULLSCREEN : 0;
  if (SDL_SetWindowFullscreen(s.window, flags) != 0) return;
  s.window_mode = mode;
  log_display_mode(s.window, window_mode_name(mode));
}

int32_t HostWindow::window_mode() const { return initialised_ ? state_->window_mode : 0; }

void HostWindow::step_window_scale(int32_t delta) {
  if (!initialised_ || state_->window_mode != 0) return;
  HostWindowState& s = *state_;
  const int32_t next = std::clamp(s.window_scale + delta, 1, 8);
  if (next == s.window_scale) return;
  s.window_scale = next;
  SDL_SetWindowSize(s.window, next * s.logical_width, next * s.logical_height);
  const int display = std::max(SDL_GetWindowDisplayIndex(s.window), 0);
  SDL_SetWindowPosition(s.window, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

bool HostWindow::suspend_in_background() {
  if (!initialised_) return false;
  HostWindowState& s = *state_;
  platform::host_window_log.err("background \xE2\x80\x94 emulation suspended\n");
  host_log_health(s, "background");
  if (s.audio_device) SDL_PauseAudioDevice(s.audio_device, 1);
  // Fingers lifted while away are never reported: end every touch now.
  touch_input().cancel_all(touch_clock_ms());
  for (HostPointerRecord& r : s.pointers) r = HostPointerRecord{};
  bool resumed = false;
  for (SDL_Event e;;) {
    if (SDL_WaitEvent(&e) == 0) break;
    if (e.type == SDL_APP_DIDENTERFOREGROUND) {
      resumed = true;
      break;
    }
    if (e.type == SDL_QUIT || e.type == SDL_APP_TERMINATING) break;
  }
  s.background_latch = false;
  s.health.last_frame_time = 0;
  if (resumed && s.audio_device) {
    host_reset_audio(s);
    if (s.audio_direct) {
      SDL_ClearQueuedAudio(s.audio_device);
      s.direct.running = false;
    } else {
      SDL_PauseAudioDevice(s.audio_device, 0);
    }
  }
  platform::host_window_log.err("%s\n",
                                resumed ? "foreground \xE2\x80\x94 emulation resumed" : "terminated while suspended");
  return resumed;
}

void HostWindow::rumble(int32_t duration_ms, float strength) {
  if (!initialised_ || duration_ms <= 0) return;
  HostWindowState& s = *state_;
  if (!s.haptics_probed) {
    s.haptics_probed = true;
    if (SDL_WasInit(SDL_INIT_HAPTIC) || SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0) {
      if (SDL_NumHaptics() > 0) {
        s.haptic = SDL_HapticOpen(0);
        if (s.haptic && SDL_HapticRumbleInit(s.haptic) != 0) {
          SDL_HapticClose(s.haptic);
          s.haptic = nullptr;
        }
      }
    }
    platform::host_window_log.err("haptics %s\n", s.haptic ? "available" : "unavailable");
  }
  if (s.haptic) SDL_HapticRumblePlay(s.haptic, std::clamp(strength, 0.0f, 1.0f), Uint32(duration_ms));
}

void host_rumble(int32_t duration_ms, float strength) {
  if (HostWindow* w = current_host_window()) w->rumble(duration_ms, strength);
}

}  // namespace velmorant
