// Replay diagnostics through the whole program: a windowed run of the
// key-driven test cartridge, its keys from a trace, is recorded; headless
// replays of the recording from its first and from a later segment match
// every frame, and a damaged recording fails with its reason and exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/run/child_process.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;
using runtest::ChildResult;

std::string cartridge() { return testsupport::test_programs_dir() + "/runctl_keys.gba"; }

std::vector<std::string> base_args() {
  const std::string image = cartridge();
  return {"--rom", image, "--rom-sha1", runtest::file_sha1(image), "--bios-hle"};
}

// The trace: a walk that changes direction every 100 frames.
std::string write_key_trace(const std::string& dir) {
  std::ofstream out(dir + "/keys.trace");
  out << "# velmorant-keyinput-v1\n# frame,keyinput_active_low\n";
  const unsigned directions[4] = {0x3EF, 0x37F, 0x3DF, 0x3BF};
  for (int f = 0; f < 2000; f += 100) out << f << ",0x" << std::hex << directions[(f / 100) % 4] << std::dec << "\n";
  return dir + "/keys.trace";
}

ChildResult replay(const std::string& dir, const std::string& segment, std::map<std::string, std::string> env = {}) {
  std::vector<std::string> args = base_args();
  args.insert(args.end(), {"--replay-diagnostic", segment, "--frames", "2100", "--uncapped"});
  env["VELMORANT_DIAGNOSTICS_DIR"] = dir + "/diag";
  return runtest::run_program(runtest::game_program(), args, dir, env);
}

// The first segment a recording wrote into `folder`, or "" when none.
std::string first_segment(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string p = e.path().string();
    if (p.size() > 14 && p.compare(p.size() - 14, 14, "-000001.replay") == 0) return p;
  }
  return {};
}

TEST(ReplayProgram, ARecordedWindowedRunReplaysBitIdentically) {
  const fs::path root = fs::path(testsupport::test_output_dir()) / "replay_program";
  testsupport::remove_tree(root);
  fs::create_directories(root);
  const std::string dir = root.string();
  std::vector<std::string> args = base_args();
  args.insert(args.end(), {"--window", "--frames", "2000", "--uncapped"});
  args.insert(args.begin(), VELMORANT_GAME_PROGRAM);
  const ChildResult recorded = runtest::run_program(VELMORANT_WITH_DISPLAY, args, dir,
                                                    {{"VELMORANT_DIAGNOSTICS", "1"},
                                                     {"VELMORANT_DIAGNOSTICS_DIR", dir + "/rec"},
                                                     {"VELMORANT_INPUT_REPLAY", write_key_trace(dir)},
                                                     {"SDL_AUDIODRIVER", "dummy"}});
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  ASSERT_NE(recorded.err.find("[velmorant:diagnostics] recording "), std::string::npos) << recorded.err;
  ASSERT_NE(recorded.err.find("[velmorant:diagnostics] replay saved: "), std::string::npos) << recorded.err;

  const std::string first = first_segment(dir + "/rec");
  ASSERT_FALSE(first.empty());
  const std::string stem = first.substr(0, first.size() - 14);
  EXPECT_TRUE(fs::exists(first + ".state"));
  EXPECT_TRUE(fs::exists(first + ".args.txt"));
  EXPECT_NE(testsupport::read_text(stem + "-000004.replay").find("\nE "), std::string::npos);

  ChildResult r = replay(dir, first);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("replay MATCHED: all "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the session ended normally"), std::string::npos) << r.err;

  r = replay(dir, stem + "-000003.replay");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("synchronized to checkpoint (segment 3"), std::string::npos) << r.err;

  // A byte of work RAM changed behind the game's back (a cheat) is found in
  // the first frame after it, in the region that holds it.
  r = replay(dir, first, {{"VELMORANT_CHEATS", "2000100:8:5a"}});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("FIRST DIVERGENCE after recorded frame "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": EWRAM=DIFFERS IWRAM=match"), std::string::npos) << r.err;

  // A flipped checkpoint byte: the checkpoint is refused, the run fails.
  std::string state = testsupport::read_text(first + ".state");
  state[state.size() / 2] ^= 0x40;
  std::ofstream(first + ".state", std::ios::binary) << state;
  r = replay(dir, first);
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("missing or damaged machine checkpoint in segment 1"), std::string::npos) << r.err;

  // A fingerprint line cut short: the frame no longer matches its record.
  std::string seg = testsupport::read_text(stem + "-000003.replay");
  const size_t h = seg.find("\nH ", seg.find("\nH ") + 1);
  seg.erase(h + 30, seg.find('\n', h + 1) - (h + 30));
  std::ofstream(stem + "-000003.replay", std::ios::binary) << seg;
  r = replay(dir, stem + "-000003.replay");
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("fingerprint layout differs from this build ("), std::string::npos) << r.err;
}

// The timing cartridge's checkpoints are taken with the machine part way
// through (its work runs across frame ends under timer interrupts, sound DMA
// and the prefetch buffer): a replay from the first or a later checkpoint
// still reproduces every frame.
TEST(ReplayProgram, CheckpointsTakenMidWorkReplayBitIdentically) {
  const fs::path root = fs::path(testsupport::test_output_dir()) / "replay_program_timing";
  testsupport::remove_tree(root);
  fs::create_directories(root);
  const std::string dir = root.string();
  const std::string image = testsupport::test_programs_dir() + "/run_state_timing.gba";
  const std::vector<std::string> game{"--rom", image, "--rom-sha1", runtest::file_sha1(image), "--bios-hle"};
  std::vector<std::string> args = game;
  args.insert(args.end(), {"--window", "--frames", "1300", "--uncapped"});
  args.insert(args.begin(), VELMORANT_GAME_PROGRAM);
  const ChildResult recorded = runtest::run_program(
      VELMORANT_WITH_DISPLAY, args, dir,
      {{"VELMORANT_DIAGNOSTICS", "1"}, {"VELMORANT_DIAGNOSTICS_DIR", dir + "/rec"}, {"SDL_AUDIODRIVER", "dummy"}});
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  const std::string first = first_segment(dir + "/rec");
  ASSERT_FALSE(first.empty());
  const std::string stem = first.substr(0, first.size() - 14);
  for (const std::string segment : {first, stem + "-000003.replay"}) {
    SCOPED_TRACE(segment);
    std::vector<std::string> replay_args = game;
    replay_args.insert(replay_args.end(), {"--replay-diagnostic", segment, "--frames", "1400", "--uncapped"});
    const ChildResult r =
        runtest::run_program(runtest::game_program(), replay_args, dir, {{"VELMORANT_DIAGNOSTICS_DIR", dir + "/diag"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("replay MATCHED: all "), std::string::npos) << r.err;
  }
}

// A recording that cannot be opened ends the start with its reason, in the
// window as headless, with the same exit code; so does a segment number
// past the largest one.
TEST(ReplayProgram, ARecordingThatCannotBeOpenedStopsEveryRoadWithItsReason) {
  const fs::path root = fs::path(testsupport::test_output_dir()) / "replay_program_unopened";
  testsupport::remove_tree(root);
  fs::create_directories(root);
  const std::string dir = root.string();
  const struct {
    std::string segment, reason;
  } cases[] = {
      {dir + "/gone-000001.replay", "cannot open " + dir + "/gone-000001.replay: no such file"},
      {dir + "/far-99999999999999999999.replay", "replay segment number 99999999999999999999 is out of range"},
  };
  for (const auto& c : cases) {
    for (const bool windowed : {false, true}) {
      std::vector<std::string> args = base_args();
      args.insert(args.end(), {windowed ? "--window" : "--no-window", "--replay-diagnostic", c.segment});
      std::string program = runtest::game_program();
      if (windowed) {
        args.insert(args.begin(), program);
        program = VELMORANT_WITH_DISPLAY;
      }
      const ChildResult r = runtest::run_program(
          program, args, dir, {{"SDL_AUDIODRIVER", "dummy"}, {"VELMORANT_DIAGNOSTICS_DIR", dir + "/diag"}});
      EXPECT_EQ(r.exit_code, 2) << (windowed ? "windowed " : "headless ") << r.err;
      EXPECT_NE(r.err.find("[velmorant:diagnostics] replay FAILED at frame 0: " + c.reason), std::string::npos)
          << (windowed ? "windowed " : "headless ") << r.err;
      // Not a frame is played.
      if (windowed) {
        EXPECT_NE(r.err.find("session_health (exit) frames=0 "), std::string::npos) << r.err;
      }
    }
  }
}

TEST(HangWatchdog, ASpinningGuestWritesOneDumpWithItsThreeFiles) {
  const fs::path root = fs::path(testsupport::test_output_dir()) / "hang_program";
  testsupport::remove_tree(root);
  fs::create_directories(root);
  const std::string dir = root.string();
  const std::string image = testsupport::test_programs_dir() + "/run_cpu.gba";  // never halts
  // With every instruction traced and polled, 3,000 frames take several
  // seconds on any machine: well past the one-second bound.
  const ChildResult r = runtest::run_program(
      VELMORANT_GAME_PROGRAM,
      {"--rom", image, "--rom-sha1", runtest::file_sha1(image), "--bios-hle", "--frames", "3000"}, dir,
      {{"VELMORANT_HANG_WATCHDOG", "1"},
       {"VELMORANT_HANG_SECONDS", "1"},
       {"VELMORANT_INSN_TRACE", "1"},
       {"VELMORANT_RUNTIME_TRACE", "1"},
       {"VELMORANT_DIAGNOSTICS_DIR", dir + "/diag"},
       {"VELMORANT_DIAGNOSTICS", "0"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(runtest::count_of(r.err, "\n[hang-watchdog] guest has not HALTed"), 1u) << r.err;
  EXPECT_TRUE(fs::exists(dir + "/diag/hang_dump.log"));
  EXPECT_TRUE(fs::exists(dir + "/diag/hang_fp_tail.csv"));
  EXPECT_TRUE(fs::exists(dir + "/diag/hang_trace.csv"));
  EXPECT_FALSE(fs::exists(dir + "/hang_dump.log"));
  EXPECT_EQ(testsupport::read_text(dir + "/diag/hang_fp_tail.csv").rfind("idx,cycles,pc,cpsr,", 0), 0u);
}

}  // namespace
