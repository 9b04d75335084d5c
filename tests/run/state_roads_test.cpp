// Savestates through the whole headless program: a run continued from a
// dumped state ends where a straight run ends (also from states saved with
// the machine's timing part way through, on every runner), and a refused
// state file stops the run with its reason.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

#include "machine/bus_state.h"
#include "machine/io.h"
#include "persistence/snapshot.h"
#include "platform/snapshot_cursor.h"
#include "tests/run/child_process.h"
#include "tests/run/engine_runners.h"
#include "tests/support/machine_state.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;
using runtest::ChildResult;

std::string cartridge() { return testsupport::test_programs_dir() + "/run_game_like.gba"; }

std::string work_dir(const std::string& name) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "state_roads" / name;
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  return dir.string();
}

ChildResult run(const std::string& dir, const std::string& rom, std::vector<std::string> extra) {
  std::vector<std::string> args{"--rom", rom, "--rom-sha1", runtest::file_sha1(rom), "--bios-hle"};
  args.insert(args.end(), extra.begin(), extra.end());
  // The cartridge clock's base time would differ between two starts.
  return runtest::run_program(runtest::game_program(), args, dir, {{"TOVREK_RTC_EPOCH", "1700000000"}});
}

TEST(StateRoads, ContinuedRunEndsWhereAStraightRunEnds) {
  const std::string dir = work_dir("continuation");
  const ChildResult straight =
      run(dir, cartridge(), {"--frames", "600", "--dump-png", "straight.png", "--dump-state", "straight.state"});
  ASSERT_EQ(straight.exit_code, 0) << straight.err;
  const ChildResult first = run(dir, cartridge(), {"--frames", "300", "--dump-state", "mid.state"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const ChildResult second = run(dir, cartridge(),
                                 {"--load-state", "mid.state", "--frames", "300", "--dump-png", "continued.png",
                                  "--dump-state", "continued.state"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_NE(second.out.find("savestate_loaded path=\"mid.state\" pc=0x"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find(" frame=300\n"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("start_frame=300 end_frame=600"), std::string::npos) << second.out;

  testsupport::Rgb888Picture a, b;
  ASSERT_TRUE(testsupport::load_png(dir + "/straight.png", a));
  ASSERT_TRUE(testsupport::load_png(dir + "/continued.png", b));
  EXPECT_EQ(a.pixels, b.pixels);
  std::vector<uint8_t> sa, sb;
  ASSERT_TRUE(testsupport::read_binary(dir + "/straight.state", sa));
  ASSERT_TRUE(testsupport::read_binary(dir + "/continued.state", sb));
  EXPECT_TRUE(testsupport::comparable_machine_state(sa) == testsupport::comparable_machine_state(sb));
}

// What of the machine's timing a state holds part way through.
struct TimingInState {
  bool request_in_synchroniser = false;  // risen less than three cycles before the clock
  bool buffer_fetching = false;          // the prefetch buffer part way through a fetch
  bool serial_transfer = false;
  bool stall_owed = false;  // DMA that a step's end stopped
};

TimingInState timing_in(const std::vector<uint8_t>& state) {
  TimingInState t;
  SnapshotCursor cur(state.data() + 48, state.size() - 48);
  const uint32_t count = cur.read_u32();
  uint64_t pending = 0;
  const uint8_t* io = nullptr;
  for (uint32_t i = 0; i < count && cur.ok; ++i) {
    const uint32_t tag = cur.read_u32();
    const uint32_t length = cur.read_u32();
    SnapshotCursor body(cur.cur, length);
    if (tag == snapshot_tag("TIME")) {
      body.read_u64(), body.read_u64(), body.read_u64();
      pending = body.read_u64();
    } else if (tag == snapshot_tag("IO_0") && length == gba::kIoStateBytes) {
      io = cur.cur + gba::kIoCounterBytes;
    } else if (tag == snapshot_tag("BUS0") && length == gba::bus_state::kFullBytes) {
      SnapshotCursor b(cur.cur + length - gba::bus_state::kBufferBytes + 20, 8);
      const uint32_t left = b.read_u32();
      t.buffer_fetching = b.read_u32() != 0 && left != 0;
    }
    cur.cur += length;
  }
  if (!io) return t;
  SnapshotCursor d(io, gba::kIoTimingBytes);
  const uint64_t device_cycles = d.read_u64();
  const bool up = d.read_u8() != 0;
  const uint64_t raised = d.read_u64();
  for (int i = 0; i < 4; ++i) d.read_u32();
  t.request_in_synchroniser = up && raised + gba::GbaIo::kIrqSyncCycles > device_cycles + pending;
  t.serial_transfer = d.read_u8() != 0;
  d.read_u32();
  t.stall_owed = d.read_u32() != 0;
  return t;
}

std::string ending(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("final_pc=(0x[0-9a-f]+) .* cycles=([0-9]+)"))) return "no ending";
  return m[1].str() + " clock " + m[2].str();
}

// A game's frame under timer interrupts every few hundred cycles, sound DMA,
// link transfers and the prefetch buffer, its work running across the
// frame's end. States saved at frame ends (the CPU in the cartridge with the
// buffer fetching, a line-0 request just risen, a transfer under way) and at
// step ends (in the BIOS wait, with a DMA stall owed) are loaded and run to
// the same frame: each runner ends on the straight run's pc, clock, picture
// and machine.
TEST(StateRoads, StatesSavedAnywhereGoOnAsTheStraightRun) {
  constexpr int kFrames = 24;
  const std::string rom = testsupport::test_programs_dir() + "/run_state_timing.gba";
  struct Point {
    const char* bound;
    int value;
  };
  const Point points[] = {{"--frames", 1},  {"--frames", 2},  {"--frames", 4},   {"--frames", 5},
                          {"--frames", 13}, {"--frames", 17}, {"--steps", 1000}, {"--steps", 3019}};
  for (const runtest::Runner& runner : runtest::kRunners) {
    SCOPED_TRACE(runner.name);
    const std::string dir = work_dir(std::string("anywhere_") + runner.name);
    std::map<std::string, std::string> env = runner.env;
    env["TOVREK_RTC_EPOCH"] = "1700000000";
    env["VELMORANT_HEAL_CACHE"] = dir + "/cache";
    auto game = [&](std::vector<std::string> extra) {
      std::vector<std::string> args{"--rom", rom, "--rom-sha1", runtest::file_sha1(rom), "--bios-hle", "--uncapped"};
      args.insert(args.end(), extra.begin(), extra.end());
      return runtest::run_program(runtest::game_program(), args, dir, env);
    };
    const ChildResult straight =
        game({"--frames", std::to_string(kFrames), "--dump-png", "straight.png", "--dump-state", "straight.state"});
    ASSERT_EQ(straight.exit_code, 0) << straight.err;
    runtest::expect_native_ran(runner, straight.out, straight.err);
    testsupport::Rgb888Picture picture;
    std::vector<uint8_t> machine;
    ASSERT_TRUE(testsupport::load_png(dir + "/straight.png", picture));
    ASSERT_TRUE(testsupport::read_binary(dir + "/straight.state", machine));

    TimingInState seen;
    for (const Point& p : points) {
      const std::string name = std::string(p.bound + 2) + std::to_string(p.value);
      SCOPED_TRACE(name);
      const ChildResult saved = game({p.bound, std::to_string(p.value), "--dump-state", name + ".state"});
      ASSERT_EQ(saved.exit_code, 0) << saved.err;
      std::smatch frame;
      ASSERT_TRUE(std::regex_search(saved.out, frame, std::regex("ppu_frames=([0-9]+)"))) << saved.out;
      std::vector<uint8_t> state;
      ASSERT_TRUE(testsupport::read_binary(dir + "/" + name + ".state", state));
      const TimingInState t = timing_in(state);
      seen.request_in_synchroniser |= t.request_in_synchroniser;
      seen.buffer_fetching |= t.buffer_fetching;
      seen.serial_transfer |= t.serial_transfer;
      seen.stall_owed |= t.stall_owed;

      const ChildResult go_on =
          game({"--load-state", name + ".state", "--frames", std::to_string(kFrames - std::stoi(frame[1].str())),
                "--dump-png", name + ".png", "--dump-state", name + ".end.state"});
      ASSERT_EQ(go_on.exit_code, 0) << go_on.err;
      EXPECT_EQ(ending(go_on.out), ending(straight.out));
      testsupport::Rgb888Picture b;
      std::vector<uint8_t> end;
      ASSERT_TRUE(testsupport::load_png(dir + "/" + name + ".png", b));
      ASSERT_TRUE(testsupport::read_binary(dir + "/" + name + ".end.state", end));
      EXPECT_TRUE(b.pixels == picture.pixels);
      EXPECT_TRUE(testsupport::comparable_machine_state(end) == testsupport::comparable_machine_state(machine));
    }
    // The points still catch the machine part way through each of these.
    EXPECT_TRUE(seen.request_in_synchroniser);
    EXPECT_TRUE(seen.buffer_fetching);
    EXPECT_TRUE(seen.serial_transfer);
    EXPECT_TRUE(seen.stall_owed);
  }
}

TEST(StateRoads, RefusedStateFilesStopTheRun) {
  const std::string dir = work_dir("refused");
  ASSERT_EQ(run(dir, cartridge(), {"--frames", "10", "--dump-state", "good.state"}).exit_code, 0);
  std::vector<uint8_t> good;
  ASSERT_TRUE(testsupport::read_binary(dir + "/good.state", good));
  std::ofstream(dir + "/short.state", std::ios::binary).write(reinterpret_cast<const char*>(good.data()), 30);

  struct Case {
    std::string rom;
    std::string state;
    std::string reason;
  };
  const std::string other = testsupport::test_programs_dir() + "/run_cpu.gba";
  const Case cases[] = {
      {cartridge(), "short.state", "snapshot: truncated header"},
      {cartridge(), "missing.state", "snapshot: cannot open for read: missing.state"},
      {other, "good.state", "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)"},
  };
  for (const Case& c : cases) {
    const ChildResult r = run(dir, c.rom, {"--load-state", c.state, "--frames", "10"});
    EXPECT_EQ(r.exit_code, 1) << c.state;
    EXPECT_NE(r.err.find("--load-state \"" + c.state + "\" failed: " + c.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("bounded_run"), std::string::npos) << c.state;
  }
}

TEST(StateRoads, StateDumpThatCannotBeWrittenFailsTheRun) {
  const std::string dir = work_dir("dump_failure");
  const ChildResult r = run(dir, cartridge(), {"--frames", "5", "--dump-state", "no/such/folder/x.state"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Final diagnostic snapshot failed: snapshot: "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir + "/no/such/folder/x.state"));
}

// The program with its file size capped, as on a full disk: writes past the
// cap fail with EFBIG instead of stopping the process.
int run_with_file_size_cap(const std::string& dir, const std::vector<std::string>& args, rlim_t cap,
                           std::string& err_text) {
  const std::string err_path = dir + "/capped.err";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{cap, cap};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::freopen(err_path.c_str(), "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    ::setenv("TOVREK_RTC_EPOCH", "1700000000", 1);
    std::vector<char*> argv;
    const std::string program = runtest::game_program();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::ifstream in(err_path);
  err_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StateRoads, FullDiskFailsTheDumpAndKeepsTheOldFile) {
  const std::string dir = work_dir("full_disk");
  ASSERT_EQ(run(dir, cartridge(), {"--frames", "5", "--dump-state", "kept.state"}).exit_code, 0);
  std::vector<uint8_t> before;
  ASSERT_TRUE(testsupport::read_binary(dir + "/kept.state", before));
  const std::string rom = cartridge();
  std::string err;
  const int code = run_with_file_size_cap(dir,
                                          {"--rom", rom, "--rom-sha1", runtest::file_sha1(rom), "--bios-hle",
                                           "--frames", "20", "--dump-state", "kept.state"},
                                          100000, err);
  EXPECT_EQ(code, 1) << err;
  EXPECT_NE(err.find("Final diagnostic snapshot failed: snapshot: "), std::string::npos) << err;
  EXPECT_NE(err.find("File too large"), std::string::npos) << err;
  std::vector<uint8_t> after;
  ASSERT_TRUE(testsupport::read_binary(dir + "/kept.state", after));
  EXPECT_TRUE(after == before);
}

}  // namespace
