#include "run/launch_config.h"

#include "formats/path_files.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include <unistd.h>

#include "platform/files.h"
#include "platform/switches.h"
#include "run/memory_trace.h"
#include "run/run_options.h"

namespace velmorant {

#define VALUE_FLAG(text) \
  { sizeof(text) - 1, text }
const CliValueFlag kCliValueFlags[32] = {
    VALUE_FLAG("--config"),
    VALUE_FLAG("--bios"),
    VALUE_FLAG("--rom"),
    VALUE_FLAG("--bios-sha1"),
    VALUE_FLAG("--rom-sha1"),
    VALUE_FLAG("--rom-crc32"),
    VALUE_FLAG("--steps"),
    VALUE_FLAG("--frames"),
    VALUE_FLAG("--scale"),
    VALUE_FLAG("--tcp"),
    VALUE_FLAG("--tcp-observe"),
    VALUE_FLAG("--dump-bmp"),
    VALUE_FLAG("--dump-png"),
    VALUE_FLAG("--load-state"),
    VALUE_FLAG("--dump-state"),
    VALUE_FLAG("--view-width"),
    VALUE_FLAG("--widescreen"),
    VALUE_FLAG("--save"),
    VALUE_FLAG("--save-path"),
    VALUE_FLAG("--gyro-sensitivity"),
    VALUE_FLAG("--sharp-filter"),
    VALUE_FLAG("--linear-filter"),
    VALUE_FLAG("--affine-filter"),
    VALUE_FLAG("--internal-resolution"),
    VALUE_FLAG("--screen"),
    VALUE_FLAG("--integer-scale"),
    VALUE_FLAG("--scanlines"),
    VALUE_FLAG("--scanline-strength"),
    VALUE_FLAG("--volume"),
    VALUE_FLAG("--audio-rate"),
    VALUE_FLAG("--replay-diagnostic"),
    VALUE_FLAG("--state-dir"),
};
#undef VALUE_FLAG

namespace {

bool is_value_flag(std::string_view name) {
  for (const CliValueFlag& flag : kCliValueFlags) {
    if (flag.length == name.size() && std::memcmp(flag.name, name.data(), name.size()) == 0) return true;
  }
  return false;
}

// Widest --widescreen value whose width 240 + 2N still fits a signed 32-bit int.
constexpr int32_t kMaxWidescreen = 1073741703;

class CommandLine {
 public:
  CommandLine(int argc, const char* const* argv, LaunchConfig& config, std::string* error)
      : argc_(argc), argv_(argv), config_(config), error_(error) {}

  bool parse();

 private:
  bool fail(const std::string& message) {
    if (error_) *error_ = message;
    return false;
  }
  // The next argument as the value of `name`, or null with the error set.
  const char* take_value(const char* name);
  // Integer value within [low, high]; `message` on failure.
  bool take_int(const char* name, int32_t low, int32_t high, const std::string& message, int32_t& out);
  bool handle(const std::string& arg);

  int argc_;
  const char* const* argv_;
  LaunchConfig& config_;
  std::string* error_;
  int index_ = 1;
};

const char* CommandLine::take_value(const char* name) {
  if (!is_value_flag(name)) {
    fail(std::string("internal: value flag ") + name + " is missing from kCliValueFlags");
    return nullptr;
  }
  if (index_ + 1 < argc_) return argv_[++index_];
  fail(std::string("missing value for ") + name);
  return nullptr;
}

bool CommandLine::take_int(const char* name, int32_t low, int32_t high, const std::string& message, int32_t& out) {
  const char* value = take_value(name);
  if (!value) return false;
  int32_t parsed = 0;
  if (!parse_int(value, parsed) || parsed < low || parsed > high) return fail(message);
  out = parsed;
  return true;
}

bool CommandLine::parse() {
  for (index_ = 1; index_ < argc_; ++index_) {
    if (!handle(argv_[index_] ? argv_[index_] : "")) return false;
  }
  return true;
}

bool CommandLine::handle(const std::string& a) {
  LaunchConfig& c = config_;
  const char* v = nullptr;
  auto text = [&](std::string& field) {
    if (!(v = take_value(a.c_str()))) return false;
    field = v;
    return true;
  };
  auto flag01 = [&](int32_t high, bool& field) {
    int32_t n = 0;
    std::string message = "invalid " + a + " value (expected 0.." + std::to_string(high) + ")";
    if (!take_int(a.c_str(), 0, high, message, n)) return false;
    field = n != 0;
    return true;
  };
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;

  if (a == "--config") return take_value("--config") != nullptr;
  if (a == "--bios") return text(c.bios_path);
  if (a == "--rom") return text(c.rom_path);
  if (a == "--bios-sha1") {
    if (!(v = take_value("--bios-sha1"))) return false;
    c.bios_sha1 = lower_sha1(v);
    return true;
  }
  if (a == "--rom-sha1") {
    if (!(v = take_value("--rom-sha1"))) return false;
    c.rom_sha1 = lower_sha1(v);
    return true;
  }
  if (a == "--rom-crc32") {
    if (!(v = take_value("--rom-crc32"))) return false;
    c.rom_crc32 = parse_crc32(v);
    return true;
  }
  if (a == "--steps") {
    if (!take_int("--steps", kMin, kMax, "invalid --steps value", c.steps)) return false;
    c.has_steps = true;
    return true;
  }
  if (a == "--frames") {
    if (!take_int("--frames", kMin, kMax, "invalid --frames value", c.frames)) return false;
    c.has_frames = true;
    return true;
  }
  if (a == "--scale") return take_int("--scale", kMin, kMax, "invalid --scale value", c.scale);
  if (a == "--tcp") {
    if (!take_int("--tcp", 0, 65535, "invalid --tcp value", c.tcp_port)) return false;
    c.debug_server = true;
    c.quiet = true;
    return true;
  }
  if (a == "--dump-bmp") return text(c.dump_bmp);
  if (a == "--dump-png") return text(c.dump_png);
  if (a == "--dump-state") return text(c.dump_state);
  if (a == "--load-state") return text(c.load_state);
  if (a == "--view-width")
    return take_int("--view-width", 240, kMax, "invalid --view-width value (expected >= 240)", c.view_width);
  if (a == "--tcp-observe")
    return take_int("--tcp-observe", 1, 65535, "invalid --tcp-observe port", c.tcp_observe_port);
  if (a == "--widescreen") {
    int32_t n = 0;
    if (!take_int("--widescreen", 0, kMaxWidescreen, "invalid --widescreen value (expected >= 0)", n)) return false;
    c.view_width = 240 + 2 * n;
    return true;
  }
  if (a == "--save" || a == "--save-path") return text(c.save_path);
  if (a == "--replay-diagnostic") return text(c.replay_diagnostic);
  if (a == "--state-dir") return text(c.state_dir);
  if (a == "--screen") return text(c.screen);
  if (a == "--audio-rate")
    return take_int("--audio-rate", 8000, 96000, "invalid --audio-rate value (expected 8000..96000 Hz)", c.audio_rate);
  if (a == "--volume") return take_int("--volume", 0, 100, "invalid --volume value (expected 0..100)", c.volume);
  if (a == "--integer-scale") return flag01(1, c.integer_scale);
  if (a == "--scanlines") return flag01(1, c.scanlines);
  if (a == "--scanline-strength") {
    std::string message = "invalid " + a + " value (expected 0..100)";
    return take_int("--scanline-strength", 0, 100, message, c.scanline_strength);
  }
  if (a == "--linear-filter") {
    int32_t n = 0;
    if (!take_int("--linear-filter", kMin, kMax, "invalid --linear-filter value (expected 0 or 1)", n)) return false;
    c.linear_filter = n != 0;
    return true;
  }
  if (a == "--sharp-filter" || a == "--affine-filter") {
    int32_t n = 0;
    if (!take_int(a.c_str(), 0, 1, "invalid " + a + " value (expected 0 or 1)", n)) return false;
    (a == "--sharp-filter" ? c.sharp_filter : c.affine_filter) = n != 0;
    return true;
  }
  if (a == "--internal-resolution") {
    if (!take_int("--internal-resolution", 1, 128, "--internal-resolution must be from 1 through 128",
                  c.internal_resolution))
      return false;
    c.internal_resolution_explicit = true;
    return true;
  }
  if (a == "--gyro-sensitivity") {
    if (!(v = take_value("--gyro-sensitivity"))) return false;
    errno = 0;
    char* end = nullptr;
    float f = std::strtof(v, &end);
    if (end == v || *end != '\0' || !std::isfinite(f) || f < 0.25f || f > 4.0f)
      return fail("invalid --gyro-sensitivity value (expected 0.25..4.00)");
    c.gyro_sensitivity = f;
    return true;
  }
  if (a == "--resize-view" || a == "--no-resize-view") {
    c.resize_view = a == "--resize-view";
    c.resize_view_explicit = true;
    return true;
  }
  if (a == "--touch-emulation") return c.touch_emulation = true;
  if (a == "--view-density") return c.view_density = true;
  if (a == "--fullscreen") {
    c.fullscreen = 1;
    return true;
  }
  if (a.rfind("--fullscreen=", 0) == 0) {
    int32_t n = 0;
    if (!parse_int(a.substr(13), n)) return fail("invalid --fullscreen value (expected 0..2)");
    c.fullscreen = n < 0 ? 0 : (n > 2 ? 2 : n);
    return true;
  }
  if (a == "--quiet") return c.quiet = true;
  if (a == "--bios-hle" || a == "--no-bios-hle") {
    c.bios_hle = a == "--bios-hle";
    return true;
  }
  if (a == "--bios-hle-keep-intro") return c.bios_hle_keep_intro = true;
  if (a == "--bios-skip-intro" || a == "--no-bios-skip-intro") {
    c.bios_skip_intro = a == "--bios-skip-intro" ? 1 : 0;
    return true;
  }
  if (a == "--uncapped") return c.uncapped = true;
  if (a == "--window") {
    c.window = c.window_explicit = c.quiet = true;
    return true;
  }
  if (a == "--no-window") {
    c.window = false;
    c.window_explicit = true;
    return true;
  }
  if (a == "--help" || a == "-h") return true;
  if (!a.empty() && a[0] != '-') return true;  // the configuration file, taken by the pre-scan
  return fail("unknown argument " + a);
}

}  // namespace

void apply_descriptor_defaults(const RunOptions& options, LaunchConfig& config) {
  if (options.title && *options.title) config.title = options.title;
}

void apply_default_save_path(const RunOptions& options, LaunchConfig& config) {
  if (config.save_path.empty() && options.default_save_path && *options.default_save_path)
    config.save_path = options.default_save_path;
}

void find_config_argument(int argc, const char* const* argv, LaunchConfig& config) {
  int i = 1;
  while (i < argc) {
    std::string_view a = argv[i] ? argv[i] : "";
    bool has_next = i + 1 < argc;
    if (a == "--config" && has_next) {
      config.config_path = argv[i + 1];
      config.config_named = true;
      i += 2;
    } else if (is_value_flag(a) && has_next) {
      i += 2;
    } else if (!a.empty() && a[0] != '-') {
      config.config_path = std::string(a);
      config.config_named = true;
      i += 1;
    } else {
      i += 1;
    }
  }
  // The game's file is found beside the program from any current folder.
  if (!config.config_named && argc > 0 && argv[0]) config.config_path = find_game_config(config.config_path, argv[0]);
}

bool parse_command_line(int argc, const char* const* argv, LaunchConfig& config, std::string* error) {
  if (argc <= 1) return true;
  return CommandLine(argc, argv, config, error).parse();
}

std::string bound_out_of_range(const LaunchConfig& c) {
  const auto check = [](const char* name, bool given, int32_t value, const char* unit) -> std::string {
    if (!given || (value >= 0 && value <= kMaxRunBound)) return {};
    return std::string(name) + " " + std::to_string(value) + " is out of range: a bounded run takes 0 to " +
           std::to_string(kMaxRunBound) + " " + unit;
  };
  std::string why = check("--frames", c.has_frames, c.frames, "frames");
  return why.empty() ? check("--steps", c.has_steps, c.steps, "steps") : why;
}

std::string output_over_input(const LaunchConfig& c) {
  struct Named {
    const char* what;
    const std::string& path;
  };
  const Named outputs[] = {{"save file", c.save_path},
                           {"--dump-png picture", c.dump_png},
                           {"--dump-bmp picture", c.dump_bmp},
                           {"--dump-state snapshot", c.dump_state},
                           {"VELMORANT_INPUT_RECORD input trace", c.input_record},
                           {"VELMORANT_WRAM_TRACE memory trace", c.memory_trace},
                           {"VELMORANT_MMIO_DUMP I/O dump", c.mmio_dump},
                           {"VELMORANT_IWRAM_DUMP memory dump", c.iwram_dump},
                           {"VELMORANT_FRAME_PHASE frame-phase table", c.frame_phase},
                           {"coverage summary", c.coverage_report},
                           {"miss proposal", c.miss_proposal},
                           {"VELMORANT_WS_PROBE_DUMP probe report", c.probe_report},
                           {"VELMORANT_WS_SC_DUMP sidecar report", c.sidecar_report},
                           {"VELMORANT_PRESENT_CADENCE_DUMP cadence dump", c.cadence_dump}},
              inputs[] = {{"cartridge image", c.rom_path},
                          {"BIOS image", c.bios_path},
                          {"config file", c.config_path},
                          {"--load-state snapshot", c.load_state},
                          {"--replay-diagnostic recording", c.replay_diagnostic},
                          {"VELMORANT_INPUT_REPLAY input trace", c.input_replay}};
  // One file by device and inode, or by where a path would put a new one:
  // the same text is neither needed nor enough.
  auto clash = [](const Named& out, const Named& other, const char* role) {
    return std::string("refusing to write the ") + out.what + " " + out.path + " over the " + role + other.what + " " +
           other.path + ": they are the same file";
  };
  for (size_t i = 0; i < std::size(outputs); ++i) {
    const Named& out = outputs[i];
    if (out.path.empty()) continue;
    for (const Named& in : inputs)
      if (platform::same_file_or_path(out.path, in.path)) return clash(out, in, "");
    for (size_t j = i + 1; j < std::size(outputs); ++j)
      if (platform::same_file_or_path(out.path, outputs[j].path)) return clash(out, outputs[j], "other output, the ");
  }
  return {};
}

void read_trace_switches(LaunchConfig& c) {
  const platform::Switches& s = platform::switches();
  auto value = [](const platform::SwitchText& v) { return v ? *v : std::string(); };
  c.input_record = value(s.input_record);
  c.input_replay = value(s.input_replay);
  c.mmio_dump = value(s.mmio_dump);
  c.iwram_dump = value(s.iwram_dump);
  const auto& trace = platform::switches().wram_trace;
  c.memory_trace = !trace ? std::string() : trace->empty() ? std::string(kDefaultMemoryTracePath) : *trace;
  c.frame_phase = value(s.frame_phase);
  c.probe_report = value(s.ws_probe_dump);
  c.sidecar_report = value(s.ws_sc_dump);
  c.cadence_dump = value(s.present_cadence_dump);
}

std::string coverage_tag(const std::string& game_code) {
  std::string tag;
  for (char ch : game_code)
    if (std::isalnum(static_cast<unsigned char>(ch))) tag += ch;
  return tag.empty() ? "unknown" : tag;
}

void name_report_outputs(LaunchConfig& c, const std::string& game_code, const std::string& data_folder) {
  const platform::Switches& s = platform::switches();
  const std::string tag = coverage_tag(game_code);
  // The default names live in the current folder; where that cannot be
  // written (a read-only install started from its own folder), beside the
  // player's other data, so the reports are not lost to a refused write.
  const bool here = data_folder.empty() || ::access(".", W_OK) == 0;
  const std::string folder = here ? std::string() : data_folder + "/";
  // Set but empty: that report is not written.
  c.miss_proposal = s.miss_frag ? *s.miss_frag : folder + "tovrek_master_misses_" + tag + ".toml.frag";
  c.coverage_report = s.coverage_json ? *s.coverage_json : folder + "tovrek_coverage_" + tag + ".json";
}

std::string foreign_output(const LaunchConfig& c) {
  struct Report {
    const char* what;
    const std::string& path;
    std::string_view starts;  // how every version of it begins
  };
  const Report reports[] = {{"frame-phase table", c.frame_phase, "frame,guest_us,"},
                            {"coverage summary", c.coverage_report, "{\"ok\":true,\"program\":"},
                            {"miss proposal", c.miss_proposal, "# tovrek_master_misses.toml.frag"}};
  for (const Report& r : reports) {
    if (r.path.empty() || !platform::file_exists(r.path)) continue;
    std::vector<uint8_t> head;
    std::string error;
    if (!platform::read_file_head(r.path, r.starts.size(), head, error))
      return "refusing to write the " + std::string(r.what) + " " + r.path + ": " + error;
    if (head.empty()) continue;
    if (std::string_view(reinterpret_cast<const char*>(head.data()), head.size()) != r.starts)
      return "refusing to write the " + std::string(r.what) + " over " + r.path + ": the file there is not a " +
             r.what + " this program wrote";
  }
  return {};
}

uint32_t parse_crc32(const std::string& text) {
  if (text.empty()) return 0;
  size_t skip = (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? 2 : 0;
  const char* begin = text.c_str() + skip;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(begin, &end, 16);
  if (end == begin || *end != '\0' || errno == ERANGE || value >= (1ull << 32)) return 0;
  // strtoull accepts a sign; a negated value wraps past 2^32 and was refused above
  // unless it was -0.
  return uint32_t(value);
}

std::string lower_sha1(const std::string& text) {
  std::string out = text;
  for (char& ch : out) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

std::string trim_whitespace(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

}  // namespace velmorant
