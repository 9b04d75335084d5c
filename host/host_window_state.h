// The host window's state record, shared by the window's own units
// (lifecycle, presentation, input, sound, health, modes). Created zeroed by
// HostWindow::create and owned by the handle.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_bridge.h"
#include "host/hd_gpu.h"
#include "host/host_config.h"
#include "host/hqx_loader.h"
#include "host/picture_rows.h"
#include "host/present_layout.h"
#include "video/lcd_color.h"

struct ImGuiContext;

namespace velmorant {

class HostMenu;
class HostOverlay;
class HostWindow;

inline constexpr int kPadBinds = 20;
inline constexpr uint32_t kCadenceRing = 16384;

struct CadenceRecord {
  uint64_t present_time;
  uint64_t dwm_refresh;  // always 0 here: no compositor refresh count on this platform
  uint32_t block_us;
  uint32_t gap_us;
  uint8_t fullscreen;
};

struct HostHealth {
  uint64_t frames = 0, late_frames = 0, hitches = 0, max_gap_us = 0;
  uint64_t last_frame_time = 0, run_start = 0;
  int32_t hitch_lines = 0;
  uint64_t pending_gap_us = 0, pending_gap_frame = 0, pending_gap_time = 0;
  uint64_t last_underruns = 0, last_overflows = 0;
  uint64_t dry_frames = 0, dropped_frames = 0;
};

struct HostCadence {
  bool on = false;
  std::vector<CadenceRecord> ring;
  uint64_t count = 0;
  uint64_t counter_frequency = 0;
  uint64_t last_present_time = 0;
  std::string dump_path;
};

struct HostDirectAudio {
  bool running = false;
  SDL_AudioStream* stream = nullptr;
  int32_t stream_in_rate = 0, stream_out_rate = 0;
  uint64_t frames_in = 0, frames_out = 0;
  std::vector<int16_t> converted;
  uint64_t underruns = 0;
  uint64_t probe_pushes = 0, probe_frames = 0;
  double probe_seconds = 0;
  uint64_t probe_samples = 0, probe_nonzero = 0;
  long double probe_sum_squares = 0;
  int32_t probe_peak = 0;
  uint32_t probe_min_queue = 0xFFFFFFFFu, probe_max_queue = 0;
};

// One finger on the window, from its down to its up.
struct HostPointerRecord {
  int64_t finger = 0;
  float position[2] = {0, 0};  // drawable pixels
  uint16_t pad_keys = 0;       // key bits held through the pad (set = pressed)
  bool active = false, on_pad = false, on_toggle = false, dragging = false;
  float down_position[2] = {0, 0};
  float drag_offset[2] = {0, 0};  // toggle centre minus the down position
  bool forwarded = false;         // the finger's events go to the touch system
};
inline constexpr int kHostPointers = 10;

struct HostWindowState {
  // SDL objects and presentation surfaces.
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  uint32_t upload_format = SDL_PIXELFORMAT_RGB24;
  bool software_renderer = false;  // draws into the window's surface in memory
  // The picture already stretched to the whole window, for the software
  // renderer (which then copies it as it is), and its size.
  SDL_Texture* window_sized = nullptr;
  int32_t window_sized_size[2] = {0, 0};
  // The pictures the two textures hold, so that a present uploads only the
  // rows that changed.
  KeptPicture texture_picture, window_sized_picture;
  // The picture written straight into the software renderer's window
  // surface (no texture, no blit), and the surface it went into: a surface
  // made anew holds none of it.
  KeptPicture surface_picture;
  SDL_Surface* picture_surface = nullptr;
  // The software renderer's window surface shows the stretched picture and
  // nothing else (no overlay, no scanlines, no other road's drawing), so
  // only the rows that changed need copying onto it. A window event or a
  // present by another road clears it.
  bool surface_shows_picture = false;
  // Presents no more often than the display refreshes (a run faster than
  // real time): a frame inside one refresh period of the last present is
  // not shown, and counted.
  bool display_rate_presents = false;
  int32_t present_hz = 60;
  uint64_t present_period = 0, last_present = 0;  // performance-counter ticks
  uint64_t presents_skipped = 0, presents_shown = 0;
  bool last_present_skipped = false;
  std::vector<uint32_t> packed_pixels;
  std::vector<uint32_t> packed_row;  // one row packed, before it is widened
  std::vector<uint8_t> resample_buffer;
  std::vector<uint8_t> rgb_buffer;
  gba::LcdColorTable lcd_table;
  int32_t internal_size[2] = {0, 0};
  SDL_Texture* sharp_target = nullptr;
  int32_t sharp_target_size[2] = {0, 0};
  bool sharp_fallback_logged = false;
  HqxBuffers hqx_buffers;

  // Presentation settings.
  int32_t logical_width = 240, logical_height = 160;
  bool extended = false, adaptive = false, resizable = false, linear = false, sharp = false;
  bool integer_scale = false, scanlines = false;
  int32_t scanline_strength = 35;
  int32_t window_scale = 1;
  int32_t window_mode = 0;
  int32_t volume_percent = 100;
  int32_t view_margins[4] = {0, 0, 0, 0};  // left, right, top, bottom
  int32_t safe_insets[4] = {0, 0, 0, 0};   // left, top, right, bottom
  bool insets_from_environment = false;
  bool top_anchor = false;
  float display_px_per_mm = 3.7795277f, touch_px_per_mm = 3.7795277f;
  bool touch_dpi_forced = false;
  struct {
    int32_t drawable_w = 0, drawable_h = 0;
    PresentLayout layout;
  } layout_cache;
  bool fps_readout = false;
  double fps_value = 0;
  uint32_t fps_last_tick = 0, fps_frames = 0;
  std::string title;
  void (*overlay_callback)(HostOverlay&) = nullptr;
  HostMenu* runtime_menu = nullptr;
  ImGuiContext* imgui_context = nullptr;
  bool imgui_ready = false;
  // Presents in a row whose overlay would have drawn nothing (at most 2):
  // the first still runs the overlay's frame, so that ImGui's own state
  // settles; the rest skip it.
  int32_t overlay_idle_presents = 0;
  // The OpenGL high-resolution renderer: nothing in this program creates
  // it, so the handle stays empty and its release does nothing.
  HdGpuHandle hd_gpu;

  // Audio.
  SDL_AudioDeviceID audio_device = 0;
  bool audio_direct = false;
  int32_t audio_output_rate = 65536;
  AudioBridge bridge{};
  bool bridge_ready = false;
  SDL_mutex* audio_mutex = nullptr;
  HostDirectAudio direct;
  std::vector<int16_t> volume_scratch;
  std::vector<int16_t> mono_scratch;

  // Controllers and sensors.
  SDL_GameController* controller = nullptr;
  int32_t controller_instance = -1;
  bool controller_gyro_on = false;
  SDL_Sensor* gyro_sensor = nullptr;
  bool gyro_logged = false;
  std::string preferred_controller_guid;
  std::array<int32_t, kPadBinds> pad_buttons{}, pad_axes{}, pad_directions{};
  bool pad_binds_applied = false;
  int32_t axis_deadzone = 6553;
  SDL_Haptic* haptic = nullptr;
  bool haptics_probed = false;

  // Keyboard and hotkeys.
  int32_t key_map[kMappedKeys] = {};
  Hotkey hotkeys[kHotkeyCount];
  bool assist_tools = true;
  int32_t assist_fast_multiplier = 4;
  int32_t assist_rewind_key = 30, assist_fast_key = 31;
  int32_t assist_rewind_pad = 109, assist_fast_pad = 111;
  bool rewind_held = false;
  uint32_t rewind_next_pulse = 0;

  // Touch preferences kept for the configuration file.
  bool touch_controls = false, pad_visible = false;
  bool game_touch = false, mouse_as_touch = false;
  uint32_t touch_claims = 0;
  TouchAudioPrefs prefs;  // the saved pad choice and toggle position
  HostPointerRecord pointers[kHostPointers];
  int32_t fingers_down = 0;    // fingers of a touch that opened the menu
  uint32_t swallow_until = 0;  // SDL ticks; events are dropped until then
  bool background_latch = false;

  // Menu navigation.
  int32_t menu_held_action = -1;
  uint32_t menu_held_since = 0, menu_last_repeat = 0;
  int32_t menu_axis_x = 0, menu_axis_y = 0;
  bool combo_latch = false;

  // Configuration.
  std::string config_dir, config_path, pad_config_dir;

  // Statistics.
  HostHealth health;
  HostCadence cadence;
};

// Units of the window that work on the state.
// Whether the picture texture takes packed 32-bit texels, and whether blue
// comes before red in them (ABGR8888, or the padded BGR888).
inline bool host_upload_packed(const HostWindowState& s) {
  return s.upload_format == SDL_PIXELFORMAT_ARGB8888 || s.upload_format == SDL_PIXELFORMAT_ABGR8888 ||
         s.upload_format == SDL_PIXELFORMAT_RGB888 || s.upload_format == SDL_PIXELFORMAT_BGR888;
}
inline bool host_upload_abgr(const HostWindowState& s) {
  return s.upload_format == SDL_PIXELFORMAT_ABGR8888 || s.upload_format == SDL_PIXELFORMAT_BGR888;
}

bool host_open_controller(HostWindowState& s, int32_t device_index);
void host_close_controller(HostWindowState& s);
void host_apply_pad_binds(HostWindowState& s);
bool host_probe_controller_binding(SDL_GameController* controller, int32_t code);
void host_record_frame_timing(HostWindowState& s);
// The health counters' step at a new frame at counter value `now`: judges
// the pending gap and measures the next; returns this frame's gap in
// microseconds (the largest value when there is no previous frame).
uint64_t host_health_frame(HostHealth& h, uint64_t now, uint64_t frequency);
// Adds the bridge counters' growth unless the frame came after a long gap.
void host_health_audio(HostHealth& h, uint64_t gap_us, uint64_t underruns, uint64_t overflows);
void host_log_health(HostWindowState& s, const char* reason);
void host_log_audio_frames(HostWindowState& s);
void host_present_with_cadence(HostWindowState& s);
void host_write_cadence_dump(const HostWindowState& s);
uint32_t host_cadence_percentile(std::vector<uint32_t> values, double p);
bool host_write_touch_audio_config(HostWindowState& s);
// Rebuilds the bridge (callback mode) or drops the queue (direct mode).
void host_reset_audio(HostWindowState& s);
void host_free_direct_stream(HostWindowState& s);
// The configuration a freshly opened device's bridge is made with.
AudioBridgeConfig host_bridge_config(int32_t output_rate);
// Touch handling of the input poll: the swallowing of a touch that opened
// the menu (true: drop the event), finger, mouse-button and back-key events
// (true: the event went no further), and the step after the queue is empty.
bool host_touch_swallow(HostWindowState& s, const SDL_Event& e, uint32_t now);
bool host_touch_event(HostWindow& window, HostWindowState& s, const SDL_Event& e);
void host_touch_after_events(HostWindowState& s);
void host_open_menu_by_touch(HostWindowState& s);
// Hands the last present's geometry to the touch system.
void host_push_touch_layout(const HostWindowState& s);
// The texture sampling mode for the current filter settings.
void host_apply_texture_scale_mode(HostWindowState& s, SDL_Texture* texture);

}  // namespace velmorant
