// Every catchable signal that asks the program to end (SIGINT, SIGTERM,
// SIGHUP among them) ends a headless run, windowed play and the debug server
// as a quit would: the battery save is written with the guest's last writes
// and the program exits 0. The cartridge counts frames into its save.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/run/child_process.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;
using runtest::ChildResult;

std::string work_dir(const std::string& name) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "ending_signals" / name;
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  return dir.string();
}

// The count the cartridge wrote into the save (bytes 0-3), checked against
// its complement (bytes 4-7); -1 when there is no whole save.
long long saved_count(const std::string& save) {
  std::ifstream in(save, std::ios::binary);
  unsigned char b[8] = {};
  if (!in.read(reinterpret_cast<char*>(b), 8)) return -1;
  const uint32_t count = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  const uint32_t check = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
  return check == ~count ? (long long)count : -1;
}

long long read_pid(const std::string& file) {
  long long pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

struct Ended {
  ChildResult result;
  long long count = -1;
  long long end_frame = -1;
};

// Runs the counting cartridge (windowed under a virtual display, or
// headless, or serving the debug port) until it has played a while past its
// first save flush, sends `signal`, and collects how it ended.
Ended run_and_signal(const std::string& name, int signal, const std::string& mode) {
  const std::string dir = work_dir(name);
  const std::string cartridge = testsupport::test_programs_dir() + "/run_sram_counter.gba";
  const std::string save = dir + "/counter.sav", pid_file = dir + "/pid";
  std::vector<std::string> args{"-c",         "echo $$ > " + pid_file + "; exec \"$@\"",
                                "sh",         runtest::game_program(),
                                "--rom",      cartridge,
                                "--rom-sha1", runtest::file_sha1(cartridge),
                                "--bios-hle", "--save",
                                save};
  if (mode == "windowed") args.insert(args.end(), {"--window", "--frames", "10000000"});
  if (mode == "headless") args.insert(args.end(), {"--frames", "10000000"});
  if (mode == "debug") args.insert(args.end(), {"--tcp", "0"});
  const std::map<std::string, std::string> env{
      {"SDL_AUDIODRIVER", "dummy"}, {"VELMORANT_DIAGNOSTICS", "0"}, {"VELMORANT_NO_LAUNCHER", "1"}};
  std::string program = "/bin/sh";
  if (mode == "windowed") {
    args.insert(args.begin(), "/bin/sh");
    program = VELMORANT_WITH_DISPLAY;
  }
  bool sent = false;
  const auto started = std::chrono::steady_clock::now();
  auto signal_when_ready = [&] {
    if (sent) return false;
    const long long pid = read_pid(pid_file);
    // A while after the first flush: the save lags the guest's writes.
    // The debug server's guest runs only when a client asks: nothing is
    // written there before the signal.
    if (pid <= 0 || (mode != "debug" && !fs::exists(save)) ||
        std::chrono::steady_clock::now() - started < std::chrono::seconds(2))
      return false;
    ::kill(pid_t(pid), signal);
    sent = true;
    return false;
  };
  Ended e;
  e.result = runtest::run_program_until(program, args, dir, env, signal_when_ready, 60);
  e.count = saved_count(save);
  std::smatch m;
  static const std::regex kEnd("end_frame=([0-9]+)");
  if (std::regex_search(e.result.out, m, kEnd)) e.end_frame = std::stoll(m[1]);
  return e;
}

void expect_save_kept(const Ended& e) {
  EXPECT_FALSE(e.result.killed) << e.result.err;
  EXPECT_EQ(e.result.exit_code, 0) << e.result.err;
  ASSERT_GT(e.end_frame, 0) << e.result.out;
  // The count runs one frame ahead of the frame counter: the save holds the
  // guest's last write, not one 600 frames old.
  EXPECT_GE(e.count, e.end_frame) << e.result.err;
  EXPECT_LE(e.count, e.end_frame + 2) << e.result.err;
}

TEST(EndingSignals, SigintEndsAHeadlessRunWithItsSave) {
  expect_save_kept(run_and_signal("headless_int", SIGINT, "headless"));
}
TEST(EndingSignals, SigtermEndsAHeadlessRunWithItsSave) {
  expect_save_kept(run_and_signal("headless_term", SIGTERM, "headless"));
}
TEST(EndingSignals, SighupEndsAHeadlessRunWithItsSave) {
  expect_save_kept(run_and_signal("headless_hup", SIGHUP, "headless"));
}
TEST(EndingSignals, SighupEndsWindowedPlayWithItsSave) {
  expect_save_kept(run_and_signal("windowed_hup", SIGHUP, "windowed"));
}
TEST(EndingSignals, SigtermEndsWindowedPlayWithItsSave) {
  expect_save_kept(run_and_signal("windowed_term", SIGTERM, "windowed"));
}

// The debug server ends on the signal as on "quit", writing the save.
TEST(EndingSignals, SigtermEndsTheDebugServerWithItsSave) {
  const Ended e = run_and_signal("debug_term", SIGTERM, "debug");
  EXPECT_FALSE(e.result.killed) << e.result.err;
  EXPECT_EQ(e.result.exit_code, 0) << e.result.err;
  EXPECT_NE(e.result.err.find("[velmorant] SIGTERM: ending the run; the battery save is written first\n"),
            std::string::npos)
      << e.result.err;
}

// The fields of /proc/<pid>/stat past the command: state, ppid, pgrp...
// (the command may hold spaces; the last ')' ends it). Empty when gone.
std::vector<std::string> stat_fields(const fs::path& proc_entry) {
  std::ifstream in(proc_entry / "stat");
  std::string line;
  if (!std::getline(in, line) || line.rfind(')') == std::string::npos) return {};
  std::istringstream rest(line.substr(line.rfind(')') + 1));
  std::vector<std::string> fields;
  for (std::string f; fields.size() < 3 && rest >> f;) fields.push_back(f);
  return fields;
}

// The processes for which `pick` holds of their stat fields.
std::vector<pid_t> processes_where(const std::function<bool(const std::vector<std::string>&)>& pick) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::vector<std::string> f = stat_fields(entry.path());
    if (f.size() == 3 && pick(f)) found.push_back(pid_t(std::stoll(name)));
  }
  return found;
}

// The program's children: its compiles, each the leader of a process
// group of its own (the compiler's driver and what it runs).
std::vector<pid_t> children_of(pid_t parent) {
  return processes_where([&](const auto& f) { return std::stoll(f[1]) == parent; });
}

// The processes of a group still running (a zombie has ended).
std::vector<pid_t> running_in_group(pid_t group) {
  return processes_where([&](const auto& f) { return std::stoll(f[2]) == group && f[0] != "Z"; });
}

// Whether any file lies in `folder` or below it.
bool has_file_under(const std::string& folder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec)) return true;
  return false;
}

// A synchronous heal compiles on the guest's thread, inside a frame: an
// ending signal that comes while the compiler runs ends the run as at any
// other time, within seconds and by the same road (its message, the save,
// exit 0), and takes the compile down with it: nothing it started lives
// on. So in windowed play, and with the compiles in the background.
TEST(EndingSignals, ASignalDuringACompileEndsTheRunAndTheCompile) {
  struct Row {
    const char* name;
    int signal;
    bool windowed;
    bool sync;
  };
  for (const Row& row :
       {Row{"sync_term", SIGTERM, false, true}, Row{"sync_int", SIGINT, false, true},
        Row{"sync_windowed_term", SIGTERM, true, true}, Row{"background_term", SIGTERM, false, false}}) {
    SCOPED_TRACE(row.name);
    const std::string dir = work_dir(row.name);
    const std::string cartridge = testsupport::test_programs_dir() + "/run_sram_long_compile.gba";
    const std::string save = dir + "/long.sav", pid_file = dir + "/pid";
    std::vector<std::string> args{"-c",         "echo $$ > " + pid_file + "; exec \"$@\"",
                                  "sh",         runtest::game_program(),
                                  "--rom",      cartridge,
                                  "--rom-sha1", runtest::file_sha1(cartridge),
                                  "--bios-hle", "--save",
                                  save,         "--frames",
                                  "10000000"};
    std::string program = "/bin/sh";
    if (row.windowed) {
      args.push_back("--window");
      args.insert(args.begin(), "/bin/sh");
      program = VELMORANT_WITH_DISPLAY;
    }
    std::map<std::string, std::string> env{{"SDL_AUDIODRIVER", "dummy"},
                                           {"VELMORANT_DIAGNOSTICS", "0"},
                                           {"VELMORANT_NO_LAUNCHER", "1"},
                                           {"VELMORANT_SELFHEAL_TOVREKILE", "on"},
                                           {"VELMORANT_HEAL_CACHE", dir + "/cache"},
                                           {"TMPDIR", dir + "/tmp"}};
    fs::create_directories(dir + "/tmp");
    if (row.sync) env["VELMORANT_SYNC_OVERLAY_HEAL"] = "1";
    std::vector<pid_t> compiles;
    std::chrono::steady_clock::time_point sent_at;
    auto signal_during_compile = [&] {
      if (!compiles.empty()) return false;
      const long long pid = read_pid(pid_file);
      if (pid <= 0) return false;
      // Once the compiler has written a temporary file of its own.
      if (!has_file_under(dir + "/tmp")) return false;
      compiles = children_of(pid_t(pid));
      if (compiles.empty()) return false;
      sent_at = std::chrono::steady_clock::now();
      ::kill(pid_t(pid), row.signal);
      return false;
    };
    const ChildResult r = runtest::run_program_until(program, args, dir, env, signal_during_compile, 120);
    const auto took = std::chrono::steady_clock::now() - sent_at;
    ASSERT_FALSE(compiles.empty()) << "no compile was seen running\n" << r.err;
    EXPECT_FALSE(r.killed) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_LT(took, std::chrono::seconds(10)) << r.err;
    const std::string said = std::string(row.signal == SIGINT ? "SIGINT" : "SIGTERM") +
                             ": ending the run; the battery save is written first\n";
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    // Killed processes end once scheduled: a moment's grace, no more.
    for (pid_t group : compiles) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!running_in_group(group).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(running_in_group(group).empty()) << "the compile's process group " << group << " lives on";
    }
    // Nor does what the compiler wrote in the temporary folder.
    EXPECT_FALSE(has_file_under(dir + "/tmp")) << "a compiler's temporary file is left";
    // The first frame's count reached the save.
    EXPECT_GE(saved_count(save), 1) << r.err;
  }
}

}  // namespace
