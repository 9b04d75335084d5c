#include "platform/switches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

const char* const kSwitchNames[] = {
    "KVX_BOOT_TIMING",
    "KVX_FORCE_SCALE",
    "KVX_FORCE_USABLE_BOUNDS",
    "KVX_NAV_ALWAYS",
    "KVX_SCRIPT",
    "KVX_SMOKE_FRAMES",
    "KVX_TEST_HIDDEN",
    "PSX_LAUNCHER_BOOT_TIMING",
    "TOVREK_APPIMAGE_PATH",
    "TOVREK_DISC_HINT",
    "TOVREK_NETPLAY_LAUNCH",
    "TOVREK_RTC_EPOCH",
    "TOVREK_RTC_OFF",
    "TOVREK_SOLAR_FIXED",
    "TOVREK_SOLAR_OFF",
    "TOVREK_TRACE_RTC",
    "TOVREK_UI_PICKER_SELFTEST",
    "VELMORANT_ABORT_AFTER_BRANCHES",
    "VELMORANT_ABORT_ON_BIOS_WRITE",
    "VELMORANT_ABORT_ON_BRANCH_PC",
    "VELMORANT_ABORT_ON_IRQ_DEPTH",
    "VELMORANT_ABORT_ON_MEM_READ_HIGH",
    "VELMORANT_ABORT_ON_MEM_WRITE_ADDR",
    "VELMORANT_ABORT_ON_MEM_WRITE_MIN_FRAME",
    "VELMORANT_ABORT_ON_MEM_WRITE_VALUE",
    "VELMORANT_ASSIST_SCRIPT",
    "VELMORANT_AUDIO_DEVICE",
    "VELMORANT_AUDIO_DIRECT",
    "VELMORANT_AUDIO_FIFO_TRACE",
    "VELMORANT_AUDIO_PROBE",
    "VELMORANT_AUDIO_SHADOW",
    "VELMORANT_BIOS_HLE",
    "VELMORANT_BIOS_HLE_KEEP_INTRO",
    "VELMORANT_BIOS_SKIP_INTRO",
    "VELMORANT_BOSS_STRATEGY",
    "VELMORANT_BREAK_FP",
    "VELMORANT_BRIDGE_ABORT_FP",
    "VELMORANT_BRIDGE_ENTRY_FP",
    "VELMORANT_CHEATS",
    "VELMORANT_COVERAGE_JSON",
    "VELMORANT_CYC_HI",
    "VELMORANT_CYC_LO",
    "VELMORANT_DEMO_INPUT",
    "VELMORANT_DIAGNOSTICS",
    "VELMORANT_DIAGNOSTICS_DIR",
    "VELMORANT_DIAGNOSTICS_DUMP_FRAMES",
    "VELMORANT_DIAGNOSTICS_HISTORY_MIB",
    "VELMORANT_DIAGNOSTICS_TEST_WRITER_DELAY_US",
    "VELMORANT_DMA_WATCH_ADDR",
    "VELMORANT_FORCE_DRAWABLE",
    "VELMORANT_FORCE_INTERP",
    "VELMORANT_FP_SAVE",
    "VELMORANT_FRAMEDUMP_COUNT",
    "VELMORANT_FRAMEDUMP_DIR",
    "VELMORANT_FRAMEDUMP_START",
    "VELMORANT_FRAME_PHASE",
    "VELMORANT_FUZZ_WRITE_SEED",
    "VELMORANT_GYRO_TEST",
    "VELMORANT_HANG_SECONDS",
    "VELMORANT_HANG_WATCHDOG",
    "VELMORANT_HEAL_BACKEND",
    "VELMORANT_HEAL_CACHE",
    "VELMORANT_HEAL_CXX",
    "VELMORANT_HEAL_TCC",
    "VELMORANT_IDLE_ELISION",
    "VELMORANT_INPUT_RECORD",
    "VELMORANT_INPUT_REPLAY",
    "VELMORANT_INSN_TRACE",
    "VELMORANT_IRQ_LOG",
    "VELMORANT_IWRAM_DUMP",
    "VELMORANT_JT_REPORT",
    "VELMORANT_LOG_UNMAPPED",
    "VELMORANT_MISS_EWRAM_DUMP",
    "VELMORANT_MISS_FRAG",
    "VELMORANT_MISS_IWRAM_DUMP",
    "VELMORANT_MMIO_CAP",
    "VELMORANT_MMIO_DUMP",
    "VELMORANT_NO_JT",
    "VELMORANT_NO_LAUNCHER",
    "VELMORANT_NO_VSYNC",
    "VELMORANT_PHASE_PROF",
    "VELMORANT_PRESENT_CADENCE",
    "VELMORANT_PRESENT_CADENCE_DUMP",
    "VELMORANT_PRESENT_IN_PLACE",
    "VELMORANT_PRESENT_IN_PLACE_CALL_DEPTH",
    "VELMORANT_PRESENT_IN_PLACE_STACK_KB",
    "VELMORANT_RAM_OVERLAY_HEAL",
    "VELMORANT_RESIZE_VIEW",
    "VELMORANT_RUNTIME_TRACE",
    "VELMORANT_SAFE_INSETS",
    "VELMORANT_SAMPLE",
    "VELMORANT_SAMPLE_LIVE_SECONDS",
    "VELMORANT_SAVE_TYPE",
    "VELMORANT_SCREEN",
    "VELMORANT_SELFHEAL_TOVREKILE",
    "VELMORANT_SELFHEAL_VERBOSE",
    "VELMORANT_SESSION_DIAGNOSTICS",
    "VELMORANT_SOLAR",
    "VELMORANT_STRICT_STATIC",
    "VELMORANT_SWI_LOG",
    "VELMORANT_SYNC_OVERLAY_HEAL",
    "VELMORANT_TCP_OBSERVE",
    "VELMORANT_TOUCH_CONTROLS",
    "VELMORANT_TOUCH_DPI",
    "VELMORANT_TOUCH_EMULATION",
    "VELMORANT_TRACE_DUMP_DEPTH",
    "VELMORANT_TRACE_ON_DISPATCH_MISS",
    "VELMORANT_VCOUNT_SPIN_ELISION",
    "VELMORANT_VERBOSE_IO_WARNINGS",
    "VELMORANT_VIEW_DENSITY",
    "VELMORANT_VIEW_WIDTH",
    "VELMORANT_VIEW_ZOOM",
    "VELMORANT_VSYNC",
    "VELMORANT_WIDESCREEN",
    "VELMORANT_WINDOW_HIDDEN",
    "VELMORANT_WRAM_TRACE",
    "VELMORANT_WRAM_TRACE_HI",
    "VELMORANT_WRAM_TRACE_LO",
    "VELMORANT_WS_PROBE_DUMP",
    "VELMORANT_WS_PROBE_PELLIMOR",
    "VELMORANT_WS_PROBE_QUORVANT",
    "VELMORANT_WS_PROBE_STRADON",
    "VELMORANT_WS_PROBE_ZENTHEL",
    "VELMORANT_WS_SC_ACTIVE",
    "VELMORANT_WS_SC_C2X",
    "VELMORANT_WS_SC_C2Y",
    "VELMORANT_WS_SC_CENTERX",
    "VELMORANT_WS_SC_CENTERY",
    "VELMORANT_WS_SC_CURCOORDS",
    "VELMORANT_WS_SC_DUMP",
    "VELMORANT_WS_SC_LOGDM",
    "VELMORANT_WS_SC_MAPHEADER",
    "VELMORANT_WS_SC_QUORVANT",
    "VELMORANT_WS_SC_STRADON",
    "VELMORANT_WS_SC_TILEMAP_PTRS",
    "VELMORANT_WS_SC_ZENTHEL",
    "VELMORANT_WS_SIDECAR",
    "VELMORANT_WS_WIP",
    "VELMORANT_YIELD_ON_VBLANK",
};
constexpr size_t kSwitchCount = sizeof(kSwitchNames) / sizeof(kSwitchNames[0]);

bool set(const SwitchText& t) { return t.has_value(); }
bool on(const SwitchText& t) { return switch_on(t); }
bool on_unless_zero(const SwitchText& t) { return !(t && *t == "0"); }
std::optional<bool> if_set_on(const SwitchText& t) {
  if (!t) return std::nullopt;
  return switch_on(t);
}

// A number (parse_u64) kept to 32 bits, as the readers compare it.
std::optional<uint32_t> number_u32(const SwitchText& t) {
  uint64_t v = 0;
  if (!t || !parse_u64(*t, v)) return std::nullopt;
  return uint32_t(v);
}

// Decimal, the whole text, sign allowed.
std::optional<int64_t> whole_decimal(const SwitchText& t) {
  if (!t || t->empty()) return std::nullopt;
  char* end = nullptr;
  const long long x = std::strtoll(t->c_str(), &end, 10);
  if (!end || *end != '\0') return std::nullopt;
  return int64_t(x);
}

// What strtoull/strtoll read from the start; unset is `unset`.
uint64_t leading_u64(const SwitchText& t, int base, uint64_t unset) {
  return t ? uint64_t(std::strtoull(t->c_str(), nullptr, base)) : unset;
}
int64_t leading_i64(const SwitchText& t, int base, int64_t unset) {
  return t ? int64_t(std::strtoll(t->c_str(), nullptr, base)) : unset;
}

// The probes' addresses: unset and empty read as 0.
uint32_t address(const SwitchText& t) { return t && !t->empty() ? uint32_t(std::strtoull(t->c_str(), nullptr, 0)) : 0; }

// "WxH", both above 0.
bool size_pair(const SwitchText& t, int32_t& w, int32_t& h) {
  int a = 0, b = 0;
  if (!t || std::sscanf(t->c_str(), "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return false;
  w = a;
  h = b;
  return true;
}

void read_execution_core(Switches& s, const SwitchSource& text) {
  const SwitchText after_branches = text("VELMORANT_ABORT_AFTER_BRANCHES");
  const SwitchText bios_write = text("VELMORANT_ABORT_ON_BIOS_WRITE");
  const SwitchText branch_pc = text("VELMORANT_ABORT_ON_BRANCH_PC");
  const SwitchText read_high = text("VELMORANT_ABORT_ON_MEM_READ_HIGH");
  const SwitchText write_addr = text("VELMORANT_ABORT_ON_MEM_WRITE_ADDR");
  const SwitchText miss = text("VELMORANT_TRACE_ON_DISPATCH_MISS");
  s.abort_after_branches = whole_decimal(after_branches);
  s.abort_on_bios_write = set(bios_write);
  s.abort_on_branch_pc = number_u32(branch_pc);
  s.abort_on_irq_depth = uint32_t(leading_u64(text("VELMORANT_ABORT_ON_IRQ_DEPTH"), 10, 0));
  s.abort_on_mem_read_high = set(read_high);
  s.abort_on_mem_write_addr = number_u32(write_addr);
  s.abort_on_mem_write_min_frame = uint64_t(whole_decimal(text("VELMORANT_ABORT_ON_MEM_WRITE_MIN_FRAME")).value_or(0));
  s.abort_on_mem_write_value = number_u32(text("VELMORANT_ABORT_ON_MEM_WRITE_VALUE"));
  s.trace_tripwires =
      set(miss) || set(bios_write) || set(write_addr) || set(read_high) || set(after_branches) || set(branch_pc);
  s.break_fp = text("VELMORANT_BREAK_FP");
  s.bridge_abort_fp = text("VELMORANT_BRIDGE_ABORT_FP");
  s.bridge_entry_fp = text("VELMORANT_BRIDGE_ENTRY_FP");
  s.cyc_hi = leading_i64(text("VELMORANT_CYC_HI"), 10, 0);
  s.cyc_lo = leading_i64(text("VELMORANT_CYC_LO"), 10, 0);
  const int64_t hang = switch_int(text("VELMORANT_HANG_SECONDS"), 4, INT64_MIN, INT64_MAX);
  s.hang_seconds = hang < 1 ? 4 : hang;
  s.hang_watchdog = on(text("VELMORANT_HANG_WATCHDOG"));
  s.idle_elision = on_unless_zero(text("VELMORANT_IDLE_ELISION"));
  s.insn_trace = on(text("VELMORANT_INSN_TRACE"));
  s.miss_ewram_dump = text("VELMORANT_MISS_EWRAM_DUMP");
  s.miss_iwram_dump = text("VELMORANT_MISS_IWRAM_DUMP");
  const SwitchText phase = text("VELMORANT_PHASE_PROF");
  s.phase_prof = phase && *phase != "0";
  s.present_in_place_call_depth = uint32_t(switch_u64(text("VELMORANT_PRESENT_IN_PLACE_CALL_DEPTH"), 512, 1, 1023));
  s.present_in_place_stack_kb = uint32_t(switch_u64(text("VELMORANT_PRESENT_IN_PLACE_STACK_KB"), 1024, 64, 65536));
  s.runtime_trace = on(text("VELMORANT_RUNTIME_TRACE"));
  s.sample = set(text("VELMORANT_SAMPLE"));
  s.swi_log = text("VELMORANT_SWI_LOG");
  s.trace_dump_depth = std::nullopt;
  if (const SwitchText depth = text("VELMORANT_TRACE_DUMP_DEPTH")) {
    uint64_t v = 0;
    if (parse_u64(*depth, v) && v != 0) s.trace_dump_depth = uint32_t(v);
  }
  s.trace_on_every_dispatch_miss = miss && *miss == "1";
  s.trace_on_dispatch_miss_pc = s.trace_on_every_dispatch_miss ? std::nullopt : number_u32(miss);
  s.vcount_spin_elision = on_unless_zero(text("VELMORANT_VCOUNT_SPIN_ELISION"));
  s.yield_on_vblank = on_unless_zero(text("VELMORANT_YIELD_ON_VBLANK"));
}

void read_machine(Switches& s, const SwitchSource& text) {
  s.rtc_epoch = std::nullopt;
  if (const SwitchText epoch = text("TOVREK_RTC_EPOCH")) {
    const char* begin = epoch->c_str();
    char* stop = nullptr;
    const long long value = std::strtoll(begin, &stop, 10);
    if (stop != begin) s.rtc_epoch = int64_t(value);
  }
  s.rtc_off = set(text("TOVREK_RTC_OFF"));
  s.solar_fixed = std::nullopt;
  if (const SwitchText pinned = text("TOVREK_SOLAR_FIXED")) {
    const char* begin = pinned->c_str();
    char* stop = nullptr;
    errno = 0;
    const long long level = std::strtoll(begin, &stop, 0);
    if (stop != begin && errno == 0 && level >= 0 && level <= 255) s.solar_fixed = uint8_t(level);
  }
  s.solar_off = set(text("TOVREK_SOLAR_OFF"));
  s.trace_rtc = set(text("TOVREK_TRACE_RTC"));
  s.dma_watch_addr = int64_t(leading_u64(text("VELMORANT_DMA_WATCH_ADDR"), 0, uint64_t(-1)));
  const SwitchText gyro = text("VELMORANT_GYRO_TEST");
  s.gyro_sweep = gyro && *gyro == "sweep";
  s.gyro_value =
      gyro && !gyro->empty() && !s.gyro_sweep ? std::optional<int64_t>(leading_i64(gyro, 0, 0)) : std::nullopt;
  s.log_unmapped = set(text("VELMORANT_LOG_UNMAPPED"));
  s.mmio_cap = on(text("VELMORANT_MMIO_CAP"));
  s.mmio_dump = text("VELMORANT_MMIO_DUMP");
  s.mmio_capture = s.mmio_cap || (s.mmio_dump && !s.mmio_dump->empty());
  s.save_type = text("VELMORANT_SAVE_TYPE");
  s.verbose_io_warnings = on(text("VELMORANT_VERBOSE_IO_WARNINGS"));
  s.audio_fifo_trace = on(text("VELMORANT_AUDIO_FIFO_TRACE"));
  const SwitchText shadow = text("VELMORANT_AUDIO_SHADOW");
  s.audio_shadow = shadow ? std::optional<bool>(*shadow != "0") : std::nullopt;
}

void read_translator(Switches& s, const SwitchSource& text) {
  const SwitchText backend = text("VELMORANT_HEAL_BACKEND");
  s.heal_backend = !backend                                         ? HealBackend::kAutomatic
                   : *backend == "gcc"                              ? HealBackend::kGcc
                   : *backend == "tcc" || *backend == "auto-no-gcc" ? HealBackend::kTcc
                                                                    : HealBackend::kAutomatic;
  s.heal_cache = text("VELMORANT_HEAL_CACHE");
  s.heal_cxx = text("VELMORANT_HEAL_CXX");
  s.heal_tcc = text("VELMORANT_HEAL_TCC");
  s.jt_report = set(text("VELMORANT_JT_REPORT"));
  s.no_jt = set(text("VELMORANT_NO_JT"));
  s.ram_overlay_heal = on(text("VELMORANT_RAM_OVERLAY_HEAL"));
  const SwitchText heal = text("VELMORANT_SELFHEAL_TOVREKILE");
  s.selfheal_tovrekile = !(heal && (*heal == "0" || *heal == "false" || *heal == "off"));
  s.selfheal_verbose = on(text("VELMORANT_SELFHEAL_VERBOSE"));
  s.strict_static = on(text("VELMORANT_STRICT_STATIC"));
  s.sync_overlay_heal = on(text("VELMORANT_SYNC_OVERLAY_HEAL"));
  s.fp_save = text("VELMORANT_FP_SAVE");
  s.irq_log = text("VELMORANT_IRQ_LOG");
  s.iwram_dump = text("VELMORANT_IWRAM_DUMP");
  s.session_diagnostics = on(text("VELMORANT_SESSION_DIAGNOSTICS"));
}

void read_diagnostics(Switches& s, const SwitchSource& text) {
  s.diagnostics_dump_first = 1;
  s.diagnostics_dump_last = 0;
  if (const SwitchText frames = text("VELMORANT_DIAGNOSTICS_DUMP_FRAMES")) {
    unsigned long long first = 1, last = 0;
    if (std::sscanf(frames->c_str(), "%llu-%llu", &first, &last) == 2) {
      s.diagnostics_dump_first = first;
      s.diagnostics_dump_last = last;
    }
  }
  s.diagnostics_history_mib = switch_u64(text("VELMORANT_DIAGNOSTICS_HISTORY_MIB"), 256, 8, 4096);
  s.diagnostics_test_writer_delay_us =
      uint64_t(switch_int(text("VELMORANT_DIAGNOSTICS_TEST_WRITER_DELAY_US"), 0, 0, INT32_MAX));
  s.sample_live_seconds = switch_int(text("VELMORANT_SAMPLE_LIVE_SECONDS"), 0, 1, INT32_MAX);
  s.ws_probe_pellimor = address(text("VELMORANT_WS_PROBE_PELLIMOR"));
  s.ws_probe_quorvant = address(text("VELMORANT_WS_PROBE_QUORVANT"));
  s.ws_probe_stradon = address(text("VELMORANT_WS_PROBE_STRADON"));
  s.ws_probe_zenthel = address(text("VELMORANT_WS_PROBE_ZENTHEL"));
  s.ws_sc_active = on(text("VELMORANT_WS_SC_ACTIVE"));
  s.ws_sc_c2x = address(text("VELMORANT_WS_SC_C2X"));
  s.ws_sc_c2y = address(text("VELMORANT_WS_SC_C2Y"));
  s.ws_sc_centerx = address(text("VELMORANT_WS_SC_CENTERX"));
  s.ws_sc_centery = address(text("VELMORANT_WS_SC_CENTERY"));
  s.ws_sc_curcoords = address(text("VELMORANT_WS_SC_CURCOORDS"));
  s.ws_sc_logdm = on(text("VELMORANT_WS_SC_LOGDM"));
  s.ws_sc_mapheader = address(text("VELMORANT_WS_SC_MAPHEADER"));
  s.ws_sc_quorvant = address(text("VELMORANT_WS_SC_QUORVANT"));
  s.ws_sc_stradon = address(text("VELMORANT_WS_SC_STRADON"));
  s.ws_sc_tilemap_ptrs = address(text("VELMORANT_WS_SC_TILEMAP_PTRS"));
  s.ws_sc_zenthel = address(text("VELMORANT_WS_SC_ZENTHEL"));
  s.ws_sidecar = leading_i64(text("VELMORANT_WS_SIDECAR"), 0, 0) != 0;
}

void read_host(Switches& s, const SwitchSource& text) {
  s.audio_device = text("VELMORANT_AUDIO_DEVICE");
  s.audio_direct = on(text("VELMORANT_AUDIO_DIRECT"));
  s.audio_probe = on(text("VELMORANT_AUDIO_PROBE"));
  s.force_drawable_width = s.force_drawable_height = 0;
  size_pair(text("VELMORANT_FORCE_DRAWABLE"), s.force_drawable_width, s.force_drawable_height);
  s.no_vsync = on(text("VELMORANT_NO_VSYNC"));
  s.present_cadence = on(text("VELMORANT_PRESENT_CADENCE"));
  s.present_cadence_dump = text("VELMORANT_PRESENT_CADENCE_DUMP");
  s.safe_insets = std::nullopt;
  if (const SwitchText insets = text("VELMORANT_SAFE_INSETS")) {
    int l, t, r, b;
    if (std::sscanf(insets->c_str(), "%d,%d,%d,%d", &l, &t, &r, &b) == 4)
      s.safe_insets = std::array<int32_t, 4>{l, t, r, b};
  }
  s.screen = text("VELMORANT_SCREEN");
  s.touch_controls = on(text("VELMORANT_TOUCH_CONTROLS"));
  s.touch_dpi = std::nullopt;
  if (const SwitchText dpi = text("VELMORANT_TOUCH_DPI")) {
    const float value = float(std::atof(dpi->c_str()));
    if (value >= 40.0f) s.touch_dpi = value;
  }
  s.vsync = on(text("VELMORANT_VSYNC"));
  s.window_hidden = on(text("VELMORANT_WINDOW_HIDDEN"));
}

void read_run(Switches& s, const SwitchSource& text) {
  s.assist_script = text("VELMORANT_ASSIST_SCRIPT");
  s.bios_hle = if_set_on(text("VELMORANT_BIOS_HLE"));
  s.bios_hle_keep_intro = if_set_on(text("VELMORANT_BIOS_HLE_KEEP_INTRO"));
  s.bios_skip_intro = if_set_on(text("VELMORANT_BIOS_SKIP_INTRO"));
  s.boss_strategy = text("VELMORANT_BOSS_STRATEGY");
  s.cheats = text("VELMORANT_CHEATS");
  s.coverage_json = text("VELMORANT_COVERAGE_JSON");
  s.demo_input = text("VELMORANT_DEMO_INPUT");
  const SwitchText diagnostics = text("VELMORANT_DIAGNOSTICS");
  s.diagnostics = diagnostics && !diagnostics->empty() ? std::optional<bool>((*diagnostics)[0] != '0') : std::nullopt;
  s.diagnostics_dir = text("VELMORANT_DIAGNOSTICS_DIR");
  s.force_interp = on(text("VELMORANT_FORCE_INTERP"));
  const SwitchText count = text("VELMORANT_FRAMEDUMP_COUNT");
  s.framedump_count = count ? int32_t(std::atoi(count->c_str())) : 200;
  s.framedump_dir = text("VELMORANT_FRAMEDUMP_DIR");
  s.framedump_start = leading_u64(text("VELMORANT_FRAMEDUMP_START"), 10, 0);
  s.frame_phase = text("VELMORANT_FRAME_PHASE");
  s.input_record = text("VELMORANT_INPUT_RECORD");
  s.input_replay = text("VELMORANT_INPUT_REPLAY");
  s.miss_frag = text("VELMORANT_MISS_FRAG");
  const SwitchText in_place = text("VELMORANT_PRESENT_IN_PLACE");
  s.present_in_place = !(in_place && !in_place->empty() && (*in_place)[0] == '0');
  s.resize_view = if_set_on(text("VELMORANT_RESIZE_VIEW"));
  s.solar = on(text("VELMORANT_SOLAR"));
  s.tcp_observe = std::nullopt;
  if (const SwitchText port = text("VELMORANT_TCP_OBSERVE")) {
    const int value = std::atoi(port->c_str());
    if (value >= 1 && value <= 65535) s.tcp_observe = value;
  }
  s.touch_emulation = if_set_on(text("VELMORANT_TOUCH_EMULATION"));
  s.view_density = if_set_on(text("VELMORANT_VIEW_DENSITY"));
  s.view_width = text("VELMORANT_VIEW_WIDTH");
  s.view_width_value = std::nullopt;
  if (int32_t value = 0; s.view_width && parse_int(*s.view_width, value) && value >= 240) s.view_width_value = value;
  s.view_zoom = std::nullopt;
  if (const SwitchText zoom = text("VELMORANT_VIEW_ZOOM")) {
    const double value = std::atof(zoom->c_str());
    if (value >= 0.25 && value <= 4.0) s.view_zoom = float(value);
  }
  s.widescreen = std::nullopt;
  if (const SwitchText steps = text("VELMORANT_WIDESCREEN")) {
    if (int32_t value = 0; parse_int(*steps, value)) s.widescreen = value;
  }
  s.wram_trace = text("VELMORANT_WRAM_TRACE");
  const SwitchText hi = text("VELMORANT_WRAM_TRACE_HI");
  const SwitchText lo = text("VELMORANT_WRAM_TRACE_LO");
  s.wram_trace_hi = hi ? std::optional<uint32_t>(uint32_t(leading_u64(hi, 0, 0))) : std::nullopt;
  s.wram_trace_lo = lo ? std::optional<uint32_t>(uint32_t(leading_u64(lo, 0, 0))) : std::nullopt;
  s.ws_probe_dump = text("VELMORANT_WS_PROBE_DUMP");
  s.ws_sc_dump = text("VELMORANT_WS_SC_DUMP");
  s.ws_wip = on(text("VELMORANT_WS_WIP"));
}

void read_launcher(Switches& s, const SwitchSource& text) {
  const SwitchText family = text("PSX_LAUNCHER_BOOT_TIMING");
  s.boot_timing = on(family && !family->empty() ? family : text("KVX_BOOT_TIMING"));
  s.launcher_force_scale = 0;
  if (const SwitchText scale = text("KVX_FORCE_SCALE"); scale && !scale->empty()) {
    const float value = float(std::atof(scale->c_str()));
    if (value > 1.0f && value <= 4.0f) s.launcher_force_scale = value;
  }
  s.launcher_force_usable_width = s.launcher_force_usable_height = 0;
  size_pair(text("KVX_FORCE_USABLE_BOUNDS"), s.launcher_force_usable_width, s.launcher_force_usable_height);
  const SwitchText nav = text("KVX_NAV_ALWAYS");
  s.launcher_nav_always = nav && !nav->empty() && (*nav)[0] == '1';
  s.launcher_script = text("KVX_SCRIPT");
  const SwitchText smoke = text("KVX_SMOKE_FRAMES");
  s.launcher_smoke_frames = smoke ? int32_t(std::atoi(smoke->c_str())) : 0;
  s.launcher_test_hidden = set(text("KVX_TEST_HIDDEN"));
  s.appimage_path = text("TOVREK_APPIMAGE_PATH");
  s.disc_hint = text("TOVREK_DISC_HINT");
  s.netplay_launch = text("TOVREK_NETPLAY_LAUNCH");
  const SwitchText selftest = text("TOVREK_UI_PICKER_SELFTEST");
  s.ui_picker_selftest = selftest && !selftest->empty() && *selftest != "0" && *selftest != "false";
  s.no_launcher = on(text("VELMORANT_NO_LAUNCHER"));
  s.fuzz_write_seed = text("VELMORANT_FUZZ_WRITE_SEED");
}

}  // namespace

Switches parse_switches(const SwitchSource& source) {
  Switches s;
  read_execution_core(s, source);
  read_machine(s, source);
  read_translator(s, source);
  read_diagnostics(s, source);
  read_host(s, source);
  read_run(s, source);
  read_launcher(s, source);
  return s;
}

Switches switches_from_environment() { return parse_switches(env_value); }

namespace {

// The texts the record is made of, as read at start-up and changed by
// set_switch since, beside the record.
struct Held {
  SwitchText texts[kSwitchCount];
  Switches record;

  int index(const char* variable) const {
    for (size_t i = 0; i < kSwitchCount; ++i)
      if (std::strcmp(kSwitchNames[i], variable) == 0) return int(i);
    return -1;
  }
  void parse() {
    record = parse_switches([this](const char* variable) {
      const int i = index(variable);
      return i < 0 ? SwitchText() : texts[i];
    });
  }
};

// Filled on first use: the static initialisers of the execution core read
// their switches before the entry point runs. Never destroyed, so that exit
// handlers registered before the first read still find it.
Held& held() {
  static Held* const h = [] {
    Held* made = new Held;
    for (size_t i = 0; i < kSwitchCount; ++i) made->texts[i] = env_value(kSwitchNames[i]);
    made->parse();
    switches_detail::g_record = &made->record;
    return made;
  }();
  return *h;
}

}  // namespace

const Switches* switches_detail::g_record = nullptr;

const Switches& switches_detail::first_read() { return held().record; }

void read_switches() { (void)held(); }

bool set_switch(const char* variable, SwitchText text) {
  Held& h = held();
  const int i = h.index(variable);
  if (i < 0) return false;
  h.texts[i] = std::move(text);
  h.parse();
  return true;
}

SwitchText switch_text(const char* variable) {
  const Held& h = held();
  const int i = h.index(variable);
  return i < 0 ? SwitchText() : h.texts[i];
}

const char* const* switch_names(size_t* count) {
  *count = kSwitchCount;
  return kSwitchNames;
}

}  // namespace platform
