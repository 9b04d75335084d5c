// The block of player settings that travels between the host and the
// launcher: filled by the host before the window opens, changed through the
// model's accessors and copied back when the window closes.
#pragma once

#include <cstdint>

struct LauncherModel;

constexpr int kLauncherPlayers = 8;
constexpr int kLauncherBindButtons = 24;
constexpr int kLauncherShortcuts = 16;
constexpr int kLauncherNetplaySessionBytes = 248;

struct LauncherLaunchSettings {
  int32_t output_method;
  int32_t window_scale;
  int32_t fullscreen_mode;
  int32_t ignore_aspect_ratio;
  int32_t linear_filter;
  int32_t fixed_widescreen;
  int32_t reserved_a;
  int32_t audio_enabled;
  int32_t sample_rate;
  int32_t volume;
  int32_t player_input_source[kLauncherPlayers];
  int32_t pad_deadzone[kLauncherPlayers];
  int32_t skip_launcher;
  int32_t msu1_enabled;
  char msu1_dir[512];
  int32_t port_controller_type[kLauncherPlayers];
  int32_t aspect_index;
  int32_t window_width;
  int32_t renderer_index;
  int32_t supersampling;
  int32_t antialiasing;
  int32_t texture_filter;
  int32_t screen_model;
  int32_t frame_interpolation;
  int32_t presentation_target;
  int32_t hq_spu;
  int32_t skip_fmv;
  int32_t reserved_option;
  int32_t language_index;
  char bios_path[512];
  char memcard_path[2][512];
  int32_t memcard_enabled[2];
  char audio_device[128];
  char tpak_cart_path[4][512];
  char tpak_save_path[4][512];
  int32_t port_pak_kind[4];
  int32_t keyboard_mouse;
  float mouse_sensitivity;
  int32_t mouse_invert_x;
  int32_t mouse_invert_y;
  int32_t mouse_button_binding[3];
  int32_t integer_scale;
  int32_t hd_textures;
  char hd_texture_dir[512];
  int32_t cells;
  int32_t adaptive_view;
  char player_name[64];
  uint8_t netplay_session[kLauncherNetplaySessionBytes];
  char player_pad_guid[kLauncherPlayers][40];
  float gyro_sensitivity;
  int32_t sharp_fractional;
  int32_t affine_filter;
  char solar_postal_code[16];
  char solar_country[8];
  int32_t solar_fixed;
  int32_t solar_level;
  int32_t solar_full_sun;
  int32_t screen_layout;
  int32_t reserved_b;
  int32_t reserved_c;
  int32_t multitap;
  int32_t multitap_analog;
  int32_t assist_tools;
  int32_t key_bindings[kLauncherPlayers][kLauncherBindButtons];
  int32_t pad_bindings[kLauncherPlayers][kLauncherBindButtons];
  int32_t fast_forward_multiplier;
  int32_t shortcut_keys[kLauncherShortcuts];
  int32_t shortcut_pads[kLauncherShortcuts];
  int32_t rewind_depth;
  int32_t rewind_interval;
  int32_t reserved_table[16];
  char shader_preset[512];
  int32_t fmv_filter;
  int32_t vsync_mode;
  int32_t rom_patch_enabled;
  char rom_patch_path[512];
  char patch_source_path[512];
  char patched_sha1_text[41];
  char patched_crc32_text[9];
  int32_t rewind_enabled;
  int32_t variant_choice;
  int32_t virtual_stylus;
  int32_t frame_blend;
  int32_t run_ahead;
  char renderer_name[64];
  int32_t player_pad_instance[kLauncherPlayers];
  int32_t scanlines;
  int32_t scanline_strength;
  int32_t netplay_display_index;
  int32_t internal_resolution;
  int32_t zapper_mouse_setting;
  int32_t crosshair_setting;
  int32_t render_thread;
  int32_t present_thread;
  int32_t frame_generation;
  int32_t shortcut_mode;
};

// Copies the model's settings into `out` when it is not null, then records
// the chosen content path in the remembered-path file.
void lm_export_settings(LauncherModel* model, LauncherLaunchSettings* out);
