// The launch configuration: how one run of the game is launched, built from
// built-in defaults, the game descriptor, "game.toml" and the command line,
// later sources winning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/env.h"

namespace velmorant {

struct RunOptions;

// SHA-1 of the retail handheld BIOS, the default expected BIOS digest.
inline constexpr const char* kRetailBiosSha1 = "300c20df6731a33952ded8c436f7f186d25d3492";

struct LaunchConfig {
  std::string config_path = "game.toml";
  bool config_named = false;  // on the command line; else looked for as find_game_config does
  std::string title;
  std::string bios_path;
  std::string bios_sha1 = kRetailBiosSha1;
  uint32_t bios_crc32 = 0;
  std::string rom_path;
  std::string rom_sha1;
  uint32_t rom_crc32 = 0;
  std::string save_path;
  std::string state_dir;
  uint32_t save_type = 0;
  bool has_save_type = false;
  uint64_t save_size = 0;
  int32_t steps = 16;
  int32_t frames = -1;
  int32_t scale = 3;
  int32_t tcp_port = 0;
  bool debug_server = false;  // "--tcp" given: port 0 lets the system pick one
  bool has_steps = false;
  bool has_frames = false;
  bool window_explicit = false;
  bool quiet = false;
  bool window = false;
  bool uncapped = false;
  std::string dump_bmp;
  std::string dump_png;
  std::string load_state;
  std::string replay_diagnostic;
  std::string dump_state;
  // The trace files the environment names (VELMORANT_INPUT_RECORD,
  // VELMORANT_INPUT_REPLAY, VELMORANT_WRAM_TRACE), read at start-up so that
  // every output is checked against every input before anything is written.
  std::string input_record;
  std::string input_replay;
  std::string memory_trace;
  // The exit dumps the environment names (VELMORANT_MMIO_DUMP,
  // VELMORANT_IWRAM_DUMP), checked the same way.
  std::string mmio_dump;
  std::string iwram_dump;
  // The reports the run writes as it goes and at its end: the frame-phase
  // table (VELMORANT_FRAME_PHASE), the coverage summary and the miss proposal
  // (VELMORANT_COVERAGE_JSON, VELMORANT_MISS_FRAG, else named after the
  // cartridge's code in the current folder, once it is known), the
  // widescreen probe reports and the present cadence dump. Checked as the
  // outputs above are.
  std::string frame_phase;
  std::string coverage_report;
  std::string miss_proposal;
  std::string probe_report;
  std::string sidecar_report;
  std::string cadence_dump;
  std::string screen;
  int32_t fullscreen = 0;
  int32_t volume = 100;
  int32_t audio_rate = 65536;
  bool linear_filter = false;
  bool integer_scale = false;
  bool scanlines = false;
  int32_t scanline_strength = 35;
  bool sharp_filter = false;
  int32_t internal_resolution = 1;
  bool internal_resolution_explicit = false;
  bool affine_filter = false;
  float gyro_sensitivity = 0.25f;
  bool audio_shadow = false;
  bool bios_hle = false;
  bool bios_hle_keep_intro = false;
  int32_t bios_skip_intro = -1;
  int32_t view_width = 240;
  bool resize_view = false;
  bool resize_view_explicit = false;
  bool touch_emulation = false;
  bool view_density = false;
  float view_zoom = 1.0f;
  int32_t tcp_observe_port = 0;
};

struct CliValueFlag {
  uint64_t length;
  const char* name;
};

// The options that take a value; the pre-scan steps over their values.
extern const CliValueFlag kCliValueFlags[32];

// Step 2 of the precedence: the descriptor's title (digests are run_game's).
void apply_descriptor_defaults(const RunOptions& options, LaunchConfig& config);
// Step 6: the descriptor's default save path when none was chosen.
void apply_default_save_path(const RunOptions& options, LaunchConfig& config);

// Pre-scan for the configuration path: the last bare argument or --config
// value wins; values of value options are stepped over.
void find_config_argument(int argc, const char* const* argv, LaunchConfig& config);

// Applies the command line; false at the first rejected argument, with the
// message in `error` when given.
bool parse_command_line(int argc, const char* const* argv, LaunchConfig& config, std::string* error);

// The first output path (the save, the picture and state dumps) that names
// one of the run's input files (the cartridge, the BIOS, the configuration
// file), as a one-line refusal; empty when none does. Links and other names
// of the same file count.
std::string output_over_input(const LaunchConfig& config);
// Fills the trace and dump paths above from the environment.
void read_trace_switches(LaunchConfig& config);
// The cartridge's code as it goes into report names ("unknown" when it has
// no letter or digit).
std::string coverage_tag(const std::string& game_code);
// Names the coverage summary and the miss proposal for the cartridge of
// `game_code` (the environment's paths, else the defaults: in the current
// folder, or in `data_folder` when the current folder is not writable).
void name_report_outputs(LaunchConfig& config, const std::string& game_code, const std::string& data_folder);
// The first report output that already exists as a file this program did
// not write (a cartridge, a save, a player's notes: its first bytes are not
// those of that report), as a one-line refusal; empty when none is. An
// empty file counts as the program's own.
std::string foreign_output(const LaunchConfig& config);

// The largest bound a run may be given in frames or steps (about 46 hours of
// play at the handheld's frame rate).
constexpr int32_t kMaxRunBound = 10000000;
// Why the run's "--frames" or "--steps" bound is out of range; empty when it
// is within 0..kMaxRunBound or was not given.
std::string bound_out_of_range(const LaunchConfig& config);

// Shared text parsers.
using platform::parse_int;                      // signed, base-prefixed, the whole text
uint32_t parse_crc32(const std::string& text);  // bad text gives 0
std::string lower_sha1(const std::string& text);
std::string trim_whitespace(const std::string& text);

}  // namespace velmorant
