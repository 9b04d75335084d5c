#include "run/replay_road.h"

#include <filesystem>

#include "diagnostics/diagnostics_settings.h"
#include "machine/bus.h"
#include "mods/mod_choices.h"
#include "mods/plugin_host.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "run/core_step.h"
#include "run/debug_callbacks.h"
#include "run/debug_server_mode.h"
#include "run/run_options.h"
#include "run/run_session.h"
#include "run/state_roads.h"
#include "runtime/exceptions.h"
#include "selfheal/heal_manager.h"
#include "video/ppu.h"

namespace velmorant {

namespace fs = std::filesystem;

namespace {

// Where config.ini is read: the per-user data folder, which is the program's
// own folder unless that one is read-only.
fs::path settings_folder(const RunSession& s) {
  const std::string& dir = s.data_dir.empty() ? s.base_dir : s.data_dir;
  return dir.empty() ? fs::path(".") : fs::path(dir);
}

}  // namespace

ReplayCaptureSettings replay_session_settings(const RunSession& s) {
  ReplayCaptureSettings r;
  const fs::path base = settings_folder(s);
  // Recordings go straight into a folder the switch names, else into
  // "replays" in the diagnostics folder.
  const auto& dir = platform::switches().diagnostics_dir;
  r.diagnostics_folder = debug_files_folder(s.data_dir);
  r.directory = dir && !dir->empty() ? *dir : (fs::path(r.diagnostics_folder) / "replays").string();
  r.session_name = fs::path(s.program_path).stem().string();
  if (r.session_name.empty()) r.session_name = "velmorant";
  r.rom_sha1 = s.rom_sha1;
  r.build_id = replay_build_id();
  r.exe_fingerprint = executable_fingerprint();
  r.title = s.options.title && *s.options.title ? s.options.title : "velmorant";
  const char* ini = s.options.config_ini_name && *s.options.config_ini_name ? s.options.config_ini_name : "config.ini";
  r.copy_files = {{(base / ini).string(), ".config.ini"},
                  {s.config.config_path, ".game.toml"},
                  {(fs::path(s.data_dir) / "mods" / "state.toml").string(), ".mods.toml"},
                  {s.config.save_path, ".sav"}};
  std::string args;
  for (int i = 0; i < s.argc && s.argv; ++i) args += std::string(s.argv[i] ? s.argv[i] : "") + "\n";
  r.write_files = {{args, ".args.txt"}};
  r.checkpoint_budget = replay_checkpoint_budget_from_env();
  return r;
}

ReplayCallbacks replay_session_callbacks(RunSession& s) {
  DiagnosticWiring w;
  w.bus = s.bus.get();
  w.ppu = s.ppu.get();
  w.step = &s.step;
  wire_diagnostic_snapshots(s, w);
  w.self_heal.flush_pending = selfheal::self_heal_flush_pending;
  w.self_heal.healed_keys = selfheal::self_heal_healed_keys;
  w.self_heal.set_install_mode = selfheal::self_heal_set_install_mode;
  w.self_heal.apply_native_set = [](const std::vector<uint64_t>& keys, std::string& error) {
    return selfheal::self_heal_apply_native_set(keys, &error);
  };
  return make_diagnostic_hooks(w);
}

int start_replay_road(RunSession& s) {
  // Only the recorded native sets change which code runs natively.
  selfheal::self_heal_set_install_mode(2);
  s.replay = std::make_unique<ReplayDiagnostics>();
  if (!s.replay->start_replay_diagnostic(s.config.replay_diagnostic, replay_session_settings(s),
                                         replay_session_callbacks(s))) {
    runtime_clear_execution_context();
    return 2;
  }
  s.replay_last_frame = s.ppu->frame_counter - 1;  // the first boundary is a new frame
  return -1;
}

void start_capture_road(RunSession& s, bool headless, bool present_in_place) {
  const fs::path base = settings_folder(s);
  const char* ini = s.options.config_ini_name && *s.options.config_ini_name ? s.options.config_ini_name : "config.ini";
  bool wish = diagnostics_replay_capture_setting((base / ini).string(), s.options.replay_capture_default != 0);
  // The player's saved choice of the gameplay-recording mod, then the loaded
  // catalog's, decide over the setting when they made one.
  if (const int saved = mod_saved_record_gameplay(fs::path(s.data_dir) / "mods"); saved == 0 || saved == 1)
    wish = saved == 1;
  if (const int chosen = gba_mod_record_gameplay(); s.mods_loaded && (chosen == 0 || chosen == 1)) wish = chosen == 1;
  if (const std::optional<bool>& forced = platform::switches().diagnostics) wish = *forced;
  if (!wish) return;
  if (!s.pokes.empty()) {
    platform::diagnostics_log.err("replay capture disabled while VELMORANT_CHEATS is active\n");
    return;
  }
  if (s.mod_cheats_active) {
    platform::diagnostics_log.err("replay capture disabled while mod cheats are enabled\n");
    return;
  }
  if (headless || s.config.debug_server) return;
  if (!present_in_place) {
    platform::diagnostics_log.err("replay capture needs present-in-place; not recording\n");
    return;
  }
  auto replay = std::make_unique<ReplayDiagnostics>();
  if (!replay->start_capture(replay_session_settings(s), replay_session_callbacks(s))) return;
  // Background compiles take effect only where the recording flushes them.
  selfheal::self_heal_set_install_mode(1);
  s.replay = std::move(replay);
  s.replay_last_frame = s.ppu->frame_counter - 1;
}

void replay_frame_step(RunSession& s, char site) {
  ReplayDiagnostics* r = s.replay.get();
  if (!r) return;
  const uint64_t frame = s.ppu->frame_counter;
  if (frame != s.replay_last_frame) {
    r->fingerprint_frame();
    r->record_input(site);
    s.replay_last_frame = frame;
  }
  if (r->replay_over()) s.stop = true;
  if (s.config.frames >= 0 && frame_budget_reached(frame, s.start_frame, s.config.frames)) s.stop = true;
}

int replay_exit_code(const RunSession& s) {
  const ReplayDiagnostics* r = s.replay.get();
  if (!r || !r->replaying) return 0;
  if (r->replay_failed) return 3;
  if (!r->replay_ended) {
    platform::diagnostics_log.err("replay stopped early after %llu matched frames\n",
                                  (unsigned long long)r->matched_frames);
    return 4;
  }
  return 0;
}

}  // namespace velmorant
