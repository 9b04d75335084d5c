#include "launcher/glue/startup_glue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "formats/archive_rom_loader.h"
#include "formats/path_files.h"
#include "launcher/extras/mod_pages.h"
#include "launcher/extras/moderation_list.h"
#include "launcher/extras/netplay_pages.h"
#include "launcher/extras/saves_panel.h"
#include "launcher/glue/model_content_hooks.h"
#include "launcher/settings/settings_panels.h"
#include "launcher/shell/panels.h"
#include "platform/files.h"
#include "platform/hash.h"
#include "platform/log.h"
#include "platform/switches.h"

namespace {

namespace fs = std::filesystem;

bool set(const char* text) { return text && text[0]; }

const char* name_or(const char* name, const char* fallback) { return set(name) ? name : fallback; }

bool is_direct_start_option(const std::string& a) {
  static const char* const kOptions[] = {
      "--tcp", "--steps", "--frames", "--no-window", "--dump-bmp", "--dump-png", "--load-state", "--replay-diagnostic",
      "--rom", "--help",  "-h"};
  for (const char* o : kOptions)
    if (a == o) return true;
  return false;
}

// Removes the launcher switches; returns the filter result.
int filter_arguments(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = int(arguments.size());
  const int result = launcher_filter_args(&argc, argv.data());
  std::vector<std::string> kept(argv.begin(), argv.begin() + std::max(argc, 0));
  if (arguments.empty()) return result;
  arguments = std::move(kept);
  return result;
}

bool has_direct_start_option(const std::vector<std::string>& arguments) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--") return false;
    if (is_direct_start_option(arguments[i])) return true;
  }
  return false;
}

std::string beside(const fs::path& base, const char* name) {
  const fs::path p(name);
  return (p.has_root_directory() ? p : base / p).string();
}

// The BIOS switches of the run, in either spelling ("--bios=FILE").
bool names_bios_choice(const std::vector<std::string>& arguments) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--bios" || a.rfind("--bios=", 0) == 0 || a == "--bios-hle" || a == "--no-bios-hle") return true;
  }
  return false;
}

// The chosen BIOS image, or without one the run's built-in BIOS.
void append_bios_choice(std::vector<std::string>& arguments, const std::string& bios_path) {
  if (bios_path.empty()) {
    arguments.push_back("--bios-hle");
    return;
  }
  arguments.push_back("--bios");
  arguments.push_back(bios_path);
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A remembered path from "rom.cfg"/"bios.cfg", else from the game's own
// configuration file.
// The SHA-1 of a BIOS-sized file, or empty when it cannot be read.
std::string small_file_sha1(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string ignored;
  if (path.empty() || !platform::read_file(path, bytes, ignored, size_t(1) << 20)) return {};
  return sha1_hex(sha1_digest(bytes.data(), bytes.size()));
}

void remembered_paths(const GlueGame& game, const fs::path& base, const std::string& program_folder,
                      std::string& rom_cfg, std::string& bios_cfg, std::string& rom, std::string& bios) {
  rom_cfg = beside(base, name_or(game.rom_cfg_name, "rom.cfg"));
  bios_cfg = beside(base, name_or(game.bios_cfg_name, "bios.cfg"));
  rom = resolve_remembered_path(read_first_line(rom_cfg), rom_cfg);
  bios = resolve_remembered_path(read_first_line(bios_cfg), bios_cfg);
  // A BIOS that changed since it was chosen is not handed to the game in
  // silence: the player chooses it again.
  if (const std::string chosen = remembered_sha1(bios_cfg); !bios.empty() && !chosen.empty()) {
    if (const std::string now = small_file_sha1(bios); now != chosen) {
      platform::launcher_log.err(
          "the remembered BIOS %s changed since it was chosen (SHA-1 now %s, was %s); "
          "choose it again\n",
          bios.c_str(), now.empty() ? "unreadable" : now.c_str(), chosen.c_str());
      bios.clear();
    }
  }
  if ((!rom.empty() && !bios.empty()) || !set(game.game_config_name)) return;
  std::error_code ec;
  std::string config;
  for (const fs::path& candidate :
       {fs::path(game.game_config_name), fs::path(program_folder + "/" + game.game_config_name),
        fs::path(program_folder).parent_path() / game.game_config_name})
    if (fs::exists(candidate, ec)) {
      config = candidate.string();
      break;
    }
  if (config.empty()) return;
  if (rom.empty()) rom = resolve_beside_game_config(config, read_game_config_path(config, "rom", "path"));
  if (bios.empty()) bios = resolve_beside_game_config(config, read_game_config_path(config, "bios", "path"));
}

// The window's final settings, held to what a profile may store.
void settle_profile(LauncherProfile& p, const LauncherProfile& loaded, const GameViewTraits& view) {
  if (p.scale <= 0) p.scale = loaded.scale;
  if (p.fullscreen < 0 || p.fullscreen > 2) p.fullscreen = 0;
  p.linear_filter = p.linear_filter != 0;
  p.integer_scale = p.integer_scale != 0;
  p.scanlines = p.scanlines != 0;
  p.scanline_strength = clamp(p.scanline_strength, 0, 100);
  p.sharp_filter = p.sharp_filter != 0;
  p.affine_filter = p.affine_filter != 0;
  if (p.screen < 0 || p.screen > 4) p.screen = 0;
  if (p.AudioFreq < 8000 || p.AudioFreq > 96000) p.AudioFreq = loaded.AudioFreq;
  p.player_source = clamp(p.player_source, 0, 2);
  p.skip_launcher = p.skip_launcher != 0;
  p.widescreen = p.widescreen != 0;
  p.adaptive_view = p.adaptive_view != 0;
  if (!(view.aspect_count > 0 && view.aspect_widths && p.aspect_index >= 0 && p.aspect_index < view.aspect_count))
    p.aspect_index = 0;
  p.gyro_sensitivity = std::min(4.0f, std::max(0.25f, p.gyro_sensitivity));
  p.assist_tools = p.assist_tools != 0;
  p.assist_fast_forward_multiplier = clamp(p.assist_fast_forward_multiplier, 2, 10);
  for (int32_t* v : {&p.assist_rewind_key, &p.assist_fast_key, &p.assist_rewind_pad, &p.assist_fast_pad})
    if (*v < 0) *v = 0;
  p.rom_patch_enabled = p.rom_patch_enabled != 0;
  p.netplay_view = loaded.netplay_view;
}

}  // namespace

const TovrekLauncherCModProvider* glue_without_mods(const std::filesystem::path&, const std::string&,
                                                    const std::string&, const std::filesystem::path&,
                                                    const std::filesystem::path&, std::string& error) {
  error = "this program has no mod support";
  return nullptr;
}

LauncherOutcome launcher_main(std::vector<std::string>& arguments, const GlueGame& game) {
  const int filter = filter_arguments(arguments);
  launcher_set_version_text(game.version);
  const bool direct = has_direct_start_option(arguments);
  // "--" only ends the launcher's own switches; the run does not know it.
  if (auto separator = std::find(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(), "--");
      separator != arguments.end())
    arguments.erase(separator);
  const bool skip_request = filter == 2 || platform::switches().no_launcher;
  if (filter != 1 && direct) return kLauncherStartGame;

  std::error_code ec;
  const std::string first = arguments.empty() ? "" : arguments[0];
  const fs::path first_parent = fs::path(first).parent_path();
  const std::string program_folder = !first.empty() && !first_parent.empty() ? first_parent.string() : ".";
  fs::path base;
  if (set(game.base_folder_override))
    base = fs::absolute(game.base_folder_override, ec).lexically_normal();
  else if (!first.empty())
    base = fs::absolute(first, ec).parent_path().lexically_normal();
  else
    base = fs::current_path(ec);
  // Choices, remembered images, caches and the settings files go to the
  // user's data folder when the program's folder is read-only, starting from
  // the settings installed beside the program.
  std::string data_note;
  fs::path data = platform::per_user_data_folder(base.string(), fs::path(first).filename().string(), data_note);
  if (data.empty()) {
    platform::launcher_log.err("warning: %s\n", data_note.c_str());
    data = base;
  }
  const char* config_name = name_or(game.config_file_name, "config.ini");
  platform::seed_user_settings(base.string(), data.string(),
                               {config_name, "keybinds.ini", "input.ini", "launcher-window.ini",
                                name_or(game.rom_cfg_name, "rom.cfg"), name_or(game.bios_cfg_name, "bios.cfg")});
  const std::string config_path = beside(data, config_name);

  // The identity comes from where the run takes it, so that the launcher
  // never lets through a cartridge the run then refuses.
  LaunchPreview preview;
  std::string preview_error;
  const bool preview_ok = !game.resolve_launch_config ||
                          game.resolve_launch_config(arguments, preview, preview_error, game.resolve_context);
  if (game.resolve_launch_config == nullptr && set(game.expected_rom_sha1)) preview.rom_sha1 = game.expected_rom_sha1;

  const TovrekLauncherCModProvider* mods = nullptr;
  if (set(game.game_id) && !preview.rom_sha1.empty()) {
    std::string error;
    mods =
        game.load_mods(fs::path(program_folder) / "mods", game.game_id, preview.rom_sha1, data / "mods", data, error);
    if (!mods) platform::launcher_log.err("mods unavailable: %s\n", error.c_str());
  }

  LauncherProfile profile;
  launcher_profile_load(config_path, profile);
  if (profile.sharp_filter < 0) profile.sharp_filter = game.default_sharp_scaling;
  if (profile.affine_filter < 0) profile.affine_filter = game.default_affine_filter;
  if (profile.assist_tools < 0) profile.assist_tools = game.default_assist_tools;
  if (profile.assist_fast_forward_multiplier < 2 || profile.assist_fast_forward_multiplier > 10)
    profile.assist_fast_forward_multiplier = clamp(game.default_fast_forward_multiplier, 2, 10);
  SolarSettings solar;
  if (game.solar_sensor) solar_settings_load(config_path, solar);

  LauncherSession session;
  std::string rom_cfg, bios_cfg;
  remembered_paths(game, data, program_folder, rom_cfg, bios_cfg, session.remembered_rom, session.bios_path);

  bool skip = launcher_should_skip(filter, profile.skip_launcher) || (filter != 1 && skip_request);
  if (skip && game.rom_patches && profile.rom_patch_enabled) skip = false;
  if (skip && set(game.start_refusal)) skip = false;
  if (skip) {
    // The BIOS PLAY would hand over, unless the command line chose one.
    if (!names_bios_choice(arguments)) append_bios_choice(arguments, session.bios_path);
    append_profile_arguments(arguments, profile, game.view);
    return kLauncherStartChosenGame;
  }
  if (set(game.start_refusal)) session.start_refusal = game.start_refusal;
  session.program_folder = program_folder;
  session.profile = profile;
  session.expected_rom_sha1 = set(game.launcher_rom_sha1) ? game.launcher_rom_sha1 : preview.rom_sha1;
  if (session.expected_rom_sha1.empty())
    session.identity_hint =
        "This build does not name its cartridge. Set the SHA-1 of your cartridge image: [rom] sha1 = \"...\" in " +
        std::string(name_or(game.game_config_name, "game.toml")) +
        " beside the program, or --rom-sha1 on the command line.";
  session.game_folder = data.string();
  session.remembered_rom_file = rom_cfg;
  session.archives = game.archive_roms && rom_archive_support_available();
  if (game.rom_patches) {
    const fs::path cache = patched_rom_folder(data.string());
    if (!fs::create_directories(cache, ec) && ec) {
      platform::launcher_log.err("patch cache unavailable: %s\n", ec.message().c_str());
    } else {
      session.offers_rom_patch = true;
      session.patch_cache_folder = cache.string();
      session.rom_patch_note = set(game.rom_patch_note) ? game.rom_patch_note : "";
      session.expected_patched_sha1 = set(game.patched_rom_sha1) ? game.patched_rom_sha1 : "";
    }
  }

  if (!preview_ok) {
    platform::launcher_log.err("invalid save configuration: %s\n", preview_error.c_str());
    return kLauncherInvalidConfig;
  }
  std::string save_path = preview.save_path;
  if (save_path.empty() && !session.remembered_rom.empty())
    save_path = fs::path(session.remembered_rom).replace_extension(".sav").string();
  session.save_path = save_path;
  session.title = set(game.title) ? game.title : "GBA cartridge";
  session.window_title = session.title + " \xE2\x80\x94 Launcher";
  session.config_path = config_path;
  session.mod_provider = mods;
  session.retail_bios_sha1 = set(game.retail_bios_sha1) ? game.retail_bios_sha1 : "";
  session.offers_assist_tools = game.offers_assist_tools;
  session.offers_rewind = game.offers_rewind;
  session.subtitle = set(game.region) ? game.region : "";
  session.boxart_path = set(game.boxart_path) ? game.boxart_path : "";
  session.offers_solar_sensor = game.solar_sensor;
  if (game.solar_sensor) session.solar = &solar;

  install_content_unit_hooks();
  register_settings_panels();
  register_extras_panels();
  register_mod_pages();
  register_netplay_pages();
  // The netplay pages' moderation list lives beside the program.
  launcher_register_window_start(
      [](LauncherModel*, const LauncherHostDescriptor*) { moderation_load(platform::executable_dir().c_str()); });
  const int result = (game.window ? game.window : run_window)(session);
  if (result > kWindowClosed) return kLauncherStartGame;

  settle_profile(session.profile, profile, game.view);
  std::string save_error;
  if (!launcher_profile_save(config_path, session.profile, save_error))
    platform::launcher_log.err("settings not saved: %s\n", save_error.c_str());
  if (game.solar_sensor) {
    if (solar.country.empty()) solar.country = "us";
    if (solar.full_sun <= 0) solar.full_sun = 900;
    if (!solar_settings_save(config_path, solar, save_error))
      platform::launcher_log.err("solar settings not saved: %s\n", save_error.c_str());
  }
  // The BIOS choice is kept however the window ends: a cleared one is not
  // brought back at the next start.
  if (session.bios_path.empty())
    fs::remove(bios_cfg, ec);
  else
    update_path_cfg(bios_cfg, session.bios_path);
  if (result == kWindowClosed) return kLauncherClosed;

  if (!session.launch_path.empty()) {
    arguments.push_back("--rom");
    arguments.push_back(session.launch_path);
    if (session.profile.rom_patch_enabled && !session.patched_sha1_text.empty()) {
      arguments.push_back("--rom-sha1");
      arguments.push_back(session.patched_sha1_text);
      if (!session.patched_crc32_text.empty()) {
        arguments.push_back("--rom-crc32");
        arguments.push_back(session.patched_crc32_text);
      }
    }
    update_path_cfg(rom_cfg, session.patch_source_path.empty() ? session.launch_path : session.patch_source_path);
  }
  append_bios_choice(arguments, session.bios_path);
  if (!session.bios_path.empty()) update_path_cfg(bios_cfg, session.bios_path, small_file_sha1(session.bios_path));
  append_profile_arguments(arguments, session.profile, game.view);
  return kLauncherStartChosenGame;
}
