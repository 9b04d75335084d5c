#include "game/game_descriptor.h"

#include "game/extended_view_hooks.h"
#include "game/ram_code_probe.h"
#include "run/run_options.h"

#ifndef VELMORANT_EXPECTED_ROM_SHA1
#define VELMORANT_EXPECTED_ROM_SHA1 ""
#endif
// This game ships no ROM patch; a build may name the patched image it runs.
#ifndef VELMORANT_PATCHED_ROM_SHA1
#define VELMORANT_PATCHED_ROM_SHA1 ""
#endif

namespace trdx {

const char* expected_rom_sha1() { return VELMORANT_EXPECTED_ROM_SHA1; }

void fill_game_descriptor(velmorant::RunOptions& o) {
  o.title = "Tarrowby Deluxe: Tarrowby Trail (USA, Rev 1)";
  o.rom_sha1 = expected_rom_sha1();
  o.rom_crc32 = 0;
  o.game_id = "tarrowby-deluxe-us-rev1";
  o.view_follows_mods = 1;
  o.max_view_width = 480;
  o.max_resize_width = 480;
  o.max_resize_height = 160;
  o.view_opt_in = 1;
  o.pixel_size_mm = 0.3f;
  o.rom_archives = 1;
  o.assist_tools_default = 1;
  o.replay_capture_default = 1;
  o.fast_forward_default = 4;
  o.state_slots = 9;
  o.rewind_interval = 15;
  o.configure_extended_view = trdx_configure_extended_view;
  o.ram_code_probe = trdx_iwram_code_probe;
  o.update_view = trdx_update_view;
  o.touch_pad_default = -1;
  o.gyro_calibration = 1.0f;
  o.region = "USA";
  o.config_name = "game.toml";
  o.version = "0.0.9";
  o.default_save_path = "saves/tarrowby_deluxe_usa_rev1.sav";
  if (VELMORANT_PATCHED_ROM_SHA1[0] != '\0') {
    o.rom_patches = 1;
    o.patched_rom_sha1 = VELMORANT_PATCHED_ROM_SHA1;
  }
}

}  // namespace trdx
