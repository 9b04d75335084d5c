// Replay recording and verification. While capturing, every frame's input,
// a checkpoint at each segment start and state load, and a fingerprint of
// every memory region after each frame go to segment files through the
// background writer; while replaying, a recording's input is fed back and
// every frame's fingerprints are compared with the recorded ones.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/replay_types.h"
#include "diagnostics/replay_writer.h"

namespace velmorant {

struct ReplayCaptureSettings {
  std::string directory;
  std::string session_name;
  std::string rom_sha1;
  std::string build_id;
  std::string exe_fingerprint;
  std::string title;
  std::vector<std::pair<std::string, std::string>> copy_files;   // (source path, suffix)
  std::vector<std::pair<std::string, std::string>> write_files;  // (text, suffix)
  uint64_t checkpoint_budget = 268435456;
  // Where "replay-divergence.state" goes; the working folder when empty.
  std::string diagnostics_folder;
};

// The budget VELMORANT_DIAGNOSTICS_HISTORY_MIB asks for (8 to 4096 MiB), else
// the default.
uint64_t replay_checkpoint_budget_from_env();

struct ReplayReader {
  std::string stem;
  uint32_t segment = 0;
  FILE* segment_file = nullptr;
  FILE* state_file = nullptr;
  bool first_segment = true;
  bool resync_needed = true;
  bool checkpoint_loaded = false;
  char checkpoint_kind = 'C';
  std::vector<uint8_t> checkpoint_bytes;
  uint64_t last_checkpoint_frame = 0;
  std::string timing_text;
  std::string native_text;
  bool native_full = false;
  bool native_delta = false;
  bool native_warned = false;  // the coverage warning is given once a replay
  uint32_t last_checkpoint_segment = 0;

  ~ReplayReader() { close_files(); }
  // The next non-empty line without its line end; false at the end.
  bool read_line(std::string& line);
  void close_files();
};

class ReplayDiagnostics {
 public:
  ReplayDiagnostics();
  ~ReplayDiagnostics();
  ReplayDiagnostics(const ReplayDiagnostics&) = delete;
  ReplayDiagnostics& operator=(const ReplayDiagnostics&) = delete;

  bool start_capture(const ReplayCaptureSettings& settings, ReplayCallbacks callbacks);
  bool start_replay_diagnostic(const std::string& path, const ReplayCaptureSettings& settings,
                               ReplayCallbacks callbacks);
  // At every frame boundary, before the frame runs; `site` is 'h' (present
  // hook) or 'l' (run loop).
  void record_input(char site);
  // At every frame boundary, after the frame ran, before record_input.
  void fingerprint_frame();
  bool frame_marked() const;
  void stop_capture();

  bool capturing = false;
  bool replaying = false;
  bool replay_ended = false;
  bool replay_failed = false;
  bool replay_gap = false;  // a segment is missing before the recording's end
  uint64_t gaps = 0;
  uint32_t current_segment = 0;
  uint32_t oldest_segment = 1;
  uint64_t matched_frames = 0;
  const std::string& stem() const { return stem_; }
  // A replay that matched to its end, failed or met a gap: the run stops.
  bool replay_over() const { return replay_ended || replay_failed || replay_gap; }

 private:
  bool writer_append_refused();
  void handle_writer_refusal();
  void capture_stopped(const std::string& reason);
  void end_capture_after_message();
  bool write_checkpoint(char kind);
  bool open_capture_segment();
  bool evict_oldest_segment();
  void dump_frame_state();
  bool append(const std::string& text);
  uint64_t frame() const { return callbacks_.frame_number(); }

  // Replay side.
  void replay_input(char site);
  void verify_fingerprints();
  void fail_replay(const std::string& reason);
  void end_replay(const std::string& how);
  bool open_replay_segment(uint32_t n);
  bool load_checkpoint_record(const std::string& line);
  std::string divergence_path() const;

  ReplayCaptureSettings settings_;
  ReplayCallbacks callbacks_;
  std::unique_ptr<debug::ReplayWriter> writer_;
  std::unique_ptr<ReplayReader> reader_;
  bool segment_open_ = false;
  bool input_recorded_ = false;
  bool fell_behind_ = false;
  bool gap_pending_ = false;
  bool fresh_checkpoint_ = true;
  bool mark_valid_ = false;
  bool skip_once_ = false;
  bool any_segment_opened_ = false;
  uint64_t marked_frame_ = 0;
  std::string stem_;
  std::string directory_;
  uint32_t frames_in_segment_ = 0;
  uint64_t last_epoch_ = 0;
  uint64_t last_save_generation_ = 0;
  uint64_t segment_checkpoint_bytes_ = 0;
  uint64_t kept_checkpoint_bytes_ = 0;
  std::vector<uint64_t> segment_bytes_ = std::vector<uint64_t>(360, 0);
  std::vector<uint8_t> checkpoint_buffer_;
  std::vector<uint8_t> save_buffer_;
  std::vector<DiagnosticRegion> region_list_;
  // Each fingerprinted region's bytes as the writer last hashed them.
  std::vector<std::vector<uint8_t>> region_copies_;
  std::array<bool, debug::ReplayWriter::kMaxRegions> region_known_{};
  std::array<uint32_t, debug::ReplayWriter::kMaxRegions> region_changes_{};
  // Each region's changed pieces this frame.
  std::array<std::array<debug::RegionPiece, debug::ReplayWriter::kMaxPieces>, debug::ReplayWriter::kMaxRegions>
      region_pieces_{};
  uint64_t bookkeeping_notes_ = 0;
};

// The fixed identifier of this build.
std::string replay_build_id();
// The running program's identity as 16 hexadecimal digits: its linked
// build ID, else the stream hash of its file, or "unknown"; computed once.
std::string executable_fingerprint();
bool diagnostics_dir_writable(const std::string& directory);
std::string replay_segment_path(const std::string& stem, uint32_t segment);
// One frame of input as its I line (without the line end) and back.
std::string replay_input_line(uint64_t frame, const DiagnosticFrameInput& input, char site);
bool parse_replay_input_line(const std::string& line, uint64_t& frame, DiagnosticFrameInput& input, char& site);

}  // namespace velmorant
