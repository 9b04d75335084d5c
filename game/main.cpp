// Program entry: one run of Tarrowby Deluxe.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/entity_view.h"
#include "game/game_descriptor.h"
#include "launcher/glue/startup_glue.h"
#include "mods/catalog_loading.h"
#include "mods/mod_service_table.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "run/game_config.h"
#include "run/launch_config.h"
#include "run/mod_services.h"
#include "run/run_game.h"
#include "run/run_options.h"

namespace {

bool resolve_for_launcher(const std::vector<std::string>& arguments, LaunchPreview& preview, std::string& error,
                          void* context) {
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return velmorant::resolve_launch_config(int(arguments.size()), argv.data(),
                                          *static_cast<const velmorant::RunOptions*>(context), &preview.save_path,
                                          &error, &preview.rom_sha1);
}

// The catalog the launcher's mod pages drive, loaded as the run loads it.
const TovrekLauncherCModProvider* load_launcher_mods(const std::filesystem::path& mods_root, const std::string& game_id,
                                                     const std::string& rom_sha1,
                                                     const std::filesystem::path& state_dir,
                                                     const std::filesystem::path& config_dir, std::string& error) {
  if (!mod_catalog_load(mods_root, game_id, rom_sha1, &error, state_dir, config_dir)) return nullptr;
  return gba_mod_provider();
}

// What the start-up glue needs of the game's run options.
GlueGame launcher_game(const velmorant::RunOptions& o) {
  GlueGame g;
  g.title = o.title;
  g.region = o.region;
  g.boxart_path = o.boxart_path;
  g.offers_assist_tools = o.assist_tools != 0;
  g.offers_rewind = o.rewind_seconds != 0;
  g.expected_rom_sha1 = o.rom_sha1;
  g.launcher_rom_sha1 = o.launcher_rom_sha1;
  g.game_id = o.game_id;
  g.version = o.version;
  g.base_folder_override = o.base_dir;
  g.config_file_name = o.config_ini_name;
  g.rom_cfg_name = o.rom_cfg_name;
  g.bios_cfg_name = o.bios_cfg_name;
  g.game_config_name = o.config_name;
  g.retail_bios_sha1 = velmorant::kRetailBiosSha1;
  g.solar_sensor = o.solar_sensor != 0;
  g.rom_patches = o.rom_patches != 0;
  g.rom_patch_note = o.patch_panel_note;
  g.patched_rom_sha1 = o.patched_rom_sha1;
  g.archive_roms = o.rom_archives != 0;
  g.default_assist_tools = o.assist_tools_default;
  g.default_fast_forward_multiplier = o.fast_forward_default;
  g.default_sharp_scaling = o.sharp_filter_default;
  g.default_affine_filter = o.affine_filter_default;
  g.view.sharp_scaling = o.sharp_filter != 0;
  g.view.affine_filter = o.affine_filter != 0;
  g.view.gyro = o.gyro != 0;
  g.view.extended_view_opt_in = o.view_opt_in != 0;
  g.view.max_extended_width = o.max_view_width;
  g.view.widescreen_width = o.launcher_view_width;
  g.view.aspect_widths = o.aspect_widths;
  g.view.aspect_count = o.aspect_count;
  g.resolve_launch_config = resolve_for_launcher;
  g.resolve_context = const_cast<velmorant::RunOptions*>(&o);
  g.load_mods = load_launcher_mods;
  return g;
}

// A line of the program as the player reads it: without its "[tag] ".
std::string player_text_of(const std::string& line) {
  if (line.size() > 1 && line[0] == '[') {
    const size_t close = line.find("] ");
    if (close != std::string::npos) return line.substr(close + 2);
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // The switches are read once, here at the latest; no later change of the
  // environment is seen.
  platform::read_switches();
  // Before the launcher writes anything: a file size limit is a write error.
  platform::ignore_file_size_signal();
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)) {
      platform::out_text(trdx::kUsageText);
      return 0;
    }
  }

  if (!trdx_register_entity_view_provider()) {
    platform::err_text("Unable to register the entity-view state provider.\n");
    return 1;
  }

  velmorant::RunOptions options;
  trdx::fill_game_descriptor(options);

  std::vector<std::string> given;
  for (int i = 0; i < argc; ++i) given.emplace_back(argv[i] ? argv[i] : "");
  // The launcher validates mod choices at PLAY with the same file services
  // the run uses.
  velmorant::install_mod_file_services();
  GlueGame glue = launcher_game(options);
  std::string refusal;
  for (;;) {
    std::vector<std::string> arguments = given;
    glue.start_refusal = refusal.c_str();
    const LauncherOutcome outcome = launcher_main(arguments, glue);
    if (outcome == kLauncherClosed) return 0;
    if (outcome != kLauncherStartGame && outcome != kLauncherStartChosenGame) return 1;

    std::vector<const char*> vector;
    vector.reserve(arguments.size() + 1);
    for (const std::string& a : arguments) vector.push_back(a.c_str());
    vector.push_back(nullptr);
    velmorant::RunEnd end;
    const int code = velmorant::run_game(int(arguments.size()), vector.data(), options, end);
    options.netplay_launch.reset();
    // The player's choice that did not start goes back to the launcher with
    // the reason, which is otherwise only on the error stream.
    if (outcome != kLauncherStartChosenGame || code == 0 || end.played) return code;
    refusal = player_text_of(end.refusal);
    if (refusal.empty()) refusal = "The run ended before the game started (exit code " + std::to_string(code) + ").";
  }
}
