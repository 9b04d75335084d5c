// Replay segments ("<stem>-NNNNNN.replay" and its ".state" checkpoints)
// from any bytes, replayed against a toy machine until they end, fail or run
// out of frames. The input is the segment text; its checkpoint file is the
// one of a short recording made at start.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/replay_diagnostics.h"
#include "fuzz/fuzz_support.h"
#include "platform/switches.h"

namespace {

using velmorant::DiagnosticFrameInput;
using velmorant::DiagnosticRegion;
using velmorant::ReplayCallbacks;
using velmorant::ReplayCaptureSettings;
using velmorant::ReplayDiagnostics;

struct ToyMachine {
  std::array<uint8_t, 64> ram{};
  uint64_t frame = 0, epoch = 0;
  uint16_t keys = 0x3FF;

  void run_frame() {
    ram[frame % ram.size()] ^= uint8_t(keys);
    ++frame;
  }
  ReplayCallbacks callbacks() {
    ReplayCallbacks c;
    c.frame_number = [this] { return frame; };
    c.load_epoch = [this] { return epoch; };
    c.serialize_machine = [this](std::vector<uint8_t>& b, std::string&) {
      b.assign(ram.begin(), ram.end());
      for (int i = 0; i < 8; ++i) b.push_back(uint8_t(frame >> (8 * i)));
      return true;
    };
    c.load_machine = [this](const std::vector<uint8_t>& b, std::string& e) {
      if (b.size() != ram.size() + 8) {
        e = "wrong size";
        return false;
      }
      std::copy(b.begin(), b.begin() + ram.size(), ram.begin());
      frame = 0;
      for (int i = 7; i >= 0; --i) frame = frame << 8 | b[ram.size() + i];
      ++epoch;
      return true;
    };
    c.save_timing = [] { return std::string("1 2 3 4 -5"); };
    c.restore_timing = [](const std::string& t) { return t == "1 2 3 4 -5"; };
    c.list_regions = [this](std::vector<DiagnosticRegion>& r) { r = {{"RAM", ram.data(), ram.size(), false}}; };
    c.read_save_memory = [](std::vector<uint8_t>& b) { b.assign(16, 0); };
    c.save_generation = [] { return uint64_t(0); };
    c.capture_input = [this](DiagnosticFrameInput& in) { in.keys = keys; };
    c.apply_input = [this](const DiagnosticFrameInput& in) { keys = in.keys; };
    return c;
  }
};

ReplayCaptureSettings settings_in(const std::string& dir) {
  ReplayCaptureSettings s;
  s.directory = dir;
  s.session_name = "toy";
  s.rom_sha1 = std::string(40, 'a');
  s.build_id = velmorant::replay_build_id();
  s.exe_fingerprint = "0123456789abcdef";
  s.title = "Toy";
  return s;
}

// Records a short session; returns the first segment's path.
std::string record(const std::string& dir) {
  ToyMachine m;
  ReplayDiagnostics r;
  if (!r.start_capture(settings_in(dir), m.callbacks())) std::abort();
  for (int i = 0; i < 120; ++i) {
    r.fingerprint_frame();
    m.keys = uint16_t(0x3FF & ~(i / 10));
    r.record_input('h');
    m.run_frame();
  }
  r.fingerprint_frame();
  r.stop_capture();
  return velmorant::replay_segment_path(r.stem(), 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string recorded = [] {
    const std::string dir = fuzz::scratch_folder() + "/recording";
    std::filesystem::create_directories(dir);
    const std::string path = record(dir);
    // VELMORANT_FUZZ_WRITE_SEED=<file> keeps the recorded segment as a seed.
    if (const platform::SwitchText& seed = platform::switches().fuzz_write_seed)
      std::filesystem::copy_file(path, *seed, std::filesystem::copy_options::overwrite_existing);
    return path;
  }();
  const std::string folder = fuzz::scratch_folder() + "/replay";
  std::filesystem::create_directories(folder);
  const std::string segment = folder + "/toy-000001.replay";
  fuzz::scratch_file("replay/toy-000001.replay", data, size);
  std::filesystem::copy_file(recorded + ".state", segment + ".state",
                             std::filesystem::copy_options::overwrite_existing);
  ToyMachine m;
  ReplayDiagnostics r;
  ReplayCaptureSettings settings = settings_in(folder);
  settings.diagnostics_folder = folder + "/diagnostics";
  if (r.start_replay_diagnostic(segment, settings, m.callbacks())) {
    for (int i = 0; i < 400 && !r.replay_over(); ++i) {
      r.fingerprint_frame();
      r.record_input('h');
      if (r.replay_over()) break;
      m.run_frame();
    }
  }
  return 0;
}
