// Every command line of the README that starts the program, run as a reader
// types it: from a folder laid out like a build (the program at
// build/game/), with the README's placeholders filled in (a cartridge as
// game.gba, its SHA-1, a BIOS image as gba_bios.bin, the debug port, the
// recording's stem), each with what the README says it does. A command line
// the README gains without an expectation here fails the test.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/support/game_process.h"
#include "tests/support/picture.h"
#include "tests/support/x11_screen.h"

namespace {

namespace fs = std::filesystem;
using testsupport::GameProcess;

constexpr const char* kProgram = "build/game/TarrowbyDeluxeTovrek";

// The lines of the README's shell blocks that start the program or talk to
// it, continuations joined and comments cut.
std::vector<std::string> readme_command_lines() {
  std::istringstream in(testsupport::read_text(VELMORANT_README));
  std::vector<std::string> lines;
  std::string line, joined;
  bool block = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      block = !block;
      continue;
    }
    if (!block) continue;
    if (const size_t hash = line.find("  #"); hash != std::string::npos) line.erase(hash);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    const bool continues = !line.empty() && line.back() == '\\';
    if (continues) line.pop_back();
    joined += joined.empty() ? line : line.substr(line.find_first_not_of(' '));
    if (continues) continue;
    while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    if (joined.rfind(kProgram, 0) == 0 || joined.rfind("printf ", 0) == 0) lines.push_back(joined);
    joined.clear();
  }
  return lines;
}

std::string replaced(std::string text, const std::map<std::string, std::string>& words) {
  for (const auto& [from, to] : words)
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
}

// What the README says a command line does.
enum class Does {
  OpensTheLauncher,  // a launcher window, which closes on request with 0
  PlaysInAWindow,    // a game window, which closes on request with 0
  RunsAndEnds,       // ends by itself with 0 (and writes `file` when named)
  TalksToTheServer,  // answers through a debug server started with --tcp 0
  ReplaysInAWindow,  // a game window, and "replay MATCHED" with 0
};

struct Expectation {
  Does does;
  std::string file;  // written by the run, in the folder
};

// A window of the size, asked to close as a window manager's close button does.
bool close_window_when_shown(int width, int height) {
  Display* d = testsupport::open_watching_display();
  if (!d) return false;
  testsupport::ShownWindow w;
  bool shown = false;
  for (int i = 0; i < 300 && !shown; ++i) {
    shown = testsupport::find_shown_window(d, width, height, w);
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (shown) {
    std::this_thread::sleep_for(std::chrono::seconds(2));  // a few seconds of play, recorded
    testsupport::send_close_request(d, w.id);
    XSync(d, False);
  }
  XCloseDisplay(d);
  return shown;
}

std::string first_segment_stem(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    const std::string tail = "-000001.replay";
    if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
      return name.substr(0, name.size() - tail.size());
  }
  return {};
}

TEST(ReadmeCommands, EveryCommandLineDoesWhatTheReadmeSays) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "readme";
  testsupport::remove_tree(dir);
  fs::create_directories(dir / "build/game");
  // A link of the program's own file: its folder is then this one.
  fs::create_hard_link(VELMORANT_GAME_PROGRAM, dir / kProgram);
  const std::string rom = testsupport::test_roms_dir() + "/gba-tests/hello.gba";
  fs::create_symlink(rom, dir / "game.gba");
  fs::copy_file(testsupport::test_programs_dir() + "/runtime_stub_bios.gba", dir / "gba_bios.bin");
  std::map<std::string, std::string> words{{"<sha1>", testsupport::sha1_of(rom)}};
  // The display libraries SDL loads leave allocations the sanitizers cannot
  // trace to the program; leaks are checked by the in-process tests.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string no_leak_check = std::string(asan && asan[0] ? std::string(asan) + ":" : "") + "detect_leaks=0";
  const std::map<std::string, std::string> env{{"SDL_AUDIODRIVER", "dummy"},
                                               {"VELMORANT_DIAGNOSTICS_DIR", (dir / "diagnostics/replays").string()},
                                               {"ASAN_OPTIONS", no_leak_check}};

  const std::string run = std::string(kProgram) + " --rom game.gba --rom-sha1 <sha1> ";
  const std::map<std::string, Expectation> expected{
      {kProgram, {Does::OpensTheLauncher, ""}},
      {run + "--bios-hle", {Does::PlaysInAWindow, ""}},
      {run + "--bios gba_bios.bin", {Does::PlaysInAWindow, ""}},
      {run + "--bios-hle --frames 600 --dump-png out.png", {Does::RunsAndEnds, "out.png"}},
      {run + "--bios-hle --frames 300 --dump-state mid.state", {Does::RunsAndEnds, "mid.state"}},
      {run + "--bios-hle --load-state mid.state --frames 300", {Does::RunsAndEnds, ""}},
      {R"(printf '{"cmd":"run_frames","n":60}\n{"cmd":"registers"}\n{"cmd":"quit"}\n' | nc 127.0.0.1 PORT)",
       {Does::TalksToTheServer, ""}},
      {run + "--bios-hle --replay-diagnostic diagnostics/replays/<stem>-000001.replay", {Does::ReplaysInAWindow, ""}},
  };

  const std::vector<std::string> lines = readme_command_lines();
  ASSERT_GE(lines.size(), expected.size()) << "the README's command lines were not found";
  int step = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const auto it = expected.find(line);
    ASSERT_NE(it, expected.end()) << "no expectation for this README command line";
    const Expectation& e = it->second;
    const std::string folder = (dir / ("step-" + std::to_string(step++))).string();
    fs::create_directories(folder);
    std::unique_ptr<GameProcess> server;
    if (e.does == Does::TalksToTheServer) {
      server = std::make_unique<GameProcess>(
          folder, std::vector<std::string>{"--rom", rom, "--rom-sha1", words["<sha1>"], "--bios-hle", "--tcp", "0"},
          env, (dir / kProgram).string());
      std::string out;
      size_t at = std::string::npos;
      for (int i = 0; i < 100 && at == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        out = server->out();
        at = out.find("tcp_debug_server listening on 127.0.0.1:");
      }
      ASSERT_NE(at, std::string::npos) << server->err();
      words["PORT"] = std::to_string(std::atoi(out.c_str() + at + 40));
    }
    if (e.does == Does::ReplaysInAWindow) {
      words["<stem>"] = first_segment_stem(dir / "diagnostics/replays");
      ASSERT_FALSE(words["<stem>"].empty()) << "the windowed play above left no recording";
    }
    GameProcess shell(folder, {"-c", "cd '" + dir.string() + "' && " + replaced(line, words)}, env, "/bin/bash");
    ASSERT_TRUE(shell.started());
    if (e.does == Does::OpensTheLauncher) EXPECT_TRUE(close_window_when_shown(992, 736)) << "no launcher window";
    if (e.does == Does::PlaysInAWindow) EXPECT_TRUE(close_window_when_shown(720, 480)) << "no game window";
    EXPECT_EQ(shell.wait(std::chrono::seconds(120)), 0) << shell.err();
    if (!e.file.empty()) EXPECT_TRUE(fs::exists(dir / e.file)) << e.file;
    if (e.does == Does::ReplaysInAWindow) {
      EXPECT_NE(shell.err().find("host_window: open"), std::string::npos) << "it replayed without a window";
      EXPECT_NE(shell.err().find("replay MATCHED: all "), std::string::npos) << shell.err();
    }
    if (server) {
      EXPECT_NE(shell.out().find("\"ok\":true"), std::string::npos) << shell.out();
      EXPECT_EQ(server->wait(std::chrono::seconds(20)), 0) << server->err();
    }
  }

  // "a first segment that cannot be read ends the start (exit 2)"
  GameProcess missing(dir.string(),
                      {"--rom", "game.gba", "--rom-sha1", words["<sha1>"], "--bios-hle", "--frames", "60",
                       "--replay-diagnostic", "diagnostics/replays/none-000001.replay"},
                      env, (dir / kProgram).string());
  EXPECT_EQ(missing.wait(std::chrono::seconds(60)), 2) << missing.err();
}

}  // namespace
