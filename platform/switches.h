// The program's environment switches, read once into one record at start-up.
// The record is filled from the environment on its first use (the static
// initialisers of the execution core are the first readers); the entry point
// calls read_switches() first thing so that no later change of the
// environment is seen. Each switch is parsed once, by its own rule (the
// comment beside its field), when the record is filled: readers take the
// typed field and parse nothing. A text field (nullopt when unset) is a path
// or a name whose set-but-empty value still means something to its reader,
// or one that a higher layer names (the screen model, the save type, the
// demo mode).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/env.h"

namespace platform {

using SwitchText = std::optional<std::string>;

// Which compiler the run-time translator uses.
enum class HealBackend { kAutomatic, kGcc, kTcc };

// Rule names below: "on" is switch_on (set, non-empty, not beginning with
// '0'); "set" is set at all, to any text; "on unless 0" is on unless the
// text is exactly "0"; "if set, on" keeps nullopt when unset so that the
// run's own setting stays; "number" is parse_u64 (decimal or 0x, whole text,
// blanks around allowed); "leading number" takes what strtoull/strtoll read
// from the start and ignores the rest.
struct Switches {
  // Guest execution core: traces, tripwires, watchdog, profilers.
  std::optional<int64_t> abort_after_branches;       // VELMORANT_ABORT_AFTER_BRANCHES: whole decimal
  bool abort_on_bios_write = false;                  // VELMORANT_ABORT_ON_BIOS_WRITE: set
  std::optional<uint32_t> abort_on_branch_pc;        // VELMORANT_ABORT_ON_BRANCH_PC: number
  uint32_t abort_on_irq_depth = 0;                   // VELMORANT_ABORT_ON_IRQ_DEPTH: leading decimal, 0 off
  bool abort_on_mem_read_high = false;               // VELMORANT_ABORT_ON_MEM_READ_HIGH: set
  std::optional<uint32_t> abort_on_mem_write_addr;   // VELMORANT_ABORT_ON_MEM_WRITE_ADDR: number
  uint64_t abort_on_mem_write_min_frame = 0;         // VELMORANT_ABORT_ON_MEM_WRITE_MIN_FRAME: whole decimal
  std::optional<uint32_t> abort_on_mem_write_value;  // VELMORANT_ABORT_ON_MEM_WRITE_VALUE: number
  // Any tripwire variable set, even to text that does not parse: the trace
  // then runs (VELMORANT_TRACE_ON_DISPATCH_MISS, the ABORT_ON_* and
  // ABORT_AFTER_BRANCHES above, not the IRQ depth or the write filters).
  bool trace_tripwires = false;
  SwitchText break_fp;                         // VELMORANT_BREAK_FP: path
  SwitchText bridge_abort_fp;                  // VELMORANT_BRIDGE_ABORT_FP: path
  SwitchText bridge_entry_fp;                  // VELMORANT_BRIDGE_ENTRY_FP: path
  int64_t cyc_hi = 0;                          // VELMORANT_CYC_HI: leading decimal
  int64_t cyc_lo = 0;                          // VELMORANT_CYC_LO: leading decimal
  int64_t hang_seconds = 4;                    // VELMORANT_HANG_SECONDS: signed number, below 1 is 4
  bool hang_watchdog = false;                  // VELMORANT_HANG_WATCHDOG: on
  bool idle_elision = true;                    // VELMORANT_IDLE_ELISION: on unless 0
  bool insn_trace = false;                     // VELMORANT_INSN_TRACE: on
  SwitchText miss_ewram_dump;                  // VELMORANT_MISS_EWRAM_DUMP: path
  SwitchText miss_iwram_dump;                  // VELMORANT_MISS_IWRAM_DUMP: path
  bool phase_prof = false;                     // VELMORANT_PHASE_PROF: set and not exactly "0"
  uint32_t present_in_place_call_depth = 512;  // VELMORANT_PRESENT_IN_PLACE_CALL_DEPTH: number 1-1023
  uint32_t present_in_place_stack_kb = 1024;   // VELMORANT_PRESENT_IN_PLACE_STACK_KB: number 64-65536
  bool runtime_trace = false;                  // VELMORANT_RUNTIME_TRACE: on
  bool sample = false;                         // VELMORANT_SAMPLE: set
  SwitchText swi_log;                          // VELMORANT_SWI_LOG: path; set keeps the ledger
  std::optional<uint32_t> trace_dump_depth;    // VELMORANT_TRACE_DUMP_DEPTH: number, 0 is unset
  // VELMORANT_TRACE_ON_DISPATCH_MISS: "1" dumps at every miss, a number at
  // the miss of that pc.
  bool trace_on_every_dispatch_miss = false;
  std::optional<uint32_t> trace_on_dispatch_miss_pc;
  bool vcount_spin_elision = true;  // VELMORANT_VCOUNT_SPIN_ELISION: on unless 0
  bool yield_on_vblank = true;      // VELMORANT_YIELD_ON_VBLANK: on unless 0
  // Machine: bus, I/O, DMA, cartridge devices.
  std::optional<int64_t> rtc_epoch;    // TOVREK_RTC_EPOCH: leading decimal, at least one digit
  bool rtc_off = false;                // TOVREK_RTC_OFF: set
  std::optional<uint8_t> solar_fixed;  // TOVREK_SOLAR_FIXED: leading number (0x, 0 octal), 0-255
  bool solar_off = false;              // TOVREK_SOLAR_OFF: set
  bool trace_rtc = false;              // TOVREK_TRACE_RTC: set
  int64_t dma_watch_addr = -1;         // VELMORANT_DMA_WATCH_ADDR: leading number, -1 unset
  // VELMORANT_GYRO_TEST: "sweep", or a leading number (no number is 0).
  bool gyro_sweep = false;
  std::optional<int64_t> gyro_value;
  bool log_unmapped = false;  // VELMORANT_LOG_UNMAPPED: set
  bool mmio_cap = false;      // VELMORANT_MMIO_CAP: on
  SwitchText mmio_dump;       // VELMORANT_MMIO_DUMP: path
  // I/O writes are captured: MMIO_CAP on, or an MMIO_DUMP path to write.
  bool mmio_capture = false;
  SwitchText save_type;              // VELMORANT_SAVE_TYPE: the run's save type names
  bool verbose_io_warnings = false;  // VELMORANT_VERBOSE_IO_WARNINGS: on
  // Sound.
  bool audio_fifo_trace = false;     // VELMORANT_AUDIO_FIFO_TRACE: on
  std::optional<bool> audio_shadow;  // VELMORANT_AUDIO_SHADOW: if set, on unless 0
  // Run-time translator.
  HealBackend heal_backend = HealBackend::kAutomatic;  // VELMORANT_HEAL_BACKEND: gcc; tcc or auto-no-gcc
  SwitchText heal_cache;                               // VELMORANT_HEAL_CACHE: folder
  SwitchText heal_cxx;                                 // VELMORANT_HEAL_CXX: compiler path
  SwitchText heal_tcc;                                 // VELMORANT_HEAL_TCC: compiler path
  bool jt_report = false;                              // VELMORANT_JT_REPORT: set
  bool no_jt = false;                                  // VELMORANT_NO_JT: set
  bool ram_overlay_heal = false;                       // VELMORANT_RAM_OVERLAY_HEAL: on
  bool selfheal_tovrekile = true;                      // VELMORANT_SELFHEAL_TOVREKILE: off at 0, false, off
  bool selfheal_verbose = false;                       // VELMORANT_SELFHEAL_VERBOSE: on
  bool strict_static = false;                          // VELMORANT_STRICT_STATIC: on
  bool sync_overlay_heal = false;                      // VELMORANT_SYNC_OVERLAY_HEAL: on
  // Exit dumps and session diagnostics.
  SwitchText fp_save;                // VELMORANT_FP_SAVE: path
  SwitchText irq_log;                // VELMORANT_IRQ_LOG: path
  SwitchText iwram_dump;             // VELMORANT_IWRAM_DUMP: path
  bool session_diagnostics = false;  // VELMORANT_SESSION_DIAGNOSTICS: on
  // Replay diagnostics and widescreen probes.
  // VELMORANT_DIAGNOSTICS_DUMP_FRAMES: "first-last"; otherwise no frame.
  uint64_t diagnostics_dump_first = 1;
  uint64_t diagnostics_dump_last = 0;
  uint64_t diagnostics_history_mib = 256;         // VELMORANT_DIAGNOSTICS_HISTORY_MIB: number 8-4096
  uint64_t diagnostics_test_writer_delay_us = 0;  // VELMORANT_DIAGNOSTICS_TEST_WRITER_DELAY_US: 0-INT32_MAX
  int64_t sample_live_seconds = 0;                // VELMORANT_SAMPLE_LIVE_SECONDS: number 1-INT32_MAX
  // The probes' addresses: leading number, unset or empty 0.
  uint32_t ws_probe_pellimor = 0;   // VELMORANT_WS_PROBE_PELLIMOR
  uint32_t ws_probe_quorvant = 0;   // VELMORANT_WS_PROBE_QUORVANT
  uint32_t ws_probe_stradon = 0;    // VELMORANT_WS_PROBE_STRADON
  uint32_t ws_probe_zenthel = 0;    // VELMORANT_WS_PROBE_ZENTHEL
  bool ws_sc_active = false;        // VELMORANT_WS_SC_ACTIVE: on
  uint32_t ws_sc_c2x = 0;           // VELMORANT_WS_SC_C2X
  uint32_t ws_sc_c2y = 0;           // VELMORANT_WS_SC_C2Y
  uint32_t ws_sc_centerx = 0;       // VELMORANT_WS_SC_CENTERX
  uint32_t ws_sc_centery = 0;       // VELMORANT_WS_SC_CENTERY
  uint32_t ws_sc_curcoords = 0;     // VELMORANT_WS_SC_CURCOORDS
  bool ws_sc_logdm = false;         // VELMORANT_WS_SC_LOGDM: on
  uint32_t ws_sc_mapheader = 0;     // VELMORANT_WS_SC_MAPHEADER
  uint32_t ws_sc_quorvant = 0;      // VELMORANT_WS_SC_QUORVANT
  uint32_t ws_sc_stradon = 0;       // VELMORANT_WS_SC_STRADON
  uint32_t ws_sc_tilemap_ptrs = 0;  // VELMORANT_WS_SC_TILEMAP_PTRS
  uint32_t ws_sc_zenthel = 0;       // VELMORANT_WS_SC_ZENTHEL
  bool ws_sidecar = false;          // VELMORANT_WS_SIDECAR: leading number not 0
  // Host window.
  SwitchText audio_device;    // VELMORANT_AUDIO_DEVICE: device name
  bool audio_direct = false;  // VELMORANT_AUDIO_DIRECT: on
  bool audio_probe = false;   // VELMORANT_AUDIO_PROBE: on
  // VELMORANT_FORCE_DRAWABLE: "WxH", both above 0; otherwise 0 by 0.
  int32_t force_drawable_width = 0;
  int32_t force_drawable_height = 0;
  bool no_vsync = false;                              // VELMORANT_NO_VSYNC: on
  bool present_cadence = false;                       // VELMORANT_PRESENT_CADENCE: on
  SwitchText present_cadence_dump;                    // VELMORANT_PRESENT_CADENCE_DUMP: path
  std::optional<std::array<int32_t, 4>> safe_insets;  // VELMORANT_SAFE_INSETS: "l,t,r,b" as given
  SwitchText screen;                                  // VELMORANT_SCREEN: the picture's screen model names
  bool touch_controls = false;                        // VELMORANT_TOUCH_CONTROLS: on
  std::optional<float> touch_dpi;                     // VELMORANT_TOUCH_DPI: leading decimal, 40 or more
  bool vsync = false;                                 // VELMORANT_VSYNC: on
  bool window_hidden = false;                         // VELMORANT_WINDOW_HIDDEN: on
  // Run driver.
  SwitchText assist_script;                 // VELMORANT_ASSIST_SCRIPT: script text
  std::optional<bool> bios_hle;             // VELMORANT_BIOS_HLE: if set, on
  std::optional<bool> bios_hle_keep_intro;  // VELMORANT_BIOS_HLE_KEEP_INTRO: if set, on
  std::optional<bool> bios_skip_intro;      // VELMORANT_BIOS_SKIP_INTRO: if set, on
  SwitchText boss_strategy;                 // VELMORANT_BOSS_STRATEGY: strategy name
  SwitchText cheats;                        // VELMORANT_CHEATS: cheat codes
  SwitchText coverage_json;                 // VELMORANT_COVERAGE_JSON: path, empty writes none
  SwitchText demo_input;                    // VELMORANT_DEMO_INPUT: the demo mode names
  std::optional<bool> diagnostics;          // VELMORANT_DIAGNOSTICS: if set and not empty, on
  SwitchText diagnostics_dir;               // VELMORANT_DIAGNOSTICS_DIR: folder
  bool force_interp = false;                // VELMORANT_FORCE_INTERP: on
  int32_t framedump_count = 200;            // VELMORANT_FRAMEDUMP_COUNT: leading decimal
  SwitchText framedump_dir;                 // VELMORANT_FRAMEDUMP_DIR: folder
  uint64_t framedump_start = 0;             // VELMORANT_FRAMEDUMP_START: leading decimal
  SwitchText frame_phase;                   // VELMORANT_FRAME_PHASE: path
  SwitchText input_record;                  // VELMORANT_INPUT_RECORD: path
  SwitchText input_replay;                  // VELMORANT_INPUT_REPLAY: path
  SwitchText miss_frag;                     // VELMORANT_MISS_FRAG: path, empty writes none
  bool present_in_place = true;             // VELMORANT_PRESENT_IN_PLACE: off when it begins with 0
  std::optional<bool> resize_view;          // VELMORANT_RESIZE_VIEW: if set, on
  bool solar = false;                       // VELMORANT_SOLAR: on
  std::optional<int32_t> tcp_observe;       // VELMORANT_TCP_OBSERVE: leading decimal 1-65535
  std::optional<bool> touch_emulation;      // VELMORANT_TOUCH_EMULATION: if set, on
  std::optional<bool> view_density;         // VELMORANT_VIEW_DENSITY: if set, on
  // VELMORANT_VIEW_WIDTH: the text (its reader names a refused one) and its
  // signed number (parse_int), 240 or more.
  SwitchText view_width;
  std::optional<int32_t> view_width_value;
  std::optional<float> view_zoom;         // VELMORANT_VIEW_ZOOM: leading decimal 0.25-4
  std::optional<int32_t> widescreen;      // VELMORANT_WIDESCREEN: signed number (parse_int)
  SwitchText wram_trace;                  // VELMORANT_WRAM_TRACE: path, empty the default one
  std::optional<uint32_t> wram_trace_hi;  // VELMORANT_WRAM_TRACE_HI: leading number
  std::optional<uint32_t> wram_trace_lo;  // VELMORANT_WRAM_TRACE_LO: leading number
  SwitchText ws_probe_dump;               // VELMORANT_WS_PROBE_DUMP: path
  SwitchText ws_sc_dump;                  // VELMORANT_WS_SC_DUMP: path
  bool ws_wip = false;                    // VELMORANT_WS_WIP: on
  // Launcher.
  // PSX_LAUNCHER_BOOT_TIMING, or when that is unset or empty KVX_BOOT_TIMING: on.
  bool boot_timing = false;
  float launcher_force_scale = 0;  // KVX_FORCE_SCALE: leading decimal above 1, at most 4
  // KVX_FORCE_USABLE_BOUNDS: "WxH", both above 0; otherwise 0 by 0.
  int32_t launcher_force_usable_width = 0;
  int32_t launcher_force_usable_height = 0;
  bool launcher_nav_always = false;   // KVX_NAV_ALWAYS: begins with 1
  SwitchText launcher_script;         // KVX_SCRIPT: script text
  int32_t launcher_smoke_frames = 0;  // KVX_SMOKE_FRAMES: leading decimal
  bool launcher_test_hidden = false;  // KVX_TEST_HIDDEN: set
  SwitchText appimage_path;           // TOVREK_APPIMAGE_PATH: path
  SwitchText disc_hint;               // TOVREK_DISC_HINT: path
  SwitchText netplay_launch;          // TOVREK_NETPLAY_LAUNCH: hand-off record
  bool ui_picker_selftest = false;    // TOVREK_UI_PICKER_SELFTEST: non-empty, not 0 or false
  bool no_launcher = false;           // VELMORANT_NO_LAUNCHER: on
  // Fuzz targets.
  SwitchText fuzz_write_seed;  // VELMORANT_FUZZ_WRITE_SEED: path
};

namespace switches_detail {
// Null until the record is first read (constant-initialised, so the static
// initialisers that read first find it null, not unset memory).
extern const Switches* g_record;
const Switches& first_read();
}  // namespace switches_detail

// The record the program reads: one load once it is filled, so that hot
// paths read their field here rather than keeping a copy.
inline const Switches& switches() {
  const Switches* record = switches_detail::g_record;
  return record ? *record : switches_detail::first_read();
}

// Reads the record from the process environment unless it was read already.
void read_switches();

// Where a switch's text comes from: null for an unset variable.
using SwitchSource = std::function<SwitchText(const char* variable)>;

// The record as the switches' rules make it of the texts `source` gives.
Switches parse_switches(const SwitchSource& source);

// The record as the environment has it now, without installing it.
Switches switches_from_environment();

// Gives one variable another text and makes the record again of the texts
// read at start-up with that one changed (tests: tests/support/scoped_switch.h;
// the launcher's hand-off, which takes its switch away from later runs).
// False for a variable that is not a switch.
bool set_switch(const char* variable, SwitchText text);
// The text the record was last made of for `variable`.
SwitchText switch_text(const char* variable);

// The variables that are switches, in one table.
const char* const* switch_names(size_t* count);

}  // namespace platform
