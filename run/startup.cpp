#include "run/startup.h"

#include "host/host_window.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "formats/path_files.h"
#include "host/host_window.h"
#include "machine/cartridge_header.h"
#include "machine/rom_page_mapper.h"
#include "machine/save_type_scan.h"
#include "mods/catalog_loading.h"
#include "mods/mod_state.h"
#include "platform/ending_signals.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "platform/text.h"
#include "run/game_config.h"
#include "run/image_loader.h"
#include "run/mod_services.h"
#include "run/run_options.h"
#include "run/run_session.h"
#include "runtime/dispatch.h"
#include "video/extended_view.h"

namespace velmorant {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMinRomSize = 192;
constexpr uint64_t kMaxRomSize = gba::kMaxCartridgeImageBytes;

// Filters are pairs of NUL-terminated texts ended by an empty text.
constexpr char kBiosFilter[] = "GBA BIOS (*.bin;*.BIN)\0*.bin;*.BIN\0All Files (*.*)\0*.*\0";
constexpr char kRomFilter[] = "GBA ROM (*.gba;*.GBA)\0*.gba;*.GBA\0All Files (*.*)\0*.*\0";

int refuse(const std::string& message) {
  platform::runtime_log.err("%s\n", message.c_str());
  return 1;
}

// A run that must not wait for the player gets no dialogs: bounded runs,
// the debug server and runs without a window.
const ImageDialogs* dialogs_for(const LaunchConfig& c) {
  if (c.has_frames || c.has_steps || c.debug_server || !host_window_available()) return nullptr;
  if (c.window_explicit && !c.window) return nullptr;
  return desktop_image_dialogs();
}

std::string program_folder_of(const std::string& program_path) {
  fs::path parent = fs::path(program_path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Read before the BIOS is resolved: the high-level BIOS decides whether a
// BIOS image is needed at all.
void apply_bios_switches(LaunchConfig& c) {
  const platform::Switches& sw = platform::switches();
  if (sw.bios_hle) c.bios_hle = *sw.bios_hle;
  if (sw.bios_hle_keep_intro) c.bios_hle_keep_intro = *sw.bios_hle_keep_intro;
  if (sw.bios_skip_intro) c.bios_skip_intro = *sw.bios_skip_intro ? 1 : 0;
}

void print_warning(const std::string& warning) {
  if (!warning.empty()) platform::runtime_log.err("%s\n", warning.c_str());
}

int load_bios(RunSession& s) {
  LaunchConfig& c = s.config;
  s.bios.clear();
  // The high-level BIOS and the built-in replacement serve the calls, so a
  // run that names no BIOS image needs none, and a BIOS remembered from an
  // earlier run does not slip in (machine set-up says when it installs the
  // replacement).
  if (c.bios_hle && c.bios_path.empty()) return -1;
  const std::string remembered = remembered_path_file(s.data_dir, s.options.bios_cfg_name, "bios.cfg");
  const std::string expected = c.bios_sha1.empty() ? kRetailBiosSha1 : c.bios_sha1;
  ImageRequest request;
  request.label = "GBA BIOS";
  request.filter = kBiosFilter;
  request.dialog_title = "Select your GBA BIOS dump (gba_bios.bin)";
  request.remembered_file = remembered.c_str();
  request.expected_size = gba::GbaBiosImage::kSize;
  request.expected_sha1 = expected.c_str();
  request.expected_crc32 = c.bios_crc32;
  request.remember = true;
  ImageLoadResult result = resolve_image_with_dialog(c.bios_path, request, s.program_path, dialogs_for(c));
  if (!result.ok) return refuse("BIOS resolution failed: " + result.error);
  print_warning(result.warning);
  c.bios_path = result.path;
  std::string error;
  // The identity was checked above (a mismatch only warns), so the holder
  // takes the bytes as they are.
  if (!s.bios.load(result.bytes.data(), result.bytes.size(), std::string(), &error)) return refuse(error);
  if (const std::string why = gba::bios_image_defect(s.bios.data); !why.empty()) {
    s.bios.clear();
    return refuse("the BIOS image " + c.bios_path + " cannot be a BIOS: " + why);
  }
  return -1;
}

int load_rom(RunSession& s) {
  LaunchConfig& c = s.config;
  const std::string remembered = remembered_path_file(s.data_dir, s.options.rom_cfg_name, "rom.cfg");
  const std::string label = c.title.empty() ? "game ROM" : c.title;
  ImageRequest request;
  request.label = label.c_str();
  request.filter = kRomFilter;
  request.dialog_title = "Select the game ROM (.gba)";
  request.remembered_file = remembered.c_str();
  request.expected_sha1 = c.rom_sha1.c_str();
  request.expected_crc32 = c.rom_crc32;
  // A patched launch leaves the launcher's remembered cartridge alone.
  request.remember = !is_patched_rom_image(c.rom_path, s.data_dir);
  request.remember_identified_only = true;
  request.archive = s.options.rom_archives != 0;
  ImageLoadResult result = resolve_image_with_dialog(c.rom_path, request, s.program_path, dialogs_for(c));
  if (!result.ok) return refuse("ROM resolution failed: " + result.error);
  c.rom_path = result.path;
  s.rom = std::move(result.bytes);
  s.rom_sha1 = lower_sha1(result.sha1);
  return -1;
}

void choose_default_mode(LaunchConfig& c) {
  if (c.has_steps) return;
  if (c.has_frames || c.debug_server) return;
  if (!c.window_explicit) {
    // Play is windowed by default; without a host window the window mode
    // reports that it cannot open.
    c.quiet = true;
    c.window = true;
    return;
  }
  if (c.window || !c.replay_diagnostic.empty()) return;
  c.frames = 1;
  c.has_frames = true;
}

void choose_data_folder(RunSession& s) {
  std::string note;
  const std::string name = fs::path(s.program_path).filename().string();
  s.data_dir = platform::per_user_data_folder(s.base_dir, name, note);
  if (s.data_dir.empty()) {
    s.data_dir = s.base_dir;
    print_warning("warning: " + note);
  } else if (s.data_dir != s.base_dir) {
    platform::runtime_log.err("the program's folder %s is not writable; per-user data goes to %s\n", s.base_dir.c_str(),
                              s.data_dir.c_str());
    // The settings the launcher and the window keep follow the same rule.
    const RunOptions& o = s.options;
    const auto name_or = [](const char* n, const char* fallback) { return std::string(n && *n ? n : fallback); };
    platform::seed_user_settings(s.base_dir, s.data_dir,
                                 {name_or(o.config_ini_name, "config.ini"), "keybinds.ini", "input.ini",
                                  name_or(o.rom_cfg_name, "rom.cfg"), name_or(o.bios_cfg_name, "bios.cfg")});
  }
}

}  // namespace

std::string run_base_directory(const char* descriptor_base_dir, const std::string& program_path) {
  std::error_code ec;
  if (descriptor_base_dir && *descriptor_base_dir)
    return fs::absolute(descriptor_base_dir, ec).lexically_normal().string();
  if (!program_path.empty()) {
    fs::path absolute = fs::absolute(program_path, ec);
    if (!ec) return absolute.lexically_normal().parent_path().string();
  }
  return fs::current_path(ec).string();
}

int run_startup(RunSession& s) {
  const RunOptions& o = s.options;
  LaunchConfig& c = s.config;
  const bool usable = s.argc > 0 && s.argv != nullptr;
  s.program_path = usable && s.argv[0] ? s.argv[0] : "";
  s.base_dir = run_base_directory(o.base_dir, s.program_path);
  platform::ignore_file_size_signal();
  // From here a signal that asks the run to end keeps the battery save.
  platform::catch_ending_signals();
  choose_data_folder(s);
  // Every snapshot of the run carries the mod state providers' section.
  s.mod_states = &mod_state_registry();
  s.mod_hooks = mod_snapshot_hooks();

  runtime_set_native_tables_override(nullptr);
  gba::g_extended_view_hooks = gba::ExtendedViewHooks{};

  apply_descriptor_defaults(o, c);
  if (o.rom_sha1 && *o.rom_sha1) c.rom_sha1 = lower_sha1(o.rom_sha1);
  if (o.rom_crc32 != 0) c.rom_crc32 = o.rom_crc32;
  if (usable) find_config_argument(s.argc, s.argv, c);
  std::string error;
  if (!load_game_config(c, &error)) {
    std::error_code ec;
    if (fs::exists(c.config_path, ec) && !ec) return refuse(error);
  }
  if (usable && !parse_command_line(s.argc, s.argv, c, &error)) return refuse(error);
  if (const std::string why = bound_out_of_range(c); !why.empty()) {
    refuse(why);
    return 2;
  }
  apply_bios_switches(c);
  read_trace_switches(c);

  apply_default_save_path(o, c);
  // The program's default save lies under the current folder, unless the
  // program's folder is read-only: then under the user's data folder.
  if (s.data_dir != s.base_dir && !c.save_path.empty() && o.default_save_path && c.save_path == o.default_save_path &&
      fs::path(c.save_path).is_relative())
    c.save_path = (fs::path(s.data_dir) / c.save_path).string();

  const float calibration = std::isfinite(o.gyro_calibration) && o.gyro_calibration > 0.0f ? o.gyro_calibration : 1.0f;
  if (o.gyro && calibration != 1.0f)
    platform::err("gyro_sensitivity: user=%.2fx calibration=%.2f effective=%.2fx\n", c.gyro_sensitivity, calibration,
                  c.gyro_sensitivity * calibration);

  // Nothing in this program supplies a netplay launch record.
  s.netplay = false;
  gba::g_extended_view_hooks.affine_hook_enabled = s.netplay ? 0 : (c.affine_filter ? 1 : 0);

  if (o.view_follows_mods) {
    const bool explicit_choice_honoured =
        c.resize_view_explicit && (c.resize_view ? o.honour_resize_view : o.honour_no_resize_view);
    if (!explicit_choice_honoured) {
      c.resize_view = false;
      s.mods_decide_view = true;
    }
  }

  if (o.game_id && *o.game_id) {
    const std::string program_mods = (fs::path(program_folder_of(usable ? s.program_path : "")) / "mods").string();
    const std::string base_mods = (fs::path(s.data_dir) / "mods").string();
    std::string mods_error;
    install_mod_file_services();
    s.mods_loaded = mod_catalog_load(program_mods, o.game_id, c.rom_sha1, &mods_error, base_mods, s.data_dir);
    if (!s.mods_loaded) platform::runtime_log.err("mods unavailable: %s\n", mods_error.c_str());
  }

  if (int code = load_bios(s); code >= 0) return code;

  if (c.rom_sha1.empty()) {
    // Say which configuration file was looked for, so that a missing one is
    // not mistaken for one without the key.
    std::error_code ec;
    const bool config_found = !c.config_path.empty() && fs::exists(c.config_path, ec);
    std::string config_note;
    if (c.config_path.empty()) {
      config_note = "no config file";
    } else if (config_found) {
      config_note = "config " + fs::absolute(c.config_path, ec).lexically_normal().string();
    } else {
      config_note = "no config file at ";
      const std::vector<std::string> looked =
          c.config_named ? std::vector<std::string>{c.config_path}
                         : game_config_candidates(fs::path(c.config_path).filename().string(), s.program_path);
      for (size_t i = 0; i < looked.size(); ++i)
        config_note += (i ? " or " : "") + fs::absolute(looked[i], ec).lexically_normal().string();
    }
    platform::runtime_log.err(
        "missing expected ROM SHA-1; refusing to launch (per-game TOML must set "
        "[rom].sha1; %s)\n",
        platform::printable_excerpt(config_note, 4096).c_str());
    return 1;
  }
  if (int code = load_rom(s); code >= 0) return code;
  // A clash of the files named for this run is a usage error, as an
  // unknown option is.
  if (const std::string clash = output_over_input(c); !clash.empty()) return refuse(clash) + 1;

  choose_default_mode(c);
  platform::set_quiet(c.quiet);

  if (s.rom.size() < kMinRomSize || s.rom.size() > kMaxRomSize) {
    platform::runtime_log.err("invalid ROM size: %zu bytes\n", s.rom.size());
    return 1;
  }
  const std::string expected = lower_sha1(c.rom_sha1);
  if (s.rom_sha1 != expected) {
    platform::runtime_log.err("ROM SHA-1 mismatch: got %s expected %s\n", s.rom_sha1.c_str(), expected.c_str());
    return 1;
  }
  if (o.mod_profiles != 0 && o.rom_sha1 && *o.rom_sha1 && s.rom_sha1 != lower_sha1(o.rom_sha1)) {
    platform::runtime_log.err(
        "compiled mod profiles require the original cartridge; select the exact "
        "patch in Mods instead of overriding its ROM identity\n");
    return 1;
  }
  s.header = gba_validate_cartridge_header(s.rom.data(), s.rom.size());
  if (!s.header.valid) return refuse("invalid ROM header: " + s.header.error);
  // The reports named after the cartridge are outputs like the others: none
  // may be an input, another output, or a file this program did not write.
  name_report_outputs(c, s.header.game_code, s.data_dir);
  if (const std::string clash = output_over_input(c); !clash.empty()) return refuse(clash) + 1;
  if (const std::string foreign = foreign_output(c); !foreign.empty()) return refuse(foreign) + 1;

  platform::status("bios_loaded sha1=%s size=%zu\n", s.bios.loaded ? s.bios.sha1_text.c_str() : "none",
                   size_t(s.bios.loaded ? gba::GbaBiosImage::kSize : 0));
  // The title and code are cartridge bytes: escaped, so that they cannot
  // break the status line.
  platform::status_now("rom_loaded sha1=%s size=%zu title=\"%s\" code=%s entry=0x%08x save=%s signature=%s\n",
                       s.rom_sha1.c_str(), s.rom.size(), platform::printable_excerpt(s.header.title).c_str(),
                       platform::printable_excerpt(s.header.game_code).c_str(), s.header.entry_target,
                       gba_save_type_name(s.header.save_type), s.header.save_signature.c_str());
  return -1;
}

}  // namespace velmorant
