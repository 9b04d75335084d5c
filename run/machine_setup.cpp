/*
 * Turns the ROM, BIOS and launch configuration held in a RunSession into a machine that is ready
 * to run. The order is fixed: the execution core is reset, mods and ROM preparation settle the
 * cartridge image, the bus takes its pointer into that image, the devices and save chip are
 * configured, and then the core is bound and booted. The helpers share state through the session
 * and through process-wide runtime hooks, so the reset has to precede whatever installs one. A
 * step that refuses prints its reason and returns a positive exit code, while -1 means carry on.
 */
#include "run/machine_setup.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "audio/apu.h"
#include "audio/mp2k_detect.h"
#include "diagnostics/hang_report.h"
#include "diagnostics/widescreen_probes.h"
#include "machine/bus.h"
#include "machine/dma.h"
#include "machine/replacement_bios.h"
#include "machine/save_config.h"
#include "machine/save_type_scan.h"
#include "mods/catalog_validation.h"
#include "mods/plugin_host.h"
#include "mods/rom_preparation.h"
#include "persistence/battery_save.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "run/debug_server_mode.h"
#include "run/frame_helpers.h"
#include "run/frame_start_hook.h"
#include "run/memory_trace.h"
#include "run/run_options.h"
#include "run/run_session.h"
#include "run/view_width.h"
#include "runtime/bios_backend.h"
#include "runtime/break_poll.h"
#include "runtime/coverage.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/dispatch_miss.h"
#include "runtime/exceptions.h"
#include "runtime/execution_core.h"
#include "runtime/memory_interface.h"
#include "runtime/trace.h"
#include "selfheal/heal_manager.h"
#include "video/lcd_color.h"
#include "video/ppu.h"

namespace velmorant {

namespace fs = std::filesystem;

namespace {

// Gives callers one expression that prints and yields exit code 1. The message goes through "%s"
// because it can hold file paths, where a percent sign would otherwise be read as a format.
int refuse(const std::string& message) {
  platform::runtime_log.err("%s\n", message.c_str());
  return 1;
}

void print_backends() {
  platform::status("bios_backend=%s\n", gba_bios_backend_name(gba_bios_backend()));
  platform::status("bios_math_backend=%s\n", gba_bios_math_hle_enabled() ? "HLE (Div/DivArm/ArcTan2)" : "LLE");
  platform::out("scanline_backend=HLE (tile-span native-color composition)\n");
  platform::out("memory_backend=HLE (native ordinary RAM)\n");
  platform::status("dma_ram_backend=%s\n", gba_dma_backend_name());
  platform::out("hd_sampler_backend=%s\n", gba::ppu_hd_backend_name());
  platform::out("presentation_backend=%s\n", gba::lcd_texture_backend_name());
}

// The mapper, clock and gyro are configured from the ROM bytes, so this has to run after ROM
// preparation. The solar sensor is instead switched on by the run options or the environment.
void attach_cartridge_devices(RunSession& s) {
  gba::GbaBus& bus = *s.bus;
  const bool solar = s.options.solar_sensor != 0 || platform::switches().solar;
  bus.page_mapper.configure(s.rom.data(), s.rom.size());
  bus.rtc.configure(s.rom.data(), s.rom.size());
  bus.gpio.attach(&bus.rtc);
  bus.gyro.configure(s.rom.data(), s.rom.size());
  bus.gpio.attach(&bus.gyro);
  bus.solar.configure(solar);
  bus.gpio.attach(&bus.solar);
  if (bus.solar.is_enabled()) {
    // Without a solar hotkey override the descriptor's provider decides.
    uint8_t (*provider)() = s.options.solar_provider;
    // Captured as a pointer, so each light reading sees the current override index and not the one
    // at start-up. The session must therefore outlive the provider.
    const int32_t* override_index = &s.solar_override_index;
    bus.solar.set_light_provider([provider, override_index](const gba::GbaSolarSensor&) -> int32_t {
      return solar_light_level(*override_index, provider);
    });
  }
}

// A plain function pointer can carry no state, so the hook finds the machine through the runtime's
// current bus and does nothing when there is none.
int mp2k_watch_hook(uint32_t pc, uint32_t thumb) {
  if (gba::GbaBus* bus = runtime_current_bus()) bus->apu.mp2k_shadow_driver_tick(pc, thumb != 0);
  return 0;
}

void arm_sound_driver_shadow(RunSession& s) {
  gba::GbaBus& bus = *s.bus;
  const std::vector<Mp2kSignature> signatures = m4a_detect_signatures(s.rom.data(), s.rom.size());
  bus.apu.arm_mp2k_shadow(signatures, s.rom.data(), s.rom.size(), bus.ewram, gba::GbaBus::kEwramSize, bus.iwram,
                          gba::GbaBus::kIwramSize, s.config.audio_shadow);
  uint32_t watch[4] = {};
  const size_t count = bus.apu.mp2k_shadow_watch_addresses(watch, 4);
  // All four slots are written, so addresses beyond the count become 0: with two addresses found,
  // slots 2 and 3 are cleared. With none found, the hook is null as well.
  for (size_t i = 0; i < 4; ++i) g_runtime_dispatch_watch_pcs[i] = i < count ? watch[i] : 0;
  g_runtime_dispatch_watch_count = uint32_t(count);
  g_runtime_dispatch_watch_hook = count ? mp2k_watch_hook : nullptr;
}

const char* chip_word(uint32_t type) {
  return type == kGbaSaveEeprom ? "EEPROM" : (type == kGbaSaveSram ? "SRAM" : "flash");
}

// Settles the chip type and size, then the save path, then takes the lock, and only then reads the
// file. Returns -1 to go on, 1 for a refusal, or 2 when the save path would overwrite an input.
int configure_save(RunSession& s) {
  LaunchConfig& c = s.config;
  gba::GbaBus& bus = *s.bus;
  const auto& env_type = platform::switches().save_type;
  std::optional<std::string_view> env_view;
  if (env_type) env_view = std::string_view(*env_type);
  std::optional<GbaSaveType> configured;
  if (c.has_save_type) configured = c.save_type;
  GbaSaveConfig save{};
  std::string error;
  if (!gba_resolve_save_config(s.header.save_type, configured, c.save_size, env_view, &save, &error)) {
    runtime_clear_execution_context();
    return refuse(error);
  }
  if (save.source != kGbaSaveSourceRomSignature)
    platform::out("save_config source=%s type=%s size=%zu (detected=%s signature=\"%s\" @ 0x%06X)\n",
                  gba_save_config_source_name(save.source), gba_save_type_name(save.type), size_t(save.size),
                  gba_save_type_name(s.header.save_type), s.header.save_signature.c_str(),
                  s.header.save_signature_offset);
  // The resolved type and size replace the detected and configured ones, so later readers of the
  // header and configuration see what the chip was built from.
  s.header.save_type = save.type;
  c.save_size = save.size;

  // A size of 0 means none was given and selects the usual one for the type, for example 131072
  // bytes for kGbaSaveFlash128.
  uint64_t size = save.size;
  switch (save.type) {
    case kGbaSaveSram: bus.save.configure_sram(size ? size : 32768); break;
    case kGbaSaveEeprom: bus.save.configure_eeprom(size ? size : 8192); break;
    case kGbaSaveFlash64: bus.save.configure_flash(size ? size : 65536); break;
    case kGbaSaveFlash128: bus.save.configure_flash(size ? size : 131072); break;
    default: return -1;  // no save memory, nothing to load
  }
  // "games/a.gba" gives "games/a.sav". The default is filled in before the clash check so that it
  // is checked too: a cartridge itself named "a.sav" would yield its own path and be refused.
  if (c.save_path.empty()) c.save_path = fs::path(c.rom_path).replace_extension(".sav").string();
  if (const std::string clash = output_over_input(c); !clash.empty()) return refuse(clash) + 1;  // usage error: 2

  // A link that leads to no file: writing the save would create a file
  // wherever it points, which no player asked for.
  if (const std::string target = platform::dangling_link_target(c.save_path); !target.empty())
    return refuse("save file " + c.save_path + " is a symbolic link to " + target +
                  ", which does not exist; refusing to create a file through it");
  // Two sessions on one save would each write their own chip over the
  // other's (also through a link to it): the second one is refused while the
  // first runs.
  std::error_code ec;
  if (const fs::path folder = fs::path(c.save_path).parent_path(); !folder.empty()) fs::create_directories(folder, ec);
  // Taken before the file is looked at and kept in the session, so the lock also covers a save
  // that does not exist yet.
  if (!s.save_lock.acquire(c.save_path, error)) return refuse(error);
  // No file is a normal first start: the chip stays as configured.
  if (!fs::exists(c.save_path, ec)) return -1;
  std::vector<uint8_t> bytes;
  if (!read_whole_file(c.save_path, bytes, error)) return refuse(error);
  const size_t memory = save.type == kGbaSaveSram     ? bus.save.sram.size()
                        : save.type == kGbaSaveEeprom ? size_t(bus.save.eeprom_size)
                                                      : bus.save.flash.size();
  // An 8192-byte file shows that the larger EEPROM is meant. With a 512-byte chip configured, the
  // chip grows to 8192 here, and the capacity read below then matches the file instead of refusing
  // it.
  if (save.type == kGbaSaveEeprom && bytes.size() == 8192 && memory < 8192) {
    bus.save.configure_eeprom(8192);
  }
  const size_t capacity = save.type == kGbaSaveEeprom ? size_t(bus.save.eeprom_size) : memory;
  // A file of another size belongs to another chip (often another
  // cartridge's save at the same path): loading it and writing the chip's
  // size back would destroy it, so the start is refused and the file kept.
  const bool eeprom_small = save.type == kGbaSaveEeprom && bytes.size() == 512;
  // A 512-byte file is let through even for an 8192-byte EEPROM; any other mismatch stops the
  // start before the chip or the file is touched.
  if (bytes.size() != capacity && !eeprom_small) {
    platform::runtime_log.err("save file too %s: %s (%zu bytes, %s is %zu bytes); left untouched\n",
                              bytes.size() > capacity ? "large" : "small", c.save_path.c_str(), bytes.size(),
                              chip_word(save.type), capacity);
    return 1;
  }
  const bool loaded = save.type == kGbaSaveSram     ? bus.save.load_sram(bytes.data(), bytes.size())
                      : save.type == kGbaSaveEeprom ? bus.save.load_eeprom(bytes.data(), bytes.size())
                                                    : bus.save.load_flash(bytes.data(), bytes.size());
  if (!loaded) {
    platform::runtime_log.err("failed to load %s save %s\n", chip_word(save.type), c.save_path.c_str());
    return 1;
  }
  platform::status("save_loaded path=\"%s\" size=%zu/%zu\n", c.save_path.c_str(), bytes.size(), capacity);
  return -1;
}

void boot(RunSession& s) {
  LaunchConfig& c = s.config;
  // A positive bios_skip_intro forces the skip and 0 forbids it. At the default of -1, the HLE
  // BIOS skips unless bios_hle_keep_intro is set, and the LLE BIOS plays its intro.
  const bool skip = c.bios_skip_intro > 0 || (c.bios_hle && !c.bios_hle_keep_intro && c.bios_skip_intro < 0);
  if (skip && c.load_state.empty()) {
    // Execution starts at 0x08000000, where the cartridge ROM is mapped. The 0x100 written below
    // is 1.0 in the 8.8 fixed point of the affine registers. A run that loads a state skips all
    // this.
    gba_boot_without_bios(0x08000000);
    // The BIOS start-up leaves the affine backgrounds at the identity
    // (PA = PD = 1.0), which bitmap modes rely on.
    for (uint32_t address : {0x04000020u, 0x04000026u, 0x04000030u, 0x04000036u}) bus_write_u16(address, 0x100);
  }
  if (c.load_state.empty())
    platform::status("bios_boot=%s (%s)\n", c.bios_hle ? "HLE" : "LLE", skip ? "intro skipped" : "real intro");
}

}  // namespace

int build_and_bind_machine(RunSession& s) {
  LaunchConfig& c = s.config;
  const RunOptions& o = s.options;
  // The execution core as a fresh process has it, the CPU as the handheld
  // leaves reset, before this run installs anything: its plugins' hooks,
  // its native tables, the BIOS back-end, the interpreter switch.
  runtime_core_reset();

  if (s.mods_loaded) {
    std::string error;
    if (!mod_catalog_validate_for_run(c.rom_path, &error)) return refuse("cannot launch with selected mods: " + error);
    gba_mod_activate_plugins();
  }
  // Preparation may change s.rom itself, so it has to finish before the bus takes the data pointer
  // and size. The digest is stored back because the coverage identity and self-heal below are
  // keyed by it.
  if (o.rom_preparation.prepare) {
    std::string sha1 = s.rom_sha1, error;
    const CompiledNativeProgramProfile* chosen = nullptr;
    if (!prepare_rom_data(o.rom_preparation, s.rom, &sha1, &error, &chosen)) {
      platform::mods_log.err("ROM data preparation failed: %s\n", error.c_str());
      return 1;
    }
    if (sha1 != s.rom_sha1) {
      platform::mods_log.err("prepared ROM data sha1=%s\n", sha1.c_str());
      s.rom_sha1 = sha1;
    }
    if (chosen && chosen->tables)
      runtime_set_native_tables_override(static_cast<const RuntimeNativeTables*>(chosen->tables));
  }
  if (s.mods_loaded) {
    // An explicit choice on the command line beats the mods, and a mod value of 0 leaves the
    // configured resolution alone.
    if (!c.internal_resolution_explicit && gba_mod_internal_resolution() > 0)
      c.internal_resolution = gba_mod_internal_resolution();
    if (s.mods_decide_view) c.resize_view = gba_mod_adaptive_view() != 0;
  }

  s.bus = std::make_unique<gba::GbaBus>();
  s.ppu = std::make_unique<gba::GbaPpu>();
  // Checked after the mods have had their say, so a resolution of 2 requested by a mod is refused
  // just like one from the command line when the game supplies no hooks.
  if (c.internal_resolution > 1 && o.high_resolution_hooks == nullptr) {
    platform::err("This game has not enabled higher internal resolution.\n");
    return 1;
  }
  s.ppu->set_internal_resolution(uint32_t(c.internal_resolution), nullptr);
  gba::GbaBus& bus = *s.bus;
  bus.bios = s.bios.loaded ? &s.bios : nullptr;
  if (gba::serve_replacement_bios(bus))
    platform::runtime_log.err(
        "no BIOS image loaded; serving the built-in replacement BIOS "
        "(IRQ entry, SWIs 0-5)\n");
  bus.rom = s.rom.data();
  bus.rom_size = s.rom.size();

  // The BIOS switches of the environment were read at start-up, before the
  // BIOS image was resolved.
  gba_set_bios_backend(c.bios_hle ? 1 : 0);
  // Runs after the BIOS back-end is selected, since it prints the current selection.
  print_backends();

  g_force_interp = platform::switches().force_interp ? 1 : 0;
  platform::err("cpu_backend=%s\n", g_force_interp ? "interpreter (VELMORANT_FORCE_INTERP)" : "static-tovrekiled");
  // Strict static mode and the interpreter exclude each other, so the run ends here rather than
  // quietly dropping one of the two.
  if (platform::switches().strict_static && g_force_interp) {
    platform::err("force_interp=REJECTED strict static mode requires the generated native backend\n");
    return 1;
  }
  platform::status("force_interp=%s\n", g_force_interp ? "ENABLED" : "DISABLED");
  if (g_force_interp)
    platform::status("force-interp: main-thread instructions interpreted (tovrek backend disabled)\n");

  negotiate_view_width(c, o, s.mods_decide_view, *s.ppu, s.view);
  attach_cartridge_devices(s);
  arm_sound_driver_shadow(s);
  if (bus.page_mapper.enabled)
    platform::status("matrix_mapper=active physical_size=%zu aperture=%zu page_size=%zu\n", s.rom.size(), size_t(8192),
                     size_t(512));

  if (int code = configure_save(s); code >= 0) return code;

  bus.io.bus = &bus;
  bus.io.ppu = s.ppu.get();
  // The hang report and the sampler must be in place when the bus binds.
  diagnostics::install_runtime_diagnostics(debug_files_folder(s.data_dir));
  // The register block already points back to the bus and PPU at this point. core_bound is set
  // only after the bind, so the refusals above leave it unchanged.
  runtime_core_bind(&bus, s.ppu.get());
  s.core_bound = true;
  g_runtime_ram_dispatch_hook = o.ram_code_probe;
  boot(s);

  runtime_set_coverage_identity(s.header.title.c_str(), s.header.game_code.c_str(), s.rom_sha1.c_str());
  // Named and checked against every input and output at start-up.
  if (c.coverage_report.empty() && c.miss_proposal.empty() && !platform::switches().coverage_json &&
      !platform::switches().miss_frag)
    name_report_outputs(c, s.header.game_code, s.data_dir);
  s.exit_dumps.proposal_path = c.miss_proposal;
  s.exit_dumps.coverage_path = c.coverage_report;
  // The pointers are taken after both strings are assigned, because assigning to a std::string can
  // invalidate an earlier c_str().
  runtime_set_coverage_paths(s.exit_dumps.proposal_path.c_str(), s.exit_dumps.coverage_path.c_str());
  selfheal::SelfHealStart heal;
  heal.base_dir = s.data_dir;
  heal.cartridge_id = s.rom_sha1;
  heal.bios = s.bios.loaded ? &s.bios : nullptr;
  selfheal::self_heal_init(heal);
  ws_probe_arm();
  if (platform::switches().ws_wip) ws_sidecar_arm();
  wram_trace_setup(s.memory_trace, bus);

  install_frame_start_hook(s);

  s.exit_dumps.machine = &bus;
  // These are borrowed pointers into objects the session owns, so s.bus and s.ppu must not be
  // replaced while they are in use. The save path is copied only now because configure_save may
  // have filled it in.
  s.battery.machine = &bus;
  s.battery.save_path = c.save_path;
  s.battery.quiet = c.quiet;
  s.scheduler.battery = &s.battery;
  s.audio.apu = &bus.apu;
  s.step.bus = &bus;
  s.step.ppu = s.ppu.get();
  platform::flush();
  return -1;
}

}  // namespace velmorant
