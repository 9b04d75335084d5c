// The game descriptor: everything game-specific that the framework needs to
// know about this cartridge. Created zeroed by the entry point, then filled.
#pragma once

#include "mods/rom_preparation.h"

#include <cstdint>
#include <memory>

namespace velmorant {

struct NetplayLaunchRecord;
struct ExtendedViewMargins;
struct TouchFrame;
class HostOverlay;
struct RuntimeMenuItem;

// Handed to the game's per-frame view callback at each frame start.
struct ViewFrameInfo {
  uint64_t frame = 0;
  int32_t view_width = 240;  // 240 + left + right
  int32_t margin_left = 0;
  int32_t margin_right = 0;
  int32_t view_height = 160;  // 160 + top + bottom
  int32_t margin_top = 0;
  int32_t margin_bottom = 0;
  const uint8_t* io_registers = nullptr;
  uint64_t io_size = 0;  // 1024
  uint64_t state_epoch = 0;
};

using DebugReplySink = void (*)(void* context, const char* text, uint64_t length);

struct RunOptions {
  std::shared_ptr<NetplayLaunchRecord> netplay_launch;
  const char* title = nullptr;
  const char* rom_sha1 = nullptr;
  uint32_t rom_crc32 = 0;
  const char* game_id = nullptr;
  const void* mod_program = nullptr;
  // Changes the loaded cartridge image before the game starts, and the
  // compiled native programs made for prepared images; empty for this game.
  RomPreparationDescriptor rom_preparation;
  uint64_t mod_profiles = 0;
  uint8_t view_follows_mods = 0;
  void (*adjust_margins)(ExtendedViewMargins* margins, int, int) = nullptr;
  const void* high_resolution_hooks = nullptr;
  // The game's probe for the code its cartridge copies into RAM: asked
  // whether a RAM pc is that code (1) before a dispatch miss is taken.
  // Installed at each run's bind, after the reset that clears it.
  int (*ram_code_probe)(uint32_t pc, uint32_t thumb) = nullptr;
  uint16_t max_view_width = 0;
  uint16_t max_resize_width = 0;
  uint16_t max_resize_height = 0;
  uint8_t view_opt_in = 0;
  uint8_t view_density_default = 0;
  float pixel_size_mm = 0.0f;
  void (*view_constraints)(uint8_t* faithful_view, uint8_t* anchor_top) = nullptr;
  uint8_t suspend_support = 0;
  uint8_t window_flag = 0;
  uint8_t resizable_window = 0;
  uint8_t fps_readout = 0;
  uint8_t assist_tools = 0;
  uint8_t rom_archives = 0;
  uint8_t assist_tools_default = 0;
  uint8_t replay_capture_default = 0;
  uint8_t fast_forward_default = 0;
  uint8_t state_slots = 0;
  uint8_t rewind_seconds = 0;
  uint8_t rewind_interval = 0;
  uint8_t autosave_seconds = 0;
  void* (*configure_extended_view)(uint32_t left, uint32_t right) = nullptr;
  void (*update_view)(ViewFrameInfo* info) = nullptr;
  uint32_t (*touch_policy)(const TouchFrame* frame) = nullptr;
  // The game's own part of a session diagnostics file (JSON written through
  // the sink), or null.
  void (*session_json)(void (*sink)(void* context, const char* data, uint64_t length), void* context) = nullptr;
  uint32_t touch_claims = 0;
  int32_t touch_pad_default = 0;
  void (*draw_overlay)(HostOverlay& overlay) = nullptr;
  int (*debug_command)(const char* request, DebugReplySink sink, void* sink_context) = nullptr;
  uint8_t solar_sensor = 0;
  uint8_t (*solar_provider)() = nullptr;
  const RuntimeMenuItem* menu_items = nullptr;
  uint64_t menu_item_count = 0;
  int (*menu_get_value)(const char* key, int* out) = nullptr;
  int (*menu_set_value)(const char* key, int value) = nullptr;
  int (*menu_action)(const char* key) = nullptr;
  int (*menu_enabled)(const char* key) = nullptr;
  int (*menu_get_text)(const char* key, char* buffer, uint64_t size) = nullptr;
  int (*menu_set_text)(const char* key, const char* text) = nullptr;
  uint8_t menu_flag = 0;
  float gyro_calibration = 0.0f;
  const char* base_dir = nullptr;
  const char* region = nullptr;
  const char* config_name = nullptr;
  const char* version = nullptr;
  const char* config_ini_name = nullptr;
  const char* keybinds_ini_name = nullptr;
  const char* rom_cfg_name = nullptr;
  const char* bios_cfg_name = nullptr;
  const char* default_save_path = nullptr;
  uint8_t rom_patches = 0;
  const char* patch_panel_note = nullptr;
  const char* launcher_rom_sha1 = nullptr;
  const char* patched_rom_sha1 = nullptr;
  uint8_t honour_no_resize_view = 0;
  uint8_t honour_resize_view = 0;
  uint8_t gyro = 0;
  uint8_t sharp_filter = 0;
  uint8_t sharp_filter_default = 0;
  uint8_t affine_filter = 0;
  uint8_t affine_filter_default = 0;
  uint16_t launcher_view_width = 0;
  const char* const* aspect_labels = nullptr;
  const uint16_t* aspect_widths = nullptr;
  int32_t aspect_count = 0;
  const char* boxart_path = nullptr;
};

}  // namespace velmorant
