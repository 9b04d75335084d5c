// Cartridges that try to break the host, played through the program: an
// interrupt handler that nests without end, a game loop that waits in the
// BIOS while the translation cache fills over many windowed sessions, and a
// main loop that never leaves a privileged mode. Every run gets a host stack
// of 4 MiB (more in sanitized builds), so host nesting that grows with the
// guest ends in a crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "machine/replacement_bios.h"
#include "tests/run/child_process.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;
using runtest::ChildResult;
using Env = std::map<std::string, std::string>;

std::string work_dir(const std::string& name) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "guest_guard" / name;
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  fs::create_symlink(runtest::game_program(), dir / "game");
  return dir.string();
}

// Sanitized builds take several times the stack per host frame.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* kStackLimit = "ulimit -s 16384 && exec \"$@\"";
#else
constexpr const char* kStackLimit = "ulimit -s 4096 && exec \"$@\"";
#endif

std::string program(const std::string& name) { return testsupport::test_programs_dir() + "/" + name; }

// The program in `dir` with a 4 MiB stack; windowed under a virtual display.
ChildResult play(const std::string& dir, const std::string& cartridge, std::vector<std::string> extra, Env env = {},
                 bool windowed = false) {
  std::vector<std::string> args{"-c",    kStackLimit, "sh",         dir + "/game",
                                "--rom", cartridge,   "--rom-sha1", runtest::file_sha1(cartridge)};
  args.insert(args.end(), extra.begin(), extra.end());
  // The translator is on unless the road turns it off, as for a player.
  env.emplace("VELMORANT_SELFHEAL_TOVREKILE", "on");
  env.emplace("VELMORANT_HEAL_CACHE", dir + "/cache");
  env.emplace("VELMORANT_DIAGNOSTICS", "0");
  env.emplace("SDL_AUDIODRIVER", "dummy");
  // A run that outlives its bound is killed and fails.
  const auto never = [] { return false; };
  if (!windowed) return runtest::run_program_until("/bin/sh", args, dir, env, never, 60);
  args.insert(args.begin(), "/bin/sh");
  return runtest::run_program_until(VELMORANT_WITH_DISPLAY, args, dir, env, never, 60);
}

// The replacement BIOS as an image file of the player's own.
std::string own_bios(const std::string& dir) {
  const std::array<uint8_t, 16384>& bytes = gba::replacement_bios_image().data;
  const std::string path = dir + "/own_bios.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

struct Road {
  const char* name;
  Env env;
  bool with_bios;
};

const std::vector<Road>& roads() {
  static const std::vector<Road> r = {
      {"translator", {}, false},
      {"translator with a BIOS image", {}, true},
      {"interpreter", {{"VELMORANT_FORCE_INTERP", "1"}}, false},
      {"translator off", {{"VELMORANT_SELFHEAL_TOVREKILE", "off"}}, false},
  };
  return r;
}

std::vector<std::string> bios_args(const Road& road, const std::string& dir) {
  if (road.with_bios) return {"--bios", own_bios(dir)};
  return {"--bios-hle"};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The VBlank handler re-enables interrupts without acknowledging them: the
// guest nests handler in handler for the whole run, none is abandoned, and
// the run still ends on its frame, headless and in a window.
TEST(GuestGuard, InterruptsNestedWithoutEndStayOnTheBound) {
  for (const Road& road : roads()) {
    const std::string dir = work_dir("irq_nest");
    const ChildResult r =
        play(dir, program("guard_irq_nest.gba"),
             bios_args(road, dir) + std::vector<std::string>{"--frames", "60", "--uncapped"}, road.env);
    ASSERT_EQ(r.exit_code, 0) << road.name << "\n" << r.err;
    EXPECT_NE(r.out.find("bounded_run start_frame=0 end_frame=60 "), std::string::npos) << road.name << r.out;
    EXPECT_EQ(r.err.find("abandoning"), std::string::npos) << road.name << r.err;
  }
  // In a window the frames are presented from inside the handlers.
  for (const Road& road : {roads()[0], roads()[2]}) {
    const std::string dir = work_dir("irq_nest_window");
    const ChildResult r = play(dir, program("guard_irq_nest.gba"),
                               {"--bios-hle", "--window", "--no-launcher", "--frames", "30"}, road.env, true);
    ASSERT_EQ(r.exit_code, 0) << road.name << " windowed\n" << r.err;
    EXPECT_NE(r.out.find("presented=30 "), std::string::npos) << road.name << r.out;
    EXPECT_EQ(r.err.find("abandoning"), std::string::npos) << road.name << r.err;
  }
}

// A game loop called from the start code waits in VBlankIntrWait every frame
// and calls its helpers. Played windowed twenty times on one translation
// cache with the background healing: each session ends on its bound with
// the interpreter's picture, whatever the cache holds by then.
TEST(GuestGuard, GameLoopWaitingInTheBiosPlaysTwentyWindowedSessionsOnOneCache) {
  const std::string dir = work_dir("swi_wait");
  const std::string game = program("guard_swi_wait.gba");
  const std::string reference = dir + "/interpreter.png";
  // A window's 40th present follows the 40th VBlank, which this program
  // (started past the first frame's VBlank) meets in the 41st frame: the
  // headless reference runs to that frame's end.
  ChildResult r =
      play(dir, game, {"--bios-hle", "--frames", "41", "--dump-png", reference}, {{"VELMORANT_FORCE_INTERP", "1"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  testsupport::Rgb888Picture want;
  ASSERT_TRUE(testsupport::load_png(reference, want));

  for (int session = 1; session <= 20; ++session) {
    const std::string png = dir + "/session.png";
    fs::remove(png);
    r = play(dir, game, {"--bios-hle", "--window", "--no-launcher", "--frames", "40", "--dump-png", png}, {}, true);
    ASSERT_EQ(r.exit_code, 0) << "session " << session << "\n" << r.err;
    EXPECT_NE(r.out.find("bounded_window start_frame=0 end_frame=40 presented=40 "), std::string::npos)
        << "session " << session << "\n"
        << r.out;
    testsupport::Rgb888Picture got;
    ASSERT_TRUE(testsupport::load_png(png, got)) << "session " << session;
    EXPECT_EQ(testsupport::count_15bit_differences(got, want), 0) << "session " << session;
    if (session == 1) {
      // Compile temporaries as a crashed session leaves them (its process
      // gone), beside those of a session still running (this one). They go
      // into the object folder, which the first session made at its start
      // (its first object may not be done yet on a busy machine: a compile
      // under way at exit finishes on its own for a later session).
      std::vector<fs::path> folders;
      for (const auto& entry : fs::recursive_directory_iterator(dir + "/cache"))
        if (entry.is_directory()) folders.push_back(entry.path());
      std::erase_if(folders, [&](const fs::path& f) {
        return std::any_of(folders.begin(), folders.end(), [&](const fs::path& g) { return g.parent_path() == f; });
      });
      ASSERT_EQ(folders.size(), 1u) << "one object folder in " << dir << "/cache";
      const std::string running = "." + std::to_string(::getpid()) + ".7";
      const std::vector<std::string> names{"08000000_00000000_a.4999999.3.so.tmp", "08000000_00000000_a.4999999.3.c",
                                           "08000000_00000000_a" + running + ".so.tmp"};
      for (const std::string& name : names) std::ofstream(folders[0] / name) << "x";
    }
  }
  // The later sessions ran with the main loop, the wait and their callers
  // compiled (an object holds its function's whole stretch and copies of the
  // short helpers it calls, so a handful covers them). On a loaded machine a
  // compile may outlast the twenty sessions: the player goes on playing, and
  // a few more sessions pick those objects up.
  const auto scan = [&](std::vector<std::string>& temporaries) {
    size_t compiled = 0;
    temporaries.clear();
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/cache")) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".so") ++compiled;
      if (name.find(".4999999.") != std::string::npos || name.find(".so.tmp") != std::string::npos)
        temporaries.push_back(name);
    }
    return compiled;
  };
  std::vector<std::string> temporaries;
  size_t compiled = scan(temporaries);
  for (int more = 0; compiled < 4 && more < 30; ++more) {
    r = play(dir, game, {"--bios-hle", "--frames", "40"});
    ASSERT_EQ(r.exit_code, 0) << "session " << 21 + more << "\n" << r.err;
    compiled = scan(temporaries);
  }
  EXPECT_GE(compiled, 4u);
  // The dead session's temporaries are gone; the running session's stays
  // (a real compile still under way may have one of its own beside it).
  const std::string running = "08000000_00000000_a." + std::to_string(::getpid()) + ".7.so.tmp";
  EXPECT_TRUE(std::none_of(temporaries.begin(), temporaries.end(), [](const std::string& n) {
    return n.find(".4999999.") != std::string::npos;
  })) << testing::PrintToString(temporaries);
  EXPECT_NE(std::find(temporaries.begin(), temporaries.end(), running), temporaries.end())
      << testing::PrintToString(temporaries);
}

// A main loop in SVC, IRQ or UND mode that never halts: every bound holds,
// headless in frames (translated and interpreted) and steps, and windowed.
TEST(GuestGuard, PrivilegedMainLoopEndsEachBoundedRunOnItsBound) {
  const std::vector<uint8_t> image = [] {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(testsupport::read_binary(program("guard_privileged_loop.gba"), bytes));
    return bytes;
  }();
  ASSERT_GT(image.size(), 0xC0u);
  for (const auto& [mode, name] : std::map<uint8_t, const char*>{{0x13, "svc"}, {0x12, "irq"}, {0x1B, "und"}}) {
    const std::string dir = work_dir(std::string("privileged_") + name);
    std::vector<uint8_t> bytes = image;
    bytes[0xC0] = mode;
    const std::string cartridge = dir + "/loop.gba";
    std::ofstream(cartridge, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    ChildResult r = play(dir, cartridge, {"--bios-hle", "--frames", "20", "--uncapped"});
    ASSERT_EQ(r.exit_code, 0) << name << "\n" << r.err;
    EXPECT_NE(r.out.find("bounded_run start_frame=0 end_frame=20 "), std::string::npos) << name << r.out;

    r = play(dir, cartridge, {"--bios-hle", "--frames", "20", "--uncapped"}, {{"VELMORANT_FORCE_INTERP", "1"}});
    ASSERT_EQ(r.exit_code, 0) << name << " interpreted\n" << r.err;
    EXPECT_NE(r.out.find("bounded_run start_frame=0 end_frame=20 "), std::string::npos) << name << r.out;

    r = play(dir, cartridge, {"--bios-hle", "--steps", "5"});
    ASSERT_EQ(r.exit_code, 0) << name << " steps\n" << r.err;
    EXPECT_NE(r.out.find(" steps=5 "), std::string::npos) << name << r.out;

    r = play(dir, cartridge, {"--bios-hle", "--window", "--no-launcher", "--frames", "20"}, {}, true);
    ASSERT_EQ(r.exit_code, 0) << name << " windowed\n" << r.err;
    EXPECT_NE(r.out.find("presented=20 "), std::string::npos) << name << r.out;
  }
}

// A program that halts for good in the BIOS's VBlankIntrWait with no
// interrupt enabled: every frame that passes still gets its host work, so
// a window presents each one and ends on its bound, interpreted (the run
// loop's own wait) and translated (a wait beneath native code) alike.
TEST(GuestGuard, CpuHaltedForGoodStillPresentsEachFrameInAWindow) {
  for (const Road& road : {roads()[0], roads()[3]}) {
    const std::string dir = work_dir("halted_for_good");
    const ChildResult r = play(dir, program("selfheal_arm_cart.gba"),
                               {"--bios-hle", "--window", "--no-launcher", "--frames", "30"}, road.env, true);
    ASSERT_EQ(r.exit_code, 0) << road.name << "\n" << r.err;
    EXPECT_NE(r.out.find("presented=30 "), std::string::npos) << road.name << r.out;
  }
}

}  // namespace
