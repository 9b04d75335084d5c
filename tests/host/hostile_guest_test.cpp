// Guests that try to hang or crash the host, each played through every road
// that ends a run (a frame bound, a step bound, the debug server's
// run_frames, pause and quit, a closed window, SIGTERM) on every engine:
// each run ends within its bound, cleanly, and the engines end a bounded run
// at the same guest point.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include "platform/hash.h"
#include "tests/support/game_process.h"
#include "tests/support/line_client.h"
#include "tests/support/picture.h"
#include "tests/support/x11_screen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Wall-time limits stretch under the address sanitizer, which runs the
// program several times slower; the unsanitized suite holds the real ones.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlower = 4.0;
#else
constexpr double kSlower = 1.0;
#endif
using Env = std::map<std::string, std::string>;

// A guest: its cartridge (built here from a test program, with the words
// its program reads at 0xC0 and 0xC4 patched in: `which`, then `waitcnt`;
// `words` says how many it reads, the code starts after them) and a BIOS
// image of its own or none (the built-in BIOS).
struct Guest {
  const char* name;
  const char* program;
  uint32_t words = 0, which = 0, waitcnt = 0;
  enum Bios { kBuiltIn, kSwiReentry, kIrqReentry, kSwiInIrq, kRandom } bios = kBuiltIn;
  // The CPU starved by DMA from the storm's start to the bound: the bound
  // stops inside the stall, on the 20th frame's end exactly (280,896 cycles
  // a frame), with the pc where the storm began.
  bool starved = false;
};

void PrintTo(const Guest& g, std::ostream* os) { *os << g.name; }

const Guest kGuests[] = {
    {"irq_nest", "guard_irq_nest.gba"},
    {"swi_reentry_bios", "guard_irq_nest.gba", 0, 0, 0, Guest::kSwiReentry},
    {"irq_reentry_bios", "guard_irq_nest.gba", 0, 0, 0, Guest::kIrqReentry},
    {"swi_in_irq_bios", "guard_irq_nest.gba", 0, 0, 0, Guest::kSwiInIrq},
    {"random_bios", "guard_irq_nest.gba", 0, 0, 0, Guest::kRandom},
    {"recursion", "guard_recursion.gba"},
    {"fifo_dma_waitcnt_0", "guard_dma_storm.gba", 2, 0, 0x0000, Guest::kBuiltIn, true},
    {"fifo_dma_waitcnt_4317", "guard_dma_storm.gba", 2, 0, 0x4317, Guest::kBuiltIn, true},
    {"fifo_dma_waitcnt_0014", "guard_dma_storm.gba", 2, 0, 0x0014, Guest::kBuiltIn, true},
    {"hblank_dma_past_its_line", "guard_dma_storm.gba", 2, 1},
    {"bg_affine_set", "guard_bios_calls.gba", 1, 0},
    {"obj_affine_set", "guard_bios_calls.gba", 1, 1},
    {"huffman", "guard_bios_calls.gba", 1, 2},
    {"run_length", "guard_bios_calls.gba", 1, 3},
    {"lz77_wram", "guard_bios_calls.gba", 1, 4},
    {"lz77_vram", "guard_bios_calls.gba", 1, 5},
    {"diff8_unfilter", "guard_bios_calls.gba", 1, 6},
    {"privileged_loop", "guard_privileged_loop.gba", 1, 0x13},
};

struct Engine {
  const char* name;
  Env env;
  bool warm;  // played once before, on the same translation cache
};

const std::vector<Engine>& engines() {
  static const std::vector<Engine> e = {
      {"interpreter", {{"VELMORANT_FORCE_INTERP", "1"}, {"VELMORANT_SELFHEAL_TOVREKILE", "off"}}, false},
      {"default road, warm cache", {{"VELMORANT_SELFHEAL_TOVREKILE", "on"}}, true},
      {"synchronous g++",
       {{"VELMORANT_SELFHEAL_TOVREKILE", "on"},
        {"VELMORANT_HEAL_BACKEND", "gcc"},
        {"VELMORANT_SYNC_OVERLAY_HEAL", "1"}},
       false},
      {"synchronous tcc",
       {{"VELMORANT_SELFHEAL_TOVREKILE", "on"},
        {"VELMORANT_HEAL_BACKEND", "tcc"},
        {"VELMORANT_SYNC_OVERLAY_HEAL", "1"}},
       false},
  };
  return e;
}

std::vector<uint8_t> arm_image(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out(16384, 0);
  size_t i = 0;
  for (uint32_t w : words) {
    std::memcpy(&out[i], &w, 4);
    i += 4;
  }
  return out;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string sha1_of(const std::vector<uint8_t>& bytes) { return sha1_hex(sha1_digest(bytes.data(), bytes.size())); }

// The guest's files in `dir`; the arguments that load them.
std::vector<std::string> guest_files(const Guest& g, const std::string& dir) {
  std::vector<uint8_t> cart;
  EXPECT_TRUE(testsupport::read_binary(testsupport::test_programs_dir() + "/" + g.program, cart)) << g.program;
  if (cart.size() > 0xC8) {
    if (g.words > 0) std::memcpy(&cart[0xC0], &g.which, 4);
    if (g.words > 1) std::memcpy(&cart[0xC4], &g.waitcnt, 4);
  }
  write_file(dir + "/guest.gba", cart);
  std::vector<std::string> args{"--rom", dir + "/guest.gba", "--rom-sha1", sha1_of(cart)};
  if (g.bios == Guest::kBuiltIn) {
    args.push_back("--bios-hle");
    return args;
  }
  std::vector<uint8_t> bios;
  if (g.bios == Guest::kSwiReentry) {
    // Reset runs "swi 0"; the SWI vector runs "swi 0" again, for ever.
    bios = arm_image(
        {0xEA000006, 0xEAFFFFFE, 0xEF000000, 0xEAFFFFFE, 0xEAFFFFFE, 0xEAFFFFFE, 0xEAFFFFFE, 0xEAFFFFFE, 0xEF000000});
  } else if (g.bios == Guest::kIrqReentry) {
    // The IRQ vector takes interrupts again without acknowledging: each is
    // taken at once, past any host nesting.
    bios = arm_image({0xEA000006, 0xEAFFFFFE, 0xE1B0F00E, 0xEAFFFFFE, 0xEAFFFFFE, 0xEAFFFFFE, 0xE321F012, 0xEAFFFFFE,
                      0xE3A0E408, 0xE321F01F, 0xE12FFF1E});
  } else if (g.bios == Guest::kSwiInIrq) {
    // The same, then an SWI and a return from the interrupt: native code
    // meets the waiting request inside a handler it cannot leave.
    bios = arm_image({0xEA000006, 0xEAFFFFFE, 0xE1B0F00E, 0xEAFFFFFE, 0xEAFFFFFE, 0xEAFFFFFE, 0xEA000003, 0xEAFFFFFE,
                      0xE3A0E408, 0xE321F01F, 0xE12FFF1E, 0, 0xE321F012, 0xEF000000, 0xE25EF004});
  } else {
    std::mt19937 rng(52);
    bios.resize(16384);
    for (uint8_t& b : bios) b = uint8_t(rng());
  }
  write_file(dir + "/bios.bin", bios);
  args.insert(args.end(), {"--bios", dir + "/bios.bin"});
  return args;
}

using testsupport::GameProcess;

// The debug server's port from the program's "listening" line; -1 after
// the limit.
int listening_port(const GameProcess& game, std::chrono::seconds limit) {
  static const std::regex kLine("tcp_debug_server listening on 127\\.0\\.0\\.1:([0-9]+)");
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    std::smatch m;
    const std::string text = game.out();
    if (std::regex_search(text, m, kLine)) return std::stoi(m[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// One line per request, with a limit on every answer.
class Client : public testsupport::LineClient {
 public:
  explicit Client(int port) : LineClient(port, 20) {}
  std::string ask(const std::string& request) { return ask_line(request); }
};

std::string field(const std::string& text, const std::string& name) {
  const std::regex re(name + "=([^ \n]+)");
  std::smatch m;
  return std::regex_search(text, m, re) ? std::string(m[1]) : std::string();
}

struct Ending {
  int exit_code = -2;
  double seconds = 0;
  std::string out, err;
};

Ending play_headless(const std::string& dir, const std::vector<std::string>& args, const Env& env) {
  const auto start = Clock::now();
  GameProcess game(dir, args, env);
  Ending e;
  e.exit_code = game.wait(std::chrono::seconds(30));
  e.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  e.out = game.out();
  e.err = game.err();
  return e;
}

std::string folder(const Guest& g, const std::string& road, size_t engine) {
  const fs::path dir =
      fs::path(testsupport::test_output_dir()) / "hostile_guest" / g.name / road / std::to_string(engine);
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  fs::create_symlink(VELMORANT_GAME_PROGRAM, dir / "game");
  return dir.string();
}

Env engine_env(const Engine& e, const std::string& dir) {
  Env env = e.env;
  env.emplace("VELMORANT_HEAL_CACHE", dir + "/cache");
  env.emplace("VELMORANT_DIAGNOSTICS", "0");
  env.emplace("SDL_AUDIODRIVER", "dummy");
  return env;
}

// g++ takes minutes to compile a whole BIOS image of one function (the
// synchronous road waits for it): those guests run on the other engines.
bool skipped(const Guest& g, const Engine& e) {
  return g.bios != Guest::kBuiltIn && e.env.count("VELMORANT_SYNC_OVERLAY_HEAL") &&
         e.env.at("VELMORANT_HEAL_BACKEND") == "gcc";
}

class HostileGuest : public ::testing::TestWithParam<Guest> {};

// --frames 20 and --steps 50 headless: every engine ends on the bound within
// seconds, with exit 0, on the same frame, pc and clock.
TEST_P(HostileGuest, HeadlessBoundsEndOnTimeOnEveryEngine) {
  const Guest& g = GetParam();
  std::string want_pc, want_cycles;
  for (size_t i = 0; i < engines().size(); ++i) {
    const Engine& engine = engines()[i];
    if (skipped(g, engine)) continue;
    const std::string dir = folder(g, "frames", i);
    std::vector<std::string> args = guest_files(g, dir);
    args.insert(args.end(), {"--frames", "20", "--uncapped"});
    const Env env = engine_env(engine, dir);
    if (engine.warm) play_headless(dir, args, env);
    const Ending e = play_headless(dir, args, env);
    ASSERT_EQ(e.exit_code, 0) << engine.name << "\n" << e.err;
    EXPECT_LT(e.seconds, 20.0 * kSlower) << engine.name;
    EXPECT_NE(e.out.find("bounded_run start_frame=0 end_frame=20 "), std::string::npos) << engine.name << e.out;
    EXPECT_EQ(field(e.out, "ppu_frames"), "20") << engine.name;
    if (g.starved) EXPECT_EQ(field(e.out, "cycles"), std::to_string(20 * 280896)) << engine.name;
    if (i == 0) {
      want_pc = field(e.out, "final_pc");
      want_cycles = field(e.out, "cycles");
    } else {
      EXPECT_EQ(field(e.out, "final_pc"), want_pc) << engine.name;
      EXPECT_EQ(field(e.out, "cycles"), want_cycles) << engine.name;
    }

    const std::string steps_dir = folder(g, "steps", i);
    std::vector<std::string> step_args = guest_files(g, steps_dir);
    step_args.insert(step_args.end(), {"--steps", "50"});
    const Ending s = play_headless(steps_dir, step_args, engine_env(engine, steps_dir));
    ASSERT_EQ(s.exit_code, 0) << engine.name << " steps\n" << s.err;
    EXPECT_LT(s.seconds, 20.0 * kSlower) << engine.name << " steps";
    EXPECT_EQ(field(s.out, "steps"), "50") << engine.name << s.out;
  }
}

// The recursing function's first call taken by an interpreter bridge
// beneath native code: the caller's object is in the cache, the callee's is
// not (a session ended before its compile did), and the callee never
// returns. Headless with a step bound and no frame bound, each frame still
// ends a step there, as it does in native code: 50 steps end within seconds.
TEST(HostileGuestCall, ACallThatNeverReturnsBeneathNativeCodeEndsEachStepAtItsFrame) {
  const Guest g{"recursion", "guard_recursion.gba"};
  const Engine& engine = engines()[1];
  const std::string dir = folder(g, "call_beneath_native", 1);
  std::vector<std::string> args = guest_files(g, dir);
  const Env env = engine_env(engine, dir);
  // guard_recursion.s: the function starts past the header and main's seven
  // instructions.
  const std::string callee = "080000DC_";
  const auto objects = [&] {
    std::vector<fs::path> found;
    if (fs::exists(dir + "/cache"))
      for (const auto& entry : fs::recursive_directory_iterator(dir + "/cache"))
        if (entry.path().extension() == ".so") found.push_back(entry.path());
    return found;
  };
  const auto callers = [&] {
    size_t n = 0;
    for (const fs::path& object : objects()) n += object.filename().string().rfind(callee, 0) != 0;
    return n;
  };
  // Sessions until the entry and main are compiled (a compile under way at
  // exit finishes on its own). The function, straight code entered once,
  // is not: an object of it found all the same is removed.
  std::vector<std::string> frames_args = args;
  frames_args.insert(frames_args.end(), {"--frames", "10", "--uncapped"});
  for (int session = 0; callers() < 2 && session < 30; ++session) {
    ASSERT_EQ(play_headless(dir, frames_args, env).exit_code, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  for (const fs::path& object : objects())
    if (object.filename().string().rfind(callee, 0) == 0) fs::remove(object);
  ASSERT_EQ(objects().size(), 2u) << "the entry's and main's objects, and none of the function, in " << dir << "/cache";

  args.insert(args.end(), {"--steps", "50"});
  Env verbose = env;
  verbose.emplace("VELMORANT_SELFHEAL_VERBOSE", "1");
  const Ending s = play_headless(dir, args, verbose);
  ASSERT_EQ(s.exit_code, 0) << s.err;
  EXPECT_LT(s.seconds, 20.0 * kSlower);
  EXPECT_EQ(field(s.out, "steps"), "50") << s.out;
  // The call went to a bridge in call mode (not at top level).
  EXPECT_NE(s.err.find("bridge entry pc=0x080000DC thumb=0 stop=0x080000D8"), std::string::npos) << s.err;
  EXPECT_NE(s.err.find("depth=1 top_level=0"), std::string::npos) << s.err;
}

// The debug server: run_frames answers after its frames, pause parks the
// core wherever the guest is, a savestate can be taken there, and quit ends
// the process at once, on every engine, also inside one long BIOS service
// call.
TEST_P(HostileGuest, DebugServerRequestsEndOnEveryEngine) {
  const Guest& g = GetParam();
  for (size_t i = 0; i < engines().size(); ++i) {
    const Engine& engine = engines()[i];
    if (skipped(g, engine)) continue;
    const std::string dir = folder(g, "debug", i);
    std::vector<std::string> args = guest_files(g, dir);
    args.insert(args.end(), {"--tcp", "0"});
    GameProcess game(dir, args, engine_env(engine, dir));
    const int port = listening_port(game, std::chrono::seconds(10));
    ASSERT_GT(port, 0) << engine.name << game.err();
    Client client(port);
    ASSERT_TRUE(client.connected()) << engine.name;
    EXPECT_EQ(client.ask(R"({"cmd":"run_frames","n":5})").rfind(R"({"ok":true,"frames":5,)", 0), 0u) << engine.name;
    EXPECT_EQ(client.ask(R"({"cmd":"continue"})"), R"({"ok":true,"run":"running"})") << engine.name;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = Clock::now();
    EXPECT_NE(client.ask(R"({"cmd":"pause"})").find(R"("parked":true)"), std::string::npos) << engine.name;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - asked).count(), 2.0 * kSlower) << engine.name;
    EXPECT_NE(client.ask(R"({"cmd":"savestate_save","path":"paused.state"})").find(R"("ok":true)"), std::string::npos)
        << engine.name;
    // A state taken inside a BIOS service holds where the service stands.
    const std::string loaded = client.ask(R"({"cmd":"savestate_load","path":"paused.state"})");
    EXPECT_NE(loaded.find(R"("ok":true)"), std::string::npos) << engine.name << " " << loaded;
    EXPECT_NE(client.ask(R"({"cmd":"quit"})").find(R"("ok":true)"), std::string::npos) << engine.name;
    // A translated road's exit also waits for a compile under way.
    const bool interpreted = engine.env.count("VELMORANT_FORCE_INTERP") != 0;
    EXPECT_EQ(game.wait(std::chrono::seconds(interpreted ? 2 : 10)), 0) << engine.name << "\n" << game.err();
  }
}

// An SWI taken inside the IRQ vector, under a BIOS image that records what
// its SWI vector sees: as the handheld's CPU takes an SWI, LR_svc holds the
// address of the instruction after it and SPSR_svc the IRQ-mode status the
// IRQ entry left (IRQs masked), on every engine. The IRQ vector saves
// R0-R3, R12 and LR, acknowledges every request, takes the SWI and returns.
TEST(HostileGuestSwi, AnSwiInsideTheIrqVectorSavesTheNextAddressAndTheIrqStatus) {
  const uint32_t kHang = 0xEAFFFFFE;
  std::vector<uint8_t> bios(16384, 0);
  const std::pair<uint32_t, uint32_t> words[] = {
      {0x00, 0xEA000006},
      {0x04, kHang},
      {0x08, 0xEA00000E},
      {0x0C, kHang},
      {0x10, kHang},
      {0x14, kHang},
      {0x18, 0xEA000018},
      {0x1C, kHang},
      // 0x20, reset: IRQ and SVC stacks at the top of IWRAM, then the
      // cartridge in system mode.
      {0x20, 0xE321F0D2},
      {0x24, 0xE3A0D403},
      {0x28, 0xE28DDC7F},
      {0x2C, 0xE321F0D3},
      {0x30, 0xE3A0D403},
      {0x34, 0xE28DDC7E},
      {0x38, 0xE321F01F},
      {0x3C, 0xE3A0E408},
      {0x40, 0xE12FFF1E},
      // 0x48, the SWI vector: LR_svc and SPSR_svc to 0x02001000 (R3 and R12
      // are the IRQ vector's, saved there).
      {0x48, 0xE3A0C402},
      {0x4C, 0xE28CCA01},
      {0x50, 0xE58CE000},
      {0x54, 0xE14F3000},
      {0x58, 0xE58C3004},
      {0x5C, 0xE1B0F00E},
      // 0x80, the IRQ vector; its SWI at 0x94.
      {0x80, 0xE92D500F},
      {0x84, 0xE3A00301},
      {0x88, 0xE2800C02},
      {0x8C, 0xE3E01000},
      {0x90, 0xE1C010B2},
      {0x94, 0xEF000000},
      {0x98, 0xE8BD500F},
      {0x9C, 0xE25EF004},
  };
  for (const auto& [at, word] : words) std::memcpy(&bios[at], &word, 4);
  for (size_t i = 0; i < engines().size(); ++i) {
    const Engine& engine = engines()[i];
    const Guest g{"swi_in_irq", "guard_irq_nest.gba", 0, 0, 0, Guest::kSwiReentry};
    if (skipped(g, engine)) continue;
    const std::string dir = folder(g, "record", i);
    std::vector<uint8_t> cart;
    ASSERT_TRUE(testsupport::read_binary(testsupport::test_programs_dir() + "/" + g.program, cart));
    write_file(dir + "/guest.gba", cart);
    write_file(dir + "/bios.bin", bios);
    const Env env = engine_env(engine, dir);
    const std::vector<std::string> args{"--rom",  dir + "/guest.gba", "--rom-sha1", sha1_of(cart),
                                        "--bios", dir + "/bios.bin",  "--tcp",      "0"};
    for (int run = engine.warm ? 0 : 1; run < 2; ++run) {
      GameProcess game(dir, args, env);
      const int port = listening_port(game, std::chrono::seconds(10));
      ASSERT_GT(port, 0) << engine.name << game.err();
      Client client(port);
      ASSERT_TRUE(client.connected()) << engine.name;
      EXPECT_EQ(client.ask(R"({"cmd":"run_frames","n":5})").rfind(R"({"ok":true,"frames":5,)", 0), 0u) << engine.name;
      // LR_svc 0x00000098, SPSR_svc 0x00000092, little-endian.
      EXPECT_NE(client.ask(R"({"cmd":"read_ewram","addr":"0x2001000","len":8})").find(R"("data":"9800000092000000")"),
                std::string::npos)
          << engine.name;
      client.ask(R"({"cmd":"quit"})");
      EXPECT_EQ(game.wait(std::chrono::seconds(10)), 0) << engine.name << "\n" << game.err();
    }
  }
}

// Whether a top-level window of the game's size is shown; with `destroy`,
// each such window is destroyed, as a window manager or another program may.
bool find_game_window(bool destroy) {
  Display* d = testsupport::open_watching_display();
  if (!d) return false;
  bool found = false;
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width == 720 && a.height == 480) {
        found = true;
        if (destroy) XDestroyWindow(d, children[i]);
      }
    }
    if (children) XFree(children);
  }
  XSync(d, False);
  XCloseDisplay(d);
  return found;
}

bool wait_for_game_window(std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!find_game_window(false)) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

bool destroy_game_window() { return find_game_window(true); }

// Windowed play without a bound, ended from outside while the guest is at
// its worst (about a second in): the run ends within 2 s with exit 0.
TEST_P(HostileGuest, WindowCloseAndSigtermEndWindowedPlay) {
  const Guest& g = GetParam();
  for (size_t i : {size_t(0), size_t(1)}) {
    const Engine& engine = engines()[i];
    for (const bool by_signal : {false, true}) {
      const std::string dir = folder(g, by_signal ? "sigterm" : "window_close", i);
      std::vector<std::string> args = guest_files(g, dir);
      args.insert(args.end(), {"--window", "--no-launcher"});
      GameProcess game(dir, args, engine_env(engine, dir));
      ASSERT_TRUE(wait_for_game_window(std::chrono::seconds(20))) << engine.name << " no game window";
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      const auto asked = Clock::now();
      if (by_signal)
        game.signal(SIGTERM);
      else
        ASSERT_TRUE(destroy_game_window()) << engine.name << " no game window";
      EXPECT_EQ(game.wait(std::chrono::seconds(10)), 0) << engine.name << (by_signal ? " SIGTERM" : " closed") << "\n"
                                                        << game.err();
      // A translated road's exit also waits for a compile under way.
      EXPECT_LT(std::chrono::duration<double>(Clock::now() - asked).count(), (engine.warm ? 10.0 : 2.0) * kSlower)
          << engine.name << (by_signal ? " SIGTERM" : " closed");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Guests, HostileGuest, ::testing::ValuesIn(kGuests),
                         [](const ::testing::TestParamInfo<Guest>& info) { return std::string(info.param.name); });

}  // namespace
