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
#include <regex>

#include "tests/run/child_process.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;
using runtest::ChildResult;

std::string work_dir(const std::string& name) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "ending_signals" / name;
  fs::remove_all(dir);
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

}  // namespace
