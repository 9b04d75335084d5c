// The game program on the shared cartridges with self-heal on: the same
// picture as the interpreter alone, with background healing and with
// synchronous healing (then, on shared and own cartridges, also the same
// registers, work RAM, clock and final pc); and a second run that loads every
// overlay from the cache and starts no compiler.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/run/child_process.h"
#include "tests/support/picture.h"
#include "tests/support/state_dump.h"

namespace {

namespace fs = std::filesystem;
using runtest::ChildResult;

// Wall-time margins stretch under the address sanitizer, which runs the
// program several times slower; the unsanitized suite holds the real ones.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlower = 4.0;
#else
constexpr double kSlower = 1.0;
#endif

std::string rom(const std::string& name) { return std::string(VELMORANT_TEST_ROMS_DIR) + "/" + name; }

std::string final_pc(const std::string& out) {
  std::smatch m;
  return std::regex_search(out, m, std::regex("final_pc=(0x[0-9a-f]+)")) ? m[1].str() : "";
}

long picture_difference(const std::string& a, const std::string& b) {
  testsupport::Rgb888Picture pa, pb;
  if (!testsupport::load_png(a, pa) || !testsupport::load_png(b, pb)) return -1;
  return testsupport::count_15bit_differences(pa, pb);
}

// The machine at the end of a run, from its state dump: the CPU record (the
// registers of every mode and the status words), EWRAM and IWRAM, video
// memory and the BIOS read state, and the time section (clock and frame
// position).
struct EndState {
  std::vector<uint8_t> cpu, work_ram, video_bios, time;
};

struct CartridgeRun {
  ChildResult result;
  std::string png;
  EndState end;
};

EndState end_state(const std::string& dump) {
  auto sections = testsupport::state_dump_sections(dump);
  EndState e;
  e.cpu = sections["CPU0"];
  e.time = sections["TIME"];
  // The memory section begins with EWRAM (256 KiB) and IWRAM (32 KiB).
  const std::vector<uint8_t>& bus = sections["BUS0"];
  constexpr size_t kWorkRam = testsupport::kDumpEwramBytes + testsupport::kDumpIwramBytes;
  if (bus.size() >= kWorkRam) {
    e.work_ram.assign(bus.begin(), bus.begin() + kWorkRam);
    // Palette, VRAM and OAM, then the last BIOS word, the BIOS readable flag
    // and the count of unmapped accesses (the clock chip after them keeps
    // the wall-clock time of the run).
    constexpr size_t kVideoAndBios = (1u + 96u + 1u) * 1024u + 4u + 1u + 8u;
    if (bus.size() >= kWorkRam + kVideoAndBios)
      e.video_bios.assign(bus.begin() + kWorkRam, bus.begin() + kWorkRam + kVideoAndBios);
  }
  return e;
}

// One headless run in its own folder with the bound `bound` ("--frames" or
// "--steps" and its count), bounded in time.
CartridgeRun run_bounded(const std::string& image, const std::string& tag, const std::vector<std::string>& bound,
                         const std::map<std::string, std::string>& env,
                         const std::string& program = VELMORANT_GAME_PROGRAM) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / tag;
  fs::create_directories(dir);
  CartridgeRun r;
  r.png = (dir / "frame.png").string();
  const std::string dump = (dir / "end.state").string();
  fs::remove(r.png);
  fs::remove(dump);
  std::vector<std::string> args{"--rom", image, "--rom-sha1", runtest::file_sha1(image), "--bios-hle"};
  args.insert(args.end(), bound.begin(), bound.end());
  for (const char* a : {"--dump-png", r.png.c_str(), "--dump-state", dump.c_str(), "--uncapped"}) args.push_back(a);
  r.result = runtest::run_program_until(
      program, args, dir.string(), env, [] { return false; }, 240);
  r.end = end_state(dump);
  return r;
}

// One headless run of `frames` frames.
CartridgeRun run_cartridge(const std::string& image, const std::string& tag, int frames,
                           const std::map<std::string, std::string>& env,
                           const std::string& program = VELMORANT_GAME_PROGRAM) {
  return run_bounded(image, tag, {"--frames", std::to_string(frames)}, env, program);
}

// The reference runs: the interpreter alone, whatever the caller's setting.
const std::map<std::string, std::string> kInterpreterOnly{{"VELMORANT_SELFHEAL_TOVREKILE", "off"}};

std::string clock_of(const std::string& out) {
  std::smatch m;
  return std::regex_search(out, m, std::regex(" cycles=([0-9]+)")) ? m[1].str() : "";
}

// The offset of the first byte where `a` and `b` differ; -1 when equal.
long first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return long(i);
  return a.size() == b.size() ? -1 : long(n);
}

// Registers, work RAM, time section, clock and final pc of `run` against the
// interpreter's.
void expect_same_end(const CartridgeRun& run, const CartridgeRun& interp) {
  EXPECT_FALSE(run.result.killed);
  EXPECT_EQ(picture_difference(run.png, interp.png), 0);
  EXPECT_EQ(final_pc(run.result.out), final_pc(interp.result.out));
  EXPECT_EQ(clock_of(run.result.out), clock_of(interp.result.out));
  EXPECT_EQ(first_difference(run.end.cpu, interp.end.cpu), -1) << "registers differ";
  EXPECT_EQ(first_difference(run.end.work_ram, interp.end.work_ram), -1) << "EWRAM (below 0x40000) or IWRAM differs";
  EXPECT_EQ(first_difference(run.end.video_bios, interp.end.video_bios), -1)
      << "video memory or BIOS read state differs (offset past IWRAM)";
  EXPECT_EQ(first_difference(run.end.time, interp.end.time), -1) << "clock or frame position differs";
}

struct Cartridge {
  const char* image;
  const char* reference;
};

class HealedCartridge : public ::testing::TestWithParam<Cartridge> {};

TEST_P(HealedCartridge, SamePictureAsTheInterpreter) {
  const Cartridge& c = GetParam();
  const std::string name = fs::path(c.image).stem().string();
  const std::string cache = (fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "cache").string();
  const CartridgeRun healed = run_cartridge(rom(c.image), name + "-background", 60,
                                            {{"VELMORANT_SELFHEAL_TOVREKILE", "on"}, {"VELMORANT_HEAL_CACHE", cache}});
  ASSERT_EQ(healed.result.exit_code, 0) << healed.result.err;
  EXPECT_NE(healed.result.out.find("self_heal_tovrekile=ENABLED"), std::string::npos) << healed.result.out;
  EXPECT_EQ(picture_difference(healed.png, rom(c.reference)), 0) << healed.png;
}

INSTANTIATE_TEST_SUITE_P(SharedCartridges, HealedCartridge,
                         ::testing::Values(Cartridge{"gba-tests/arm.gba", "expected/gba-tests-pass.png"},
                                           Cartridge{"gba-tests/thumb.gba", "expected/gba-tests-pass.png"},
                                           Cartridge{"gba-tests/memory.gba", "expected/gba-tests-pass.png"},
                                           Cartridge{"gba-tests/nes.gba", "expected/gba-tests-pass.png"},
                                           Cartridge{"gba-tests/none.gba", "expected/gba-tests-pass.png"},
                                           Cartridge{"gba-tests/sram.gba", "expected/gba-tests-pass.png"},
                                           Cartridge{"gba-tests/hello.gba", "expected/hello.png"},
                                           Cartridge{"gba-tests/shades.gba", "expected/shades.png"},
                                           Cartridge{"gba-tests/stripes.gba", "expected/stripes.png"}),
                         [](const ::testing::TestParamInfo<Cartridge>& info) {
                           return fs::path(info.param.image).stem().string();
                         });

// Cartridges whose verdict this machine does not reach yet (the BIOS calls
// and the Flash protocols): healed, they end on the interpreter's picture.
class BackgroundHealedCartridge : public ::testing::TestWithParam<const char*> {};

TEST_P(BackgroundHealedCartridge, SamePictureAsTheInterpreterRun) {
  const std::string name = fs::path(GetParam()).stem().string();
  const std::string cache = (fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "cache").string();
  const CartridgeRun interp = run_cartridge(rom(GetParam()), name + "-background-interp", 60, kInterpreterOnly);
  const CartridgeRun healed = run_cartridge(rom(GetParam()), name + "-background", 60,
                                            {{"VELMORANT_SELFHEAL_TOVREKILE", "on"}, {"VELMORANT_HEAL_CACHE", cache}});
  ASSERT_EQ(interp.result.exit_code, 0) << interp.result.err;
  ASSERT_EQ(healed.result.exit_code, 0) << healed.result.err;
  EXPECT_EQ(picture_difference(healed.png, interp.png), 0) << healed.png;
}

INSTANTIATE_TEST_SUITE_P(SharedCartridges, BackgroundHealedCartridge,
                         ::testing::Values("gba-tests/bios.gba", "gba-tests/flash64.gba", "gba-tests/flash128.gba"),
                         [](const auto& info) { return fs::path(info.param).stem().string(); });

// A cartridge and the compiler its overlays are built with ("" the default).
// A part [from, to) of a large cartridge has g++ build only the functions
// that begin there, so that its parts compile in cases of their own, side by
// side: the rest, which the run needs native to reach the part (a straight
// run of tests ends in a tail dispatch to the next), are built by tcc, which
// takes the same source in a fraction of the time. to 0: no parts.
struct SyncCase {
  std::string image;
  std::string backend;
  uint32_t from = 0;
  uint32_t to = 0;
};

std::string sync_case_name(const SyncCase& c) {
  std::string name = fs::path(c.image).stem().string() + (c.backend.empty() ? "" : "_" + c.backend);
  if (c.to) {
    char part[24];
    std::snprintf(part, sizeof part, "_%04X_%04X", c.from & 0xFFFFFFu, (c.to - 1) & 0xFFFFFFu);
    name += part;
  }
  return name;
}

void PrintTo(const SyncCase& c, std::ostream* os) { *os << sync_case_name(c); }

std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  for (std::string rest = path ? path : ""; !rest.empty();) {
    const size_t colon = rest.find(':');
    const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    if (fs::exists(candidate)) return candidate.string();
  }
  return {};
}

// A fresh folder of the test's with the machine's g++ behind a script of its
// own there, whose `prelude` runs first: the script's path, empty when no
// g++ is installed.
std::string wrapped_gxx(const fs::path& dir, const std::string& prelude) {
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  const std::string gxx = on_path("g++");
  if (gxx.empty()) return {};
  const std::string compiler = (dir / "g++").string();
  std::ofstream(compiler) << "#!/bin/sh\n" << prelude << "exec " << gxx << " \"$@\"\n";
  fs::permissions(compiler, fs::perms::owner_all);
  return compiler;
}

// The translator's switches for a run that heals with `compiler` into
// `cache`, waiting for each compile when `sync`.
std::map<std::string, std::string> gcc_road(const std::string& compiler, const std::string& cache, bool sync = false) {
  std::map<std::string, std::string> env{{"VELMORANT_SELFHEAL_TOVREKILE", "on"},
                                         {"VELMORANT_HEAL_BACKEND", "gcc"},
                                         {"VELMORANT_HEAL_CXX", compiler},
                                         {"VELMORANT_HEAL_CACHE", cache}};
  if (sync) env["VELMORANT_SYNC_OVERLAY_HEAL"] = "1";
  return env;
}

// wrapped_gxx's script that writes one line to `runs` for each compiler run:
// "run", then the functions of the source it compiles ("func_XXXXXXXX(void)").
std::string logging_gxx(const fs::path& dir, const std::string& runs) {
  return wrapped_gxx(dir,
                     "for a; do last=$a; done\n[ \"$1\" = -print-prog-name=ld ] || echo run $(grep -o "
                     "'func_[0-9A-F]*(void)' \"$last\") >> " +
                         runs + "\n");
}

// The lines logging_gxx wrote, one a compiler run.
std::vector<std::string> compiler_runs(const std::string& runs) {
  std::vector<std::string> lines;
  std::ifstream in(runs);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// How a run's line names the function at `pc`.
std::string function_text(uint32_t pc) {
  char text[24];
  std::snprintf(text, sizeof text, "func_%08X(", pc);
  return text;
}

// The default road with g++ behind a script of the test's in `dir` (run
// after `prelude`), telling what it heals; empty when g++ is not installed.
std::map<std::string, std::string> verbose_gcc_road(const fs::path& dir, const std::string& prelude = "") {
  const std::string compiler = wrapped_gxx(dir, prelude);
  if (compiler.empty()) return {};
  std::map<std::string, std::string> road = gcc_road(compiler, (dir / "cache").string());
  road["VELMORANT_SELFHEAL_VERBOSE"] = "1";
  return road;
}

// The g++ of a part: the compile job names its source after the function's
// address; outside the part, tcc builds it from g++'s arguments less those
// of C++ and of optimisation (g++ too where no tcc is installed).
std::string part_compiler(const fs::path& dir, uint32_t from, uint32_t to) {
  if (on_path("tcc").empty()) from = 0, to = 0xFFFFFFFFu;
  fs::create_directories(dir);
  const fs::path script = dir / "g++-part";
  std::ofstream out(script);
  out << "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in *.c) f=${a##*/};; esac; done\n"
      << "pc=$((0x${f%%_*}))\n"
      << "if [ \"$pc\" -ge " << from << " ] && [ \"$pc\" -lt " << to << " ]; then exec " << on_path("g++")
      << " \"$@\"; fi\n"
      << "kept=; skip=0\nfor a in \"$@\"; do\n"
      << "  if [ $skip = 1 ]; then skip=0; continue; fi\n"
      << "  case \"$a\" in -O2|-std=*|-fno-exceptions|-fno-rtti|-w) ;; -x) skip=1 ;; *) kept=\"$kept $a\" ;; esac\n"
      << "done\nexec " << on_path("tcc") << " $kept\n";
  out.close();
  fs::permissions(script, fs::perms::owner_all);
  return script.string();
}

class SyncHealedCartridge : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncHealedCartridge, SameStateAsTheInterpreterThenWarmFromTheCache) {
  const std::string image = GetParam().image;
  const std::string name = sync_case_name(GetParam());
  const std::string cache = (fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / ("sync-cache-" + name)).string();
  testsupport::remove_tree(cache);
  const CartridgeRun interp = run_cartridge(image, name + "-interp", 60, kInterpreterOnly);
  std::map<std::string, std::string> heal{
      {"VELMORANT_SELFHEAL_TOVREKILE", "on"}, {"VELMORANT_SYNC_OVERLAY_HEAL", "1"}, {"VELMORANT_HEAL_CACHE", cache}};
  if (!GetParam().backend.empty()) heal["VELMORANT_HEAL_BACKEND"] = GetParam().backend;
  if (GetParam().to) {
    heal["VELMORANT_HEAL_BACKEND"] = "gcc";
    heal["VELMORANT_HEAL_CXX"] =
        part_compiler(fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / name, GetParam().from, GetParam().to);
  }
  const CartridgeRun synced = run_cartridge(image, name + "-sync", 60, heal);
  ASSERT_EQ(interp.result.exit_code, 0) << interp.result.err;
  ASSERT_EQ(synced.result.exit_code, 0) << synced.result.err;
  ASSERT_FALSE(interp.end.cpu.empty());
  ASSERT_FALSE(interp.end.work_ram.empty());
  ASSERT_FALSE(clock_of(interp.result.out).empty()) << interp.result.out;
  EXPECT_EQ(synced.result.err.find("compile FAILED"), std::string::npos) << synced.result.err;
  expect_same_end(synced, interp);

  // The second run finds every overlay in the cache: nothing is compiled
  // (a compiler that cannot start would fail each compile).
  std::map<std::string, std::string> warm_env = heal;
  warm_env["VELMORANT_HEAL_CXX"] = "/nonexistent/g++";
  warm_env["PATH"] = "/nonexistent";
  const CartridgeRun warm = run_cartridge(image, name + "-warm", 60, warm_env);
  ASSERT_EQ(warm.result.exit_code, 0) << warm.result.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(warm.result.out, m, std::regex("warm_loaded=([0-9]+)"))) << warm.result.out;
  EXPECT_GT(std::stoi(m[1].str()), 0);
  EXPECT_EQ(warm.result.err.find("compile FAILED"), std::string::npos) << warm.result.err;
  expect_same_end(warm, interp);
}

std::vector<SyncCase> sync_cases() {
  std::vector<SyncCase> cases{
      SyncCase{rom("gba-tests/arm.gba"), "", 0x08000000u, 0x08000800u},
      SyncCase{rom("gba-tests/arm.gba"), "", 0x08000800u, 0x08001000u},
      SyncCase{rom("gba-tests/arm.gba"), "", 0x08001000u, 0x08001800u},
      SyncCase{rom("gba-tests/arm.gba"), "", 0x08001800u, 0x08002000u},
      SyncCase{rom("gba-tests/thumb.gba"), "", 0x08000000u, 0x08000500u},
      SyncCase{rom("gba-tests/thumb.gba"), "", 0x08000500u, 0x08001000u},
      SyncCase{rom("gba-tests/memory.gba"), ""},
      SyncCase{rom("gba-tests/bios.gba"), ""},
      SyncCase{rom("gba-tests/nes.gba"), ""},
      SyncCase{rom("gba-tests/none.gba"), ""},
      SyncCase{rom("gba-tests/sram.gba"), ""},
      SyncCase{rom("gba-tests/flash64.gba"), "", 0x08000000u, 0x08000400u},
      SyncCase{rom("gba-tests/flash64.gba"), "", 0x08000400u, 0x08001000u},
      SyncCase{rom("gba-tests/flash128.gba"), "", 0x08000000u, 0x08000400u},
      SyncCase{rom("gba-tests/flash128.gba"), "", 0x08000400u, 0x08001000u},
      SyncCase{rom("gba-tests/hello.gba"), ""},
      SyncCase{rom("gba-tests/shades.gba"), ""},
      SyncCase{rom("gba-tests/stripes.gba"), ""},
      SyncCase{rom("gba-tests/unsafe.gba"), ""},
      SyncCase{rom("gba-tests/arm.gba"), "tcc"},
      SyncCase{rom("gba-tests/sram.gba"), "tcc"},
      // The generated instruction cartridges: tcc builds every function the
      // first frames reach (a few large objects, minutes with g++); g++ builds
      // a few of FuzzARM's small ARM and Thumb case functions.
      SyncCase{rom("fuzzarm/ARM_DataProcessing.gba"), "tcc"},
      SyncCase{rom("fuzzarm/ARM_Any.gba"), "tcc"},
      SyncCase{rom("fuzzarm/THUMB_DataProcessing.gba"), "tcc"},
      SyncCase{rom("fuzzarm/THUMB_Any.gba"), "tcc"},
      SyncCase{rom("fuzzarm/FuzzARM.gba"), "tcc"},
      SyncCase{rom("fuzzarm/FuzzARM.gba"), "", 0x08031310u, 0x08031330u},
      SyncCase{rom("fuzzarm/FuzzARM.gba"), "", 0x08031558u, 0x08031568u},
      SyncCase{std::string(VELMORANT_TESTPROGS_DIR) + "/run_cpu.gba", ""},
      SyncCase{std::string(VELMORANT_TESTPROGS_DIR) + "/run_game_like.gba", ""},
      SyncCase{std::string(VELMORANT_TESTPROGS_DIR) + "/run_cpu.gba", "tcc"},
      SyncCase{std::string(VELMORANT_TESTPROGS_DIR) + "/run_game_like.gba", "tcc"},
  };
  // Our own programs (the timing programs are compared by the timing suite);
  // those written without a header run behind one (the _cart images).
  for (const char* program : {"block_forms",
                              "video_line_effects",
                              "io_interrupts",
                              "bridge_vblank_wait",
                              "guard_irq_nest",
                              "guard_privileged_loop",
                              "guard_swi_wait",
                              "host_tone",
                              "mods_cheat",
                              "mods_hooks",
                              "runctl_keys",
                              "ws_block",
                              "selfheal_thumb_cart",
                              "audio_fifo_cart",
                              "selfheal_arm_cart",
                              "armv4t_bench_cart",
                              "bench_game_frame",
                              "selfheal_leaf_calls",
                              "selfheal_framed_calls",
                              "selfheal_forward_branches",
                              "homebrew_life_buffered"})
    cases.push_back({std::string(VELMORANT_TESTPROGS_DIR) + "/" + program + ".gba", ""});
  for (const char* program :
       {"block_forms", "video_line_effects", "io_interrupts", "guard_swi_wait", "selfheal_thumb_cart",
        "audio_fifo_cart", "selfheal_arm_cart", "armv4t_bench_cart", "bench_game_frame", "selfheal_leaf_calls",
        "selfheal_framed_calls", "selfheal_forward_branches", "homebrew_life_buffered"})
    cases.push_back({std::string(VELMORANT_TESTPROGS_DIR) + "/" + program + ".gba", "tcc"});
  return cases;
}

// The shared instruction-set cartridges end in a branch to itself (those
// with the most functions to compile in parts of their images); the
// cartridges of our own run ARM and Thumb work without waiting, wait for
// VBlank through the BIOS with interrupts, DMA and timers, halt, take timer
// interrupts every 256 cycles inside cartridge-to-IWRAM copies, change the
// wait control and the prefetch buffer between rounds, or compiled from C
// turn the buffer on first as games do. Some run with tcc's
// overlays as well, which take the same batched forms.
INSTANTIATE_TEST_SUITE_P(Cartridges, SyncHealedCartridge, ::testing::ValuesIn(sync_cases()),
                         [](const auto& info) { return sync_case_name(info.param); });

// The cache's objects cut short (a power cut before their data reached the
// disk): the next start neither crashes nor gives up on those functions, it
// builds them again, and the start after that loads them without a compiler.
TEST(HealCache, CutObjectsAreBuiltAgainAtTheNextStart) {
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/run_cpu.gba";
  const std::string cache = (fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "cut-cache").string();
  testsupport::remove_tree(cache);
  const std::map<std::string, std::string> heal{
      {"VELMORANT_SELFHEAL_TOVREKILE", "on"}, {"VELMORANT_SYNC_OVERLAY_HEAL", "1"}, {"VELMORANT_HEAL_CACHE", cache}};
  const CartridgeRun interp = run_cartridge(image, "cut-interp", 30, kInterpreterOnly);
  const CartridgeRun first = run_cartridge(image, "cut-first", 30, heal);
  ASSERT_EQ(first.result.exit_code, 0) << first.result.err;
  int cut = 0;
  for (const auto& e : fs::recursive_directory_iterator(cache))
    if (e.path().extension() == ".so") {
      fs::resize_file(e.path(), fs::file_size(e.path()) / 3);
      ++cut;
    }
  ASSERT_GT(cut, 0);

  const CartridgeRun again = run_cartridge(image, "cut-again", 30, heal);
  ASSERT_EQ(again.result.exit_code, 0) << again.result.err;
  EXPECT_EQ(again.result.err.find("compile FAILED"), std::string::npos) << again.result.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(again.result.out, m, std::regex("healed_native=([0-9]+)"))) << again.result.out;
  const int healed_again = std::stoi(m[1].str());
  EXPECT_GT(healed_again, 0);
  expect_same_end(again, interp);
  // A compile builds the functions found beside its own too: the cache may
  // now hold more objects than were cut.
  int objects = 0;
  for (const auto& e : fs::recursive_directory_iterator(cache)) objects += e.path().extension() == ".so";
  EXPECT_GE(objects, cut);

  std::map<std::string, std::string> warm_env = heal;
  warm_env["VELMORANT_HEAL_CXX"] = "/nonexistent/g++";
  warm_env["PATH"] = "/nonexistent";
  const CartridgeRun warm = run_cartridge(image, "cut-warm", 30, warm_env);
  ASSERT_EQ(warm.result.exit_code, 0) << warm.result.err;
  ASSERT_TRUE(std::regex_search(warm.result.out, m, std::regex("warm_loaded=([0-9]+)"))) << warm.result.out;
  EXPECT_EQ(std::stoi(m[1].str()), objects) << "the start finds every object";
  ASSERT_TRUE(std::regex_search(warm.result.out, m, std::regex("healed_native=([0-9]+)"))) << warm.result.out;
  EXPECT_EQ(std::stoi(m[1].str()), healed_again) << "every rebuilt object loads at its function's first dispatch";
  // The end says what of the guest's thread's time went to self-heal work,
  // and how many objects it read and mapped.
  ASSERT_TRUE(std::regex_search(warm.result.out, m,
                                std::regex("self_heal_guest_thread handoff_us=[0-9]+ longest_us=[0-9]+ "
                                           "loads=([0-9]+)")))
      << warm.result.out;
  EXPECT_EQ(std::stoi(m[1].str()), healed_again);
}

// tcc's code for a function that loops without waiting costs more host
// instructions than the interpreter: the default road leaves such a function
// (the CPU-bound loops here, and a main loop whose work ends in a wait for
// the next frame) interpreted, as the object built for it records, without
// building it again; the run ends as the interpreter's does.
TEST(HealCache, TccObjectsThatDoNotPayStayInterpreted) {
  if (on_path("tcc").empty()) GTEST_SKIP() << "tcc is not installed";
  for (const std::string program : {"run_cpu", "run_work_wait"}) {
    SCOPED_TRACE(program);
    const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/" + program + ".gba";
    const std::string cache =
        (fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / ("slower-cache-" + program)).string();
    testsupport::remove_tree(cache);
    std::map<std::string, std::string> heal{{"VELMORANT_SELFHEAL_TOVREKILE", "on"},
                                            {"VELMORANT_SYNC_OVERLAY_HEAL", "1"},
                                            {"VELMORANT_HEAL_BACKEND", "tcc"},
                                            {"VELMORANT_HEAL_CACHE", cache}};
    const CartridgeRun interp = run_cartridge(image, "slower-interp-" + program, 60, kInterpreterOnly);
    const CartridgeRun filled = run_cartridge(image, "slower-fill-" + program, 60, heal);
    ASSERT_EQ(filled.result.exit_code, 0) << filled.result.err;
    int objects = 0;
    for (const auto& e : fs::recursive_directory_iterator(cache)) objects += e.path().extension() == ".so";

    heal.erase("VELMORANT_SYNC_OVERLAY_HEAL");
    heal["VELMORANT_HEAL_TCC"] = "/nonexistent/tcc";
    heal["PATH"] = "/nonexistent";
    const CartridgeRun warm = run_cartridge(image, "slower-warm-" + program, 60, heal);
    ASSERT_EQ(warm.result.exit_code, 0) << warm.result.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(warm.result.out, m, std::regex("warm_loaded=([0-9]+)"))) << warm.result.out;
    ASSERT_GT(objects, 0);
    EXPECT_EQ(std::stoi(m[1].str()), objects) << "the start finds every object";
    ASSERT_TRUE(std::regex_search(warm.result.out, m, std::regex("healed_native=([0-9]+)"))) << warm.result.out;
    EXPECT_LT(std::stoi(m[1].str()), objects) << "the objects that do not pay are not loaded";
    EXPECT_EQ(warm.result.err.find("compile FAILED"), std::string::npos)
        << "nothing is built again: " << warm.result.err;
    EXPECT_NE(warm.result.out.find("[not native: its tcc code runs slower than the interpreter"), std::string::npos)
        << warm.result.out;
    expect_same_end(warm, interp);
  }
}

// The program copied elsewhere with what the build puts beside it (as an
// installation has it) compiles against the overlay header there; with
// another header there it compiles nothing, and says why; without that
// header it says so at start and plays on the interpreter, trying no
// compile.
TEST(HealedProgram, MovedProgramCompilesAgainstTheHeaderBesideIt) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "moved-program";
  testsupport::remove_tree(dir);
  fs::create_directories(dir / "bin");
  const fs::path built = fs::path(VELMORANT_GAME_PROGRAM);
  const fs::path program = dir / "bin" / built.filename();
  fs::copy_file(built, program);
  fs::copy(built.parent_path() / "overlay_toolchain", dir / "bin" / "overlay_toolchain", fs::copy_options::recursive);
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/run_cpu.gba";
  const std::map<std::string, std::string> heal{{"VELMORANT_SELFHEAL_TOVREKILE", "on"},
                                                {"VELMORANT_SYNC_OVERLAY_HEAL", "1"},
                                                {"VELMORANT_HEAL_CACHE", (dir / "cache").string()}};
  const CartridgeRun moved = run_cartridge(image, "moved-run", 10, heal, program.string());
  ASSERT_EQ(moved.result.exit_code, 0) << moved.result.err;
  EXPECT_EQ(moved.result.err.find("compile FAILED"), std::string::npos) << moved.result.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(moved.result.out, m, std::regex("healed_native=([0-9]+)"))) << moved.result.out;
  EXPECT_GT(std::stoi(m[1].str()), 0);

  // Another header of the same size beside it: no compile runs against it.
  const fs::path header = dir / "bin" / "overlay_toolchain" / "include" / "overlay_runtime_arm.h";
  {
    std::fstream edit(header, std::ios::in | std::ios::out | std::ios::binary);
    char c = 0;
    edit.seekg(0);
    edit.get(c);
    edit.seekp(0);
    edit.put(char(c ^ 0x20));
  }
  testsupport::remove_tree(dir / "cache");
  const CartridgeRun other = run_cartridge(image, "moved-other-header", 10, heal, program.string());
  ASSERT_EQ(other.result.exit_code, 0) << other.result.err;
  EXPECT_NE(other.result.err.find("is not the one this program was built with"), std::string::npos) << other.result.err;
  EXPECT_EQ(other.result.err.find(" compiling "), std::string::npos) << "no compiler runs: " << other.result.err;
  ASSERT_TRUE(std::regex_search(other.result.out, m, std::regex("healed_native=([0-9]+)"))) << other.result.out;
  EXPECT_EQ(std::stoi(m[1].str()), 0);

  testsupport::remove_tree(dir / "bin" / "overlay_toolchain");
  testsupport::remove_tree(dir / "cache");
  const CartridgeRun bare = run_cartridge(image, "moved-bare", 10, heal, program.string());
  ASSERT_EQ(bare.result.exit_code, 0) << bare.result.err;
  EXPECT_NE(bare.result.err.find("no overlay header beside the program"), std::string::npos) << bare.result.err;
  EXPECT_EQ(bare.result.err.find(" compiling "), std::string::npos) << "no compiler runs: " << bare.result.err;
}

// The exit report says why each function that failed stays on the
// interpreter: on a game-like cartridge with the built-in BIOS these are the
// BIOS's own vectors and handler, which have no image to be compiled from.
TEST(HealReport, SaysWhyEachFailedFunctionStaysInterpreted) {
  const std::string cache = (fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "report-cache").string();
  testsupport::remove_tree(cache);
  const CartridgeRun run = run_cartridge(std::string(VELMORANT_TESTPROGS_DIR) + "/run_game_like.gba", "report", 30,
                                         {{"VELMORANT_SELFHEAL_TOVREKILE", "on"},
                                          {"VELMORANT_SYNC_OVERLAY_HEAL", "1"},
                                          {"VELMORANT_SELFHEAL_VERBOSE", "1"},
                                          {"VELMORANT_HEAL_CACHE", cache}});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.result.out, m, std::regex(" failed=([0-9]+)"))) << run.result.out;
  const int failed = std::stoi(m[1].str());
  EXPECT_GT(failed, 0);
  const std::regex reason(R"(bridged 0x0000[0-9A-F]{4} \(arm\) x[0-9]+ \[not native: BIOS code, and no BIOS image)");
  const auto said =
      std::distance(std::sregex_iterator(run.result.out.begin(), run.result.out.end(), reason), std::sregex_iterator());
  EXPECT_EQ(said, failed) << run.result.out;
  EXPECT_NE(run.result.err.find("stays on the interpreter: BIOS code"), std::string::npos) << run.result.err;
}

// A compiler that never finishes does not hold the program at its end: the
// run's last frame comes, and the program exits after a short grace for the
// compile under way, killing it.
TEST(HealCache, ExitDoesNotWaitForAStuckCompiler) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "stuck-compiler";
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  const std::string compiler = (dir / "g++").string();
  {
    std::ofstream script(compiler);
    script << "#!/bin/sh\nexec sleep 300\n";
  }
  fs::permissions(compiler, fs::perms::owner_all);
  const auto start = std::chrono::steady_clock::now();
  const CartridgeRun run = run_cartridge(std::string(VELMORANT_TESTPROGS_DIR) + "/run_cpu.gba", "stuck-run", 30,
                                         gcc_road(compiler, (dir / "cache").string()));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_FALSE(run.result.killed);
  EXPECT_LT(took, std::chrono::seconds(60)) << "the exit waited for the compiler";
}

// A synchronous heal builds the short functions found beside a miss in the
// same compiler run, each into an object of its own: fewer runs than
// objects, and the next start finds them all and runs no compiler. The
// pieces that go on one after another through a condition (the cartridge's
// tests, each passed on to the next) are found beside the first.
TEST(HealCache, OneCompilerRunBuildsTheFunctionsFoundBesideItsOwn) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "batched";
  const std::string runs = (dir / "runs").string();
  const std::string compiler = logging_gxx(dir, runs);
  if (compiler.empty()) GTEST_SKIP() << "g++ is not installed";
  const std::string cache = (dir / "cache").string();
  const std::map<std::string, std::string> heal = gcc_road(compiler, cache, true);
  const std::string image = std::string(VELMORANT_TEST_ROMS_DIR) + "/gba-tests/arm.gba";
  const CartridgeRun interp = run_cartridge(image, "batched-interp", 30, kInterpreterOnly);
  const CartridgeRun healed = run_cartridge(image, "batched-heal", 30, heal);
  ASSERT_EQ(healed.result.exit_code, 0) << healed.result.err;
  expect_same_end(healed, interp);
  int objects = 0;
  for (const auto& e : fs::recursive_directory_iterator(cache)) objects += e.path().extension() == ".so";
  const int runs_taken = int(compiler_runs(runs).size());
  EXPECT_GT(runs_taken, 0);
  EXPECT_LT(2 * runs_taken, objects) << "most objects come from a run that built another's";
  {
    // arm.gba's first tests, 0x0800010C to 0x08000260, twenty bytes each.
    int chained = 0;
    for (const std::string& line : compiler_runs(runs)) {
      bool all = true;
      for (uint32_t pc = 0x0800010Cu; pc <= 0x08000260u; pc += 0x14)
        all &= line.find(function_text(pc)) != std::string::npos;
      chained += all;
    }
    EXPECT_EQ(chained, 1) << "the tests one after another in one run";
  }

  const CartridgeRun warm = run_cartridge(image, "batched-warm", 30, heal);
  ASSERT_EQ(warm.result.exit_code, 0) << warm.result.err;
  EXPECT_EQ(int(compiler_runs(runs).size()), runs_taken) << "the next start compiles nothing";
  std::smatch m;
  ASSERT_TRUE(std::regex_search(warm.result.out, m, std::regex("warm_loaded=([0-9]+)"))) << warm.result.out;
  EXPECT_EQ(std::stoi(m[1].str()), objects);
  expect_same_end(warm, interp);
}

// The address of each symbol of a test program's ELF file that `names`
// lists, from the cross toolchain's nm; empty when it cannot be read.
std::map<std::string, uint32_t> program_symbols(const std::string& program, const std::vector<std::string>& names) {
  std::map<std::string, uint32_t> found;
  const std::string nm = on_path("arm-none-eabi-nm");
  if (nm.empty()) return found;
  const std::string elf = std::string(VELMORANT_TESTPROGS_DIR) + "/" + program + ".elf";
  FILE* p = popen(("'" + nm + "' '" + elf + "'").c_str(), "r");
  if (!p) return found;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    char kind = 0;
    char name[200];
    unsigned long address = 0;
    if (std::sscanf(line, "%lx %c %199s", &address, &kind, name) == 3 &&
        std::find(names.begin(), names.end(), name) != names.end())
      found[name] = uint32_t(address);
  }
  pclose(p);
  return found;
}

// Thumb code compiled from C reaches the compiler's ARM division routines
// through interworking veneers (a Thumb "bx pc", then an ARM branch on): the
// compiler run that builds a caller builds the veneer and the ARM routine
// it leads to as well, rather than one layer of calls at each later miss.
TEST(HealCache, ACompilerRunFollowsAVeneerIntoTheArmCodeItLeadsTo) {
  const std::map<std::string, uint32_t> symbols =
      program_symbols("homebrew_snake", {"____aeabi_idivmod_from_thumb", "__aeabi_idivmod"});
  if (symbols.size() != 2) GTEST_SKIP() << "the program's symbols cannot be read";
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "veneers";
  const std::string runs = (dir / "runs").string();
  const std::string compiler = logging_gxx(dir, runs);
  if (compiler.empty()) GTEST_SKIP() << "g++ is not installed";
  const std::string cache = (dir / "cache").string();
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/homebrew_snake.gba";
  const CartridgeRun interp = run_cartridge(image, "veneers-interp", 60, kInterpreterOnly);
  const CartridgeRun healed = run_cartridge(image, "veneers-heal", 60, gcc_road(compiler, cache, true));
  ASSERT_EQ(healed.result.exit_code, 0) << healed.result.err;
  expect_same_end(healed, interp);
  const uint32_t veneer = symbols.at("____aeabi_idivmod_from_thumb");
  const std::string thumb_half = function_text(veneer), arm_half = function_text(veneer + 4),
                    routine = function_text(symbols.at("__aeabi_idivmod"));
  int together = 0, with_veneer = 0;
  for (const std::string& line : compiler_runs(runs)) {
    if (line.find(thumb_half) == std::string::npos) continue;
    ++with_veneer;
    together += line.find(arm_half) != std::string::npos && line.find(routine) != std::string::npos;
  }
  EXPECT_EQ(with_veneer, 1) << "the veneer is built once";
  EXPECT_EQ(together, 1) << "the veneer's ARM half and the routine it branches to are built in the same run";
}

// The main ranges of the objects in a cache, from their sources' head lines:
// {start, end} by object.
std::vector<std::pair<uint32_t, uint32_t>> object_ranges(const std::string& cache) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  const std::regex head("// function 0x([0-9A-Fa-f]+) mode=(arm|thumb) end=0x([0-9A-Fa-f]+)");
  for (const auto& e : fs::recursive_directory_iterator(cache)) {
    if (e.path().extension() != ".c") continue;
    std::ifstream in(e.path());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::smatch m;
    if (std::regex_search(text, m, head))
      ranges.emplace_back(uint32_t(std::stoul(m[1].str(), nullptr, 16)), uint32_t(std::stoul(m[3].str(), nullptr, 16)));
  }
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

// Entries found one after another inside one stretch of code (the homebrew
// programs' loops: particles' 0x0800025A is missed before 0x08000244, whose
// stretch runs through it): the later object ends where the earlier one
// begins instead of emitting its instructions again, so no guest instruction
// lies in two objects, and the run still ends as the interpreter's.
TEST(HealCache, NoInstructionIsBuiltIntoTwoObjects) {
  for (const char* program : {"homebrew_particles", "homebrew_snake", "homebrew_life"}) {
    SCOPED_TRACE(program);
    const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / (std::string("once-") + program);
    testsupport::remove_tree(dir);
    const std::string cache = (dir / "cache").string();
    const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/" + program + ".gba";
    std::map<std::string, std::string> heal{
        {"VELMORANT_SELFHEAL_TOVREKILE", "on"}, {"VELMORANT_SYNC_OVERLAY_HEAL", "1"}, {"VELMORANT_HEAL_CACHE", cache}};
    const CartridgeRun interp = run_cartridge(image, std::string("once-interp-") + program, 60, kInterpreterOnly);
    const CartridgeRun healed = run_cartridge(image, std::string("once-heal-") + program, 60, heal);
    ASSERT_EQ(healed.result.exit_code, 0) << healed.result.err;
    EXPECT_EQ(healed.result.err.find("compile FAILED"), std::string::npos) << healed.result.err;
    expect_same_end(healed, interp);
    const auto ranges = object_ranges(cache);
    ASSERT_GT(ranges.size(), 2u);
    for (size_t i = 1; i < ranges.size(); ++i)
      EXPECT_LE(ranges[i - 1].second, ranges[i].first)
          << std::hex << "[0x" << ranges[i - 1].first << ", 0x" << ranges[i - 1].second << ") and [0x"
          << ranges[i].first << ", 0x" << ranges[i].second << ") overlap";
  }
}

// A function of 3,000 straight instructions (selfheal_long_function) made
// one object no compile finished within its CPU time, so it stayed on the
// interpreter: objects now hold a bounded stretch, the rest goes on in the
// next object, and the run is native to the interpreter's end.
TEST(HealCache, AFunctionTooLongForOneCompileIsBuiltInParts) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "long-function";
  testsupport::remove_tree(dir);
  const std::string cache = (dir / "cache").string();
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/selfheal_long_function.gba";
  const std::map<std::string, std::string> heal{
      {"VELMORANT_SELFHEAL_TOVREKILE", "on"}, {"VELMORANT_SYNC_OVERLAY_HEAL", "1"}, {"VELMORANT_HEAL_CACHE", cache}};
  const CartridgeRun interp = run_cartridge(image, "long-interp", 30, kInterpreterOnly);
  const CartridgeRun healed = run_cartridge(image, "long-heal", 30, heal);
  ASSERT_EQ(healed.result.exit_code, 0) << healed.result.err;
  EXPECT_EQ(healed.result.err.find("compile FAILED"), std::string::npos) << healed.result.err;
  expect_same_end(healed, interp);
  // The 3,001 instructions of the function after the main loop, covered by
  // objects none longer than a few hundred instructions.
  uint32_t covered = 0;
  for (const auto& [start, end] : object_ranges(cache)) {
    EXPECT_LE(end - start, 4u * 1024u) << std::hex << "[0x" << start << ", 0x" << end << ")";
    covered += (end - start) / 4u;
  }
  EXPECT_GT(covered, 3000u);
}

// A session shorter than its compile ends without waiting for it: the
// compile finishes on its own, and the next start seals its object into
// place and runs the function natively, to the interpreter's end.
TEST(HealCache, ShortRunEndsBeforeItsCompileAndTheNextStartUsesTheObject) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "short-run";
  constexpr int kCompileDelaySeconds = 8;
  const std::string compiler = wrapped_gxx(dir, "sleep " + std::to_string(kCompileDelaySeconds) + "\n");
  if (compiler.empty()) GTEST_SKIP() << "g++ is not installed";
  const std::string cache = (dir / "cache").string();
  const std::map<std::string, std::string> road = gcc_road(compiler, cache);
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/run_cpu.gba";
  const CartridgeRun interp = run_cartridge(image, "short-interp", 60, kInterpreterOnly);
  const auto start = std::chrono::steady_clock::now();
  const CartridgeRun first = run_cartridge(image, "short-first", 60, road);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(first.result.exit_code, 0) << first.result.err;
  EXPECT_LT(took, std::chrono::seconds(kCompileDelaySeconds - 2)) << "the end waited for the compile";
  const auto compiling = [&] {
    for (const auto& e : fs::recursive_directory_iterator(cache))
      if (e.path().extension() == ".lock") return true;
    return false;
  };
  ASSERT_TRUE(compiling()) << "a compile was under way at the end";
  // It finishes alone; its lock then stays for the next start to settle.
  const auto finished = [&] {
    for (const auto& e : fs::recursive_directory_iterator(cache))
      if (e.path().string().ends_with(".so.done")) return true;
    return false;
  };
  for (int i = 0; i < 1200 && !finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(finished()) << "the compile left running did not finish";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its last process (the rename) ends

  const CartridgeRun next = run_cartridge(image, "short-next", 60, road);
  ASSERT_EQ(next.result.exit_code, 0) << next.result.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(next.result.out, m, std::regex("warm_loaded=([0-9]+)"))) << next.result.out;
  EXPECT_GE(std::stoi(m[1].str()), 1) << "the next start found the object";
  ASSERT_TRUE(std::regex_search(next.result.out, m, std::regex("native_calls=([0-9]+)"))) << next.result.out;
  EXPECT_GT(std::stoll(m[1].str()), 0) << "and ran it";
  expect_same_end(next, interp);
}

// The function stems ("%08X_%08X_%c") of the files in `cache` whose names
// end in `suffix`: objects finished or sealed, compiles under way.
std::set<std::string> function_stems(const std::string& cache, const char* suffix) {
  std::set<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(cache)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(suffix) && name.size() > 19 && name[8] == '_' && name[17] == '_')
      found.insert(name.substr(0, 19));
  }
  return found;
}

// Waits (two minutes at most) until the compiles that sessions on `cache`
// left running have finished: each lock, which stays for the next start to
// settle, has its finished object beside it. `started`: at least one such
// compile is expected.
void wait_for_compiles_left(const std::string& cache, bool started) {
  const auto running = [&] {
    std::set<std::string> locks, done;
    for (const auto& e : fs::recursive_directory_iterator(cache)) {
      const std::string name = e.path().string();
      if (name.ends_with(".lock")) locks.insert(name.substr(0, name.size() - 5));
      if (name.ends_with(".so.done")) done.insert(name.substr(0, name.size() - 8));
    }
    return (started && locks.empty()) || locks != done;
  };
  for (int i = 0; i < 1200 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the runs' last renames
}

// The default road over sessions shorter than their compiles (each left to
// finish on its own, the next start taking its object): a function whose
// compile an earlier session left running waits for it, although an entry
// met inside it since (snake's step, whose shared epilogue its later
// branches reach) now ends its stretch sooner, so that no function is
// compiled twice under two keys, the first compile thrown away. After the
// compiles end, a last session runs natively to the interpreter's end.
TEST(HealCache, SessionsShorterThanTheirCompilesBuildEachFunctionOnce) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "short-sessions";
  const std::string compiler = wrapped_gxx(dir, "");
  if (compiler.empty()) GTEST_SKIP() << "g++ is not installed";
  const std::string cache = (dir / "cache").string();
  const std::map<std::string, std::string> road = gcc_road(compiler, cache);
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/homebrew_snake.gba";
  constexpr int kFrames = 3000;
  const CartridgeRun interp = run_cartridge(image, "short-sessions-interp", kFrames, kInterpreterOnly);
  for (int session = 1; session <= 6; ++session) {
    const CartridgeRun run = run_cartridge(image, "short-sessions-" + std::to_string(session), kFrames, road);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  }
  wait_for_compiles_left(cache, true);
  const CartridgeRun last = run_cartridge(image, "short-sessions-last", kFrames, road);
  ASSERT_EQ(last.result.exit_code, 0) << last.result.err;
  expect_same_end(last, interp);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(last.result.out, m, std::regex("native_calls=([0-9]+)"))) << last.result.out;
  EXPECT_GT(std::stoll(m[1].str()), 0);
  // The keys each function's sources were written under ("PC_CRC_m...").
  std::map<std::string, std::set<std::string>> keys;
  for (const auto& e : fs::recursive_directory_iterator(cache)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() == ".c" && name.size() > 19 && name[8] == '_' && name[17] == '_')
      keys[name.substr(0, 8) + name.substr(17, 2)].insert(name.substr(9, 8));
  }
  ASSERT_FALSE(keys.empty());
  for (const auto& [function, crcs] : keys) EXPECT_EQ(crcs.size(), 1u) << function << " was compiled under two keys";
}

// The background compile of a missed function builds what it calls beside
// it, in one compiler run left running as its own compile is: a short first
// session (whose callees run inside the interpreter and are never missed)
// leaves objects for them too, down to the ARM division routine its Thumb
// code reaches through a veneer, and the next session starts with them and
// ends as the interpreter does.
TEST(HealCache, ABackgroundCompileBuildsWhatItsFunctionReachesBesideIt) {
  const std::map<std::string, uint32_t> symbols = program_symbols("homebrew_snake", {"__aeabi_idivmod"});
  if (symbols.size() != 1) GTEST_SKIP() << "the program's symbols cannot be read";
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "ahead";
  const std::string runs = (dir / "runs").string();
  const std::string cache = (dir / "cache").string();
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/homebrew_snake.gba";
  // Long enough for the worker to start its compiles, far shorter than them.
  constexpr int kFrames = 3000;
  const CartridgeRun interp = run_cartridge(image, "ahead-interp", kFrames, kInterpreterOnly);
  const auto together_in = [&](const std::vector<std::string>& lines) {
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(function_text(symbols.at("__aeabi_idivmod"))) != std::string::npos &&
             std::count(line.begin(), line.end(), '(') > 2;
    }));
  };
  // The worker is batch work and the session's end waits for none of it: on
  // a loaded machine a session this short may end before the worker got to
  // the main loop's miss (the misses of a slower session come in another
  // order, a helper's first, and its compile alone). Such a session is tried
  // again from an empty cache, twice as long each time, four times at most:
  // the compilers are as slow as the machine, so the longer session still
  // ends long before them.
  std::map<std::string, std::string> road;
  std::vector<std::string> lines;
  for (int attempt = 1; attempt <= 4; ++attempt) {
    const std::string compiler = logging_gxx(dir, runs);
    if (compiler.empty()) GTEST_SKIP() << "g++ is not installed";
    road = gcc_road(compiler, cache);
    road["VELMORANT_SELFHEAL_VERBOSE"] = "1";
    const CartridgeRun first = run_cartridge(image, "ahead-first", kFrames << (attempt - 1), road);
    const CartridgeRun reference =
        attempt == 1 ? interp : run_cartridge(image, "ahead-interp-longer", kFrames << (attempt - 1), kInterpreterOnly);
    ASSERT_EQ(first.result.exit_code, 0) << first.result.err;
    expect_same_end(first, reference);
    char routine[16];
    std::snprintf(routine, sizeof routine, "%08X", symbols.at("__aeabi_idivmod"));
    EXPECT_EQ(first.result.err.find(std::string("dispatch miss for pc=0x") + routine), std::string::npos)
        << "the first session never reaches the routine through a dispatch";
    // Its compiles finish on their own.
    wait_for_compiles_left(cache, true);
    lines = compiler_runs(runs);
    if (together_in(lines) > 0) break;
    std::printf("attempt %d: %zu compiler runs, none beside the main loop's compile; again from an empty cache\n",
                attempt, lines.size());
  }
  EXPECT_EQ(together_in(lines), 1) << "the routine is built in a run with the other functions its caller reaches";
  EXPECT_LT(lines.size(), 8u) << "the session's misses and what they reach take a few compiler runs";

  const CartridgeRun next = run_cartridge(image, "ahead-next", kFrames, road);
  ASSERT_EQ(next.result.exit_code, 0) << next.result.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(next.result.out, m, std::regex("warm_loaded=([0-9]+)"))) << next.result.out;
  EXPECT_GT(std::stoi(m[1].str()), 10) << "the next start finds the functions built ahead";
  expect_same_end(next, interp);
}

// Within a session long enough for it, the run built beside a compile ends
// and the worker installs what it built before those functions are missed:
// the game (its loop times its own calls) ends as the interpreter does.
TEST(HealCache, WhatARunBuiltAheadIsInstalledWithinTheSession) {
  const std::map<std::string, std::string> road =
      verbose_gcc_road(fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "ahead-installed");
  if (road.empty()) GTEST_SKIP() << "g++ is not installed";
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/homebrew_timed_calls.gba";
  // Uncapped, a few seconds: its compiles take a fraction of that.
  constexpr int kFrames = 100000;
  const CartridgeRun interp = run_cartridge(image, "ahead-installed-interp", kFrames, kInterpreterOnly);
  ASSERT_EQ(interp.result.exit_code, 0) << interp.result.err;
  const CartridgeRun s = run_cartridge(image, "ahead-installed-road", kFrames, road);
  ASSERT_EQ(s.result.exit_code, 0) << s.result.err;
  EXPECT_NE(s.result.err.find("ahead of its miss"), std::string::npos) << s.result.err;
  expect_same_end(s, interp);
}

// A game that turns the prefetch buffer on only after its start (frame 600)
// has its functions built while the buffer is off, without the copy of
// their runs the buffer times: each it goes on calling is built again with
// it once the buffer is on (on the synchronous road at once, on the default
// road in the background, installed in place of the one running); the next
// start (on the default road, within a few short sessions) takes the
// objects with the copy and builds nothing again, and every session ends as
// the interpreter does.
TEST(HealCache, WhatWasBuiltBeforeTheGameTurnedTheBufferOnIsBuiltAgainWithIt) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "late-buffer";
  const std::string compiler = wrapped_gxx(dir, "");
  if (compiler.empty()) GTEST_SKIP() << "g++ is not installed";
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/homebrew_life_late_buffer.gba";
  const char* const again = "built again with the buffer's copy of its runs";
  constexpr int kFrames = 3000;
  const CartridgeRun interp = run_cartridge(image, "late-buffer-interp", kFrames, kInterpreterOnly);
  ASSERT_EQ(interp.result.exit_code, 0) << interp.result.err;
  for (const bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "synchronous road" : "default road");
    const std::string cache = (dir / (sync ? "sync" : "background")).string();
    testsupport::remove_tree(cache);
    std::map<std::string, std::string> road = gcc_road(compiler, cache, sync);
    road["VELMORANT_SELFHEAL_VERBOSE"] = "1";
    const std::string tag = std::string("late-buffer-") + (sync ? "sync" : "background");
    if (!sync) {
      // Its functions built before frame 600, on the synchronous road.
      std::map<std::string, std::string> start_road = road;
      start_road["VELMORANT_SYNC_OVERLAY_HEAL"] = "1";
      const CartridgeRun start = run_cartridge(image, tag + "-start", 300, start_road);
      ASSERT_EQ(start.result.exit_code, 0) << start.result.err;
      ASSERT_EQ(start.result.err.find(again), std::string::npos) << start.result.err;
    }
    const CartridgeRun first = run_cartridge(image, tag + "-first", kFrames, road);
    ASSERT_EQ(first.result.exit_code, 0) << first.result.err;
    EXPECT_NE(first.result.err.find(again), std::string::npos) << first.result.err;
    expect_same_end(first, interp);
    // The synchronous road has built all at once; a short session on the
    // default road leaves some for the next ones (two compiles at a time).
    CartridgeRun next;
    for (int session = 0; session < (sync ? 1 : 5); ++session) {
      wait_for_compiles_left(cache, false);
      next = run_cartridge(image, tag + "-next", kFrames, road);
      ASSERT_EQ(next.result.exit_code, 0) << next.result.err;
      if (next.result.err.find(again) == std::string::npos) break;
    }
    EXPECT_EQ(next.result.err.find(again), std::string::npos) << next.result.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(next.result.out, m, std::regex("warm_loaded=([0-9]+)"))) << next.result.out;
    EXPECT_GT(std::stoi(m[1].str()), 0);
    expect_same_end(next, interp);
  }
}

// A compile that an earlier session left running holds up only its own
// function: the next session's worker builds the others meanwhile instead of
// waiting for it, so that sessions shorter than one long compile still get
// native code.
TEST(HealCache, ACompileLeftRunningHoldsUpOnlyItsOwnFunction) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "left-running";
  // The first compile takes 20 s; every later one is g++ itself.
  const std::string first = (dir / "first").string();
  const std::string compiler = wrapped_gxx(dir, "if mkdir " + first + " 2>/dev/null; then sleep 20; fi\n");
  if (compiler.empty()) GTEST_SKIP() << "g++ is not installed";
  const std::string cache = (dir / "cache").string();
  const std::map<std::string, std::string> road = gcc_road(compiler, cache);
  const auto stems = [&](const char* suffix) { return function_stems(cache, suffix); };
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/homebrew_snake.gba";
  const CartridgeRun session = run_cartridge(image, "left-running-first", 600, road);
  ASSERT_EQ(session.result.exit_code, 0) << session.result.err;
  // The slow compile is under way; so may be the session's other one.
  const std::set<std::string> running = stems(".lock");
  ASSERT_FALSE(running.empty()) << "the slow compile is under way";
  std::set<std::string> before = stems(".so");
  before.merge(stems(".so.done"));

  const CartridgeRun next = run_cartridge(image, "left-running-next", 20000, road);
  ASSERT_EQ(next.result.exit_code, 0) << next.result.err;
  // What the next session started finishes within seconds; the slow one not.
  std::set<std::string> others;
  for (int i = 0; i < 150 && others.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const char* suffix : {".so", ".so.done"})
      for (const std::string& stem : stems(suffix))
        if (!running.count(stem) && !before.count(stem)) others.insert(stem);
  }
  EXPECT_FALSE(others.empty()) << "the next session built nothing beside the compile left running";
}

// A batched compile left running past its session's end keeps its files
// when the next session starts at once: its unit (the members' shared
// source and object) is the run's, not an ended session's leftovers, so the
// run still compiles and links every member (here each compiler starts 5 s
// late, after the next start has looked at the cache).
TEST(HealCache, ABatchLeftRunningKeepsItsUnitWhenTheNextSessionStarts) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "batch-left-running";
  const std::string compiler = wrapped_gxx(dir, "sleep 5\n");
  if (compiler.empty()) GTEST_SKIP() << "g++ is not installed";
  const std::string cache = (dir / "cache").string();
  const std::map<std::string, std::string> road = gcc_road(compiler, cache);
  const auto stems = [&](const char* suffix) { return function_stems(cache, suffix); };
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/homebrew_snake.gba";
  // On a loaded machine the worker (batch work) may not reach the batch
  // within a short session: tried again from an empty cache, twice as long
  // each time, four times at most (still far shorter than the 5 s).
  std::set<std::string> batched;
  for (int frames = 3000; frames <= 24000 && batched.size() < 2; frames *= 2) {
    std::error_code ec;
    if (fs::exists(cache)) wait_for_compiles_left(cache, false);
    fs::remove_all(cache, ec);
    const CartridgeRun session = run_cartridge(image, "batch-left-running-first", frames, road);
    ASSERT_EQ(session.result.exit_code, 0) << session.result.err;
    batched = stems(".lock");
  }
  ASSERT_GE(batched.size(), 2u) << "a batched compile is under way";

  const CartridgeRun next = run_cartridge(image, "batch-left-running-next", 60, road);
  ASSERT_EQ(next.result.exit_code, 0) << next.result.err;
  wait_for_compiles_left(cache, false);
  std::set<std::string> built = stems(".so");
  built.merge(stems(".so.done"));
  for (const std::string& stem : batched) EXPECT_TRUE(built.count(stem)) << stem << " was not built";
  for (const auto& e : fs::recursive_directory_iterator(cache))
    EXPECT_FALSE(e.path().filename().string().starts_with("batch")) << e.path() << " left behind";
}

// One windowed session at the guest's own pace (SDL's dummy video and
// dummy sound drivers) of `frames` frames: its report, and its wall time
// beyond its frames' time (start and exit).
struct PacedSession {
  ChildResult result;
  double outside_s = -1;
};

PacedSession run_paced(const std::string& image, const std::string& tag, int frames,
                       std::map<std::string, std::string> env) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / tag;
  fs::create_directories(dir);
  env["SDL_VIDEODRIVER"] = "dummy";
  env["SDL_AUDIODRIVER"] = "dummy";
  PacedSession s;
  const auto start = std::chrono::steady_clock::now();
  s.result = runtest::run_program_until(
      VELMORANT_GAME_PROGRAM,
      {"--rom", image, "--rom-sha1", runtest::file_sha1(image), "--bios-hle", "--window", "--frames",
       std::to_string(frames)},
      dir.string(), env, [] { return false; }, 120);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::smatch m;
  if (std::regex_search(s.result.out, m, std::regex(" seconds=([0-9.]+)"))) s.outside_s = wall - std::stod(m[1].str());
  return s;
}

// The cartridge function a session's interpreter bridged most often, from
// its exit report.
std::string hottest_bridged(const std::string& out) {
  std::string hottest;
  long most = 0;
  const std::regex line(R"(bridged (0x08[0-9A-F]{6}) \((?:arm|thumb)\) x([0-9]+))");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    if (const long n = std::stol((*it)[2].str()); n > most) most = n, hottest = (*it)[1].str();
  return hottest;
}

// Sessions shorter than a function's compile, started one after another as
// a player starts them: none waits for a compile at its end, and the
// function the first session runs most runs natively by the third. A
// compile left running holds up only its own function, and its object is
// picked up as soon as it is whole.
TEST(HealCache, AFunctionWhoseCompileOutlastsASessionRunsNativelyByTheThird) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "outlasting";
  // Each compile of a function takes 2 s more than g++'s own time: longer
  // than a session (1.5 s of frames). The toolchain's probes are not held.
  constexpr int kSessionFrames = 90;
  const std::string compiler = wrapped_gxx(dir, "for a in \"$@\"; do case \"$a\" in *.c) sleep 2;; esac; done\n");
  if (compiler.empty()) GTEST_SKIP() << "g++ is not installed";
  const std::map<std::string, std::string> road = gcc_road(compiler, (dir / "cache").string());
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/homebrew_snake.gba";
  const PacedSession interp = run_paced(image, "outlasting-interp", kSessionFrames, kInterpreterOnly);
  ASSERT_EQ(interp.result.exit_code, 0) << interp.result.err;
  ASSERT_GE(interp.outside_s, 0) << interp.result.out;
  std::string hottest;
  for (int n = 1; n <= 3; ++n) {
    const PacedSession s = run_paced(image, "outlasting-" + std::to_string(n), kSessionFrames, road);
    ASSERT_EQ(s.result.exit_code, 0) << s.result.err;
    ASSERT_GE(s.outside_s, 0) << s.result.out;
    EXPECT_LT(s.outside_s, interp.outside_s + 0.2 * kSlower) << "session " << n << " waited at its end";
    if (n == 1) {
      hottest = hottest_bridged(s.result.out);
      ASSERT_FALSE(hottest.empty()) << s.result.out;
    } else if (n == 3) {
      // Native from the start (never bridged), or from its first miss on.
      const std::regex bridged("bridged " + hottest + R"( \((?:arm|thumb)\) x[0-9]+(?![0-9]| \[HEALED->native\]))");
      EXPECT_FALSE(std::regex_search(s.result.out, bridged)) << hottest << " still runs interpreted\n" << s.result.out;
    }
  }
}

// The object of a compile that the worker left to finish alone is read,
// checked and mapped by the worker: the guest's thread loads none in the
// session that built it (the self_heal_guest_thread line counts its
// loads), and runs it natively; the next start loads its objects at their
// first use as before. Both end where the interpreter does.
TEST(HealCache, TheWorkerMapsTheObjectsOfItsOwnCompiles) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "worker-maps";
  const std::string compiler = wrapped_gxx(dir, "");
  if (compiler.empty()) GTEST_SKIP() << "g++ is not installed";
  const std::map<std::string, std::string> road = gcc_road(compiler, (dir / "cache").string());
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/homebrew_snake.gba";
  // Windowed: no bound on the run, which lasts its frames' guest time
  // (5 s), long enough for the compiles it starts.
  constexpr int kFrames = 300;
  const PacedSession interp = run_paced(image, "worker-maps-interp", kFrames, kInterpreterOnly);
  ASSERT_EQ(interp.result.exit_code, 0) << interp.result.err;
  const auto field = [](const std::string& out, const char* name) {
    std::smatch m;
    return std::regex_search(out, m, std::regex(std::string(" ") + name + "=([0-9]+)")) ? std::stoll(m[1].str()) : -1LL;
  };
  const auto final_state = [&](const std::string& out) { return final_pc(out) + " " + clock_of(out); };
  for (const char* session : {"cold", "warm"}) {
    const PacedSession s = run_paced(image, std::string("worker-maps-") + session, kFrames, road);
    ASSERT_EQ(s.result.exit_code, 0) << s.result.err;
    EXPECT_GT(field(s.result.out, "native_calls"), 0) << session << "\n" << s.result.out;
    if (std::string(session) == "cold")
      EXPECT_EQ(field(s.result.out, "loads"), 0) << "the guest's thread mapped an object\n" << s.result.out;
    else
      EXPECT_GT(field(s.result.out, "loads"), 0) << "the warm start loads at first use\n" << s.result.out;
    EXPECT_EQ(final_state(s.result.out), final_state(interp.result.out)) << session;
  }
}

// A game-shaped program from an empty cache: its main loop goes native
// while the routines it calls a few hundred times a frame are still
// compiling (a compile takes hundreds of frames). The loop then runs on the
// interpreter (which calls them without crossing into it and back at each
// call) until they have their answers, and natively again after; the
// session ends where the interpreter does.
TEST(HealCache, ANativeCallerOfARoutineStillCompilingWaitsOnTheInterpreter) {
  // The compile of steer_all's routine (mix_hash) takes two seconds more,
  // whatever the machine's speed: its callers are held all that while, so
  // that native code crossing into a held caller at each pass of their loop
  // (the loop's second half built first as an object of its own, at the
  // return point of its call) would show thousands of times over.
  const std::map<std::string, std::string> road =
      verbose_gcc_road(fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "held-callers",
                       "for a; do last=$a; done\n"
                       "if grep -q 'func_08000364(void)' \"$last\" 2>/dev/null; then sleep 2; fi\n");
  if (road.empty()) GTEST_SKIP() << "g++ is not installed";
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/bench_game_frame.gba";
  // Uncapped, several seconds of the interpreter's time: long enough for
  // the loop's compile and then its routines'.
  constexpr int kFrames = 20000;
  const CartridgeRun interp = run_cartridge(image, "held-callers-interp", kFrames, kInterpreterOnly);
  ASSERT_EQ(interp.result.exit_code, 0) << interp.result.err;
  const CartridgeRun s = run_cartridge(image, "held-callers-road", kFrames, road);
  ASSERT_EQ(s.result.exit_code, 0) << s.result.err;
  expect_same_end(s, interp);
  const std::regex held(
      R"((0x[0-9A-F]{8} \((?:arm|thumb)\)) runs on the interpreter until (0x[0-9A-F]{8} \((?:arm|thumb)\)), which it calls)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(s.result.err, m, held)) << "no native caller was held\n" << s.result.err;
  // Back to native code once the last routine it waited for has its answer.
  const std::string released = m[1].str() + " runs natively again: ";
  const size_t held_at = size_t(m.position(0));
  const size_t released_at = s.result.err.find(released, held_at);
  ASSERT_NE(released_at, std::string::npos) << released << "\n" << s.result.err;
  // The routine then runs natively: its compile ended with an object.
  const std::string routine = m[2].str().substr(0, 10);
  EXPECT_NE(s.result.err.find("HEALED " + routine), std::string::npos) << s.result.err;
  // No cartridge function crossed into the interpreter at each call: none
  // was bridged more than about once a frame (the loop's own entries),
  // where each routine's calls would be bridged a few hundred times a frame.
  const std::regex bridged(R"(bridged (0x08[0-9A-F]{6}) \((?:arm|thumb)\) x([0-9]+))");
  int listed = 0;
  for (auto it = std::sregex_iterator(s.result.out.begin(), s.result.out.end(), bridged); it != std::sregex_iterator();
       ++it, ++listed)
    EXPECT_LE(std::stoll((*it)[2].str()), 2 * kFrames) << (*it)[1].str() << " was bridged at its calls";
  EXPECT_GT(listed, 0) << s.result.out;
}

// Straight code that a session enters once (a run of tests, each reached
// once, ending in a wait) cannot pay for a compile: sessions of the default
// road start none, and end where the interpreter does. Code that loops, or
// that is met again, still compiles at once (the sessions tests above).
TEST(HealCache, StraightCodeEnteredOnceStartsNoCompile) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "straight-once";
  testsupport::remove_tree(dir);
  const std::string cache = (dir / "cache").string();
  const std::map<std::string, std::string> road{{"VELMORANT_SELFHEAL_TOVREKILE", "on"},
                                                {"VELMORANT_HEAL_CACHE", cache}};
  const std::string image = rom("gba-tests/arm.gba");
  const CartridgeRun interp = run_cartridge(image, "straight-once-interp", 120, kInterpreterOnly);
  ASSERT_EQ(interp.result.exit_code, 0) << interp.result.err;
  for (int n = 1; n <= 2; ++n) {
    const CartridgeRun run = run_cartridge(image, "straight-once-" + std::to_string(n), 120, road);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    SCOPED_TRACE("session " + std::to_string(n));
    expect_same_end(run, interp);
  }
  std::vector<std::string> sources;
  for (const auto& e : fs::recursive_directory_iterator(cache))
    if (e.path().extension() == ".c") sources.push_back(e.path().filename().string());
  EXPECT_TRUE(sources.empty()) << sources.size() << " compiles started, the first " << sources.front();
}

// Straight code entered once that calls the function holding the program's
// loop is compiled all the same: only its native code dispatches that call,
// so that the loop is missed, compiled and run natively a session or two
// later, to the interpreter's end.
TEST(HealCache, StraightCodeThatCallsALoopLeadsTheRoadToIt) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "straight-main";
  testsupport::remove_tree(dir);
  const std::map<std::string, std::string> road{{"VELMORANT_SELFHEAL_TOVREKILE", "on"},
                                                {"VELMORANT_HEAL_CACHE", (dir / "cache").string()}};
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/selfheal_straight_main.gba";
  const auto interpreted = [](const CartridgeRun& run) {
    std::smatch m;
    return std::regex_search(run.result.out, m, std::regex("interpreted_insns=([0-9]+)")) ? std::stoll(m[1].str())
                                                                                          : -1ll;
  };
  const CartridgeRun interp = run_cartridge(image, "straight-main-interp", 120, kInterpreterOnly);
  ASSERT_EQ(interp.result.exit_code, 0) << interp.result.err;
  ASSERT_GT(interpreted(interp), 0) << interp.result.out;
  // Sessions one after another, each compile left running finishing while
  // the next plays, until the loop runs natively.
  CartridgeRun last;
  for (int n = 1; n <= 12; ++n) {
    last = run_cartridge(image, "straight-main-" + std::to_string(n), 120, road);
    ASSERT_EQ(last.result.exit_code, 0) << last.result.err;
    if (interpreted(last) >= 0 && interpreted(last) < interpreted(interp) / 100) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_LT(interpreted(last), interpreted(interp) / 100) << "the loop still runs interpreted\n" << last.result.out;
  expect_same_end(last, interp);
}

// A later session takes the code an earlier session built (the objects the
// cache holds, and the compiles it left running) as native already: life's
// main, whose set-up runs once a session and goes on into the loop that the
// first session built (its interrupts' returns miss there), is not compiled
// with the loop inside it, nor at all, since all of it past the set-up runs
// natively. Sessions one after another, each after the compiles the last
// one left running have finished, until one adds no object; no object then
// begins inside another's main range.
// Compiled C whose main loop branches to blocks the compiler placed after
// the function (homebrew_life: gcc -O2 puts the cases of a cell's update
// there), healed as the game starts (the synchronous road, which builds main
// at its entry): the loop stays in main's object, entered about once a frame
// after the VBlank wait, where each pass used to leave it for those blocks'
// objects and come back.
TEST(HealCache, AMainLoopKeepsItsOutOfLineBlocksInItsObject) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "out-of-line";
  testsupport::remove_tree(dir);
  const std::string compiler = wrapped_gxx(dir, "");
  if (compiler.empty()) GTEST_SKIP() << "g++ is not installed";
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/homebrew_life.gba";
  constexpr int kFrames = 600;
  const CartridgeRun run =
      run_cartridge(image, "out-of-line", kFrames, gcc_road(compiler, (dir / "cache").string(), true));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.result.out, m, std::regex("native_calls=([0-9]+)"))) << run.result.out;
  const long long calls = std::stoll(m[1].str());
  EXPECT_GT(calls, 0) << "native code ran";
  EXPECT_LE(calls, 4 * kFrames) << "native entries in " << kFrames << " frames";
}

TEST(HealCache, ALaterCompileStopsAtCodeTheCacheHolds) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "later-stops";
  testsupport::remove_tree(dir);
  const std::string cache = (dir / "cache").string();
  const std::map<std::string, std::string> road{
      {"VELMORANT_SELFHEAL_TOVREKILE", "on"}, {"VELMORANT_HEAL_BACKEND", "gcc"}, {"VELMORANT_HEAL_CACHE", cache}};
  if (on_path("g++").empty()) GTEST_SKIP() << "g++ is not installed";
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/homebrew_life.gba";
  // Every compile left running has left its object (or has ended).
  const auto compiles_finished = [&] {
    for (int waited = 0; waited < 240; ++waited) {
      bool running = false;
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(cache, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        const std::string p = it->path().string();
        if (p.ends_with(".lock")) running |= !fs::exists(p.substr(0, p.size() - 5) + ".so.done");
      }
      if (!running) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  };
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  // The session whose compiles built each object's start (the first seen).
  std::map<uint32_t, int> built_in;
  const auto has = [&](uint32_t pc) {
    return std::any_of(ranges.begin(), ranges.end(), [pc](const auto& r) { return r.first == pc; });
  };
  // The program's main, and the loop it enters.
  constexpr uint32_t kMain = 0x08000230u, kLoop = 0x080002C2u;
  bool settled = false;
  for (int n = 1; n <= 8 && !settled; ++n) {
    const CartridgeRun run = run_cartridge(image, "later-stops-" + std::to_string(n), 600, road);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    compiles_finished();
    const size_t before = ranges.size();
    ranges = object_ranges(cache);
    settled = n > 1 && ranges.size() == before;
    for (const auto& r : ranges) built_in.emplace(r.first, n);
  }
  ASSERT_TRUE(settled) << "each of 8 sessions compiled more";
  ASSERT_TRUE(has(kLoop)) << "the road did not build the loop";
  EXPECT_FALSE(has(kMain)) << "main's set-up, run once a session into the loop built before, was compiled";
  // An object of a later session never runs over code an earlier session
  // built. (Within one session an entry met after the object that holds
  // it was built gets its own: an object is entered at its start only.)
  for (const auto& [start, end] : ranges)
    for (const auto& [inner, inner_end] : ranges)
      EXPECT_FALSE(inner > start && inner < end && built_in[inner] < built_in[start])
          << std::hex << "0x" << inner << " (built before) begins inside [0x" << start << ", 0x" << end << ")";
}

// The status word in a dump's CPU record (after R0-R15).
uint32_t end_status(const EndState& e) {
  uint32_t cpsr = 0;
  if (e.cpu.size() >= 17 * 4) std::memcpy(&cpsr, e.cpu.data() + 16 * 4, 4);
  return cpsr;
}

// A bounded run whose end falls inside an interrupt handler taken during a
// native function (a timer interrupt every 256 cycles) ends normally: the end
// is not thrown through the native frames, and the handler is not reported
// as one that never returns. It ends inside the handler, where the
// interpreted run ends: the same pc and mode. The frame count is one whose
// end falls inside the handler (as the interpreted run checks first).
TEST(HealedRunEnd, EndsInsideAnInterruptBeneathNativeCode) {
  constexpr int kFrames = 31;
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/block_forms.gba";
  const std::string cache = (fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "sync-cache-irq-end").string();
  testsupport::remove_tree(cache);
  const std::map<std::string, std::string> heal{
      {"VELMORANT_SELFHEAL_TOVREKILE", "on"}, {"VELMORANT_SYNC_OVERLAY_HEAL", "1"}, {"VELMORANT_HEAL_CACHE", cache}};
  const CartridgeRun run = run_cartridge(image, "irq-end", kFrames, heal);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_NE(run.result.out.find("bounded_run"), std::string::npos) << run.result.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.result.out, m, std::regex("healed_native=([0-9]+)"))) << run.result.out;
  EXPECT_GT(std::stoi(m[1].str()), 0) << "native code ran";
  EXPECT_EQ(run.result.err.find("did not iret"), std::string::npos) << run.result.err;
  ASSERT_FALSE(run.end.cpu.empty());

  const CartridgeRun interp = run_cartridge(image, "irq-end-interp", kFrames, kInterpreterOnly);
  ASSERT_EQ(interp.result.exit_code, 0) << interp.result.err;
  ASSERT_EQ(end_status(interp.end) & 0x1F, 0x12u) << "the interpreted run ends in the handler";
  EXPECT_EQ(final_pc(run.result.out), final_pc(interp.result.out));
  EXPECT_EQ(end_status(run.end), end_status(interp.end));
}

// A run bounded by its steps ends where the interpreted run with as many
// steps ends: a step ends where the break poll stops the guest, not where
// native code hands over to code it does not hold (here: a routine copied to
// IWRAM, the BIOS's handler, Thumb helpers), with g++ and with tcc.
TEST(HealedRunEnd, StepBoundEndsWhereTheInterpretersDoes) {
  std::vector<std::string> backends{"gcc"};
  if (!on_path("tcc").empty()) backends.push_back("tcc");
  for (const char* program : {"bench_game_frame", "run_game_like", "selfheal_arm_cart"}) {
    for (const std::string& backend : backends) {
      const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/" + program + ".gba";
      const std::string name = std::string(program) + "-steps-" + backend;
      const std::string cache = (fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / ("cache-" + name)).string();
      testsupport::remove_tree(cache);
      const std::vector<std::string> bound{"--steps", "150"};
      const CartridgeRun interp = run_bounded(image, name + "-interp", bound, kInterpreterOnly);
      const CartridgeRun healed = run_bounded(image, name, bound,
                                              {{"VELMORANT_SELFHEAL_TOVREKILE", "on"},
                                               {"VELMORANT_SYNC_OVERLAY_HEAL", "1"},
                                               {"VELMORANT_HEAL_BACKEND", backend},
                                               {"VELMORANT_HEAL_CACHE", cache}});
      ASSERT_EQ(interp.result.exit_code, 0) << name << interp.result.err;
      ASSERT_EQ(healed.result.exit_code, 0) << name << healed.result.err;
      EXPECT_NE(interp.result.out.find(" steps=150 "), std::string::npos) << name << interp.result.out;
      EXPECT_NE(healed.result.out.find(" steps=150 "), std::string::npos) << name << healed.result.out;
      SCOPED_TRACE(name);
      expect_same_end(healed, interp);
    }
  }
}

// The instruction trace of native code: each instruction's record (its pc,
// registers, status word and clock) as the interpreter writes it, with g++
// and with tcc. Native code reads the trace behind its poll word, so this
// holds only while the runtime keeps that word set for the trace.
TEST(HealedRun, InstructionTraceOfNativeCodeIsTheInterpreters) {
  const std::string image = std::string(VELMORANT_TESTPROGS_DIR) + "/run_cpu.gba";
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "insn-trace";
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  auto traced = [&](const std::string& tag, std::map<std::string, std::string> env) {
    const std::string ring = (dir / (tag + ".fp")).string();
    env["VELMORANT_INSN_TRACE"] = "1";
    env["VELMORANT_FP_SAVE"] = ring;
    const CartridgeRun run = run_cartridge(image, "insn-trace-" + tag, 3, env);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(testsupport::read_binary(ring, bytes)) << ring;
    return std::pair{run, bytes};
  };
  const auto [interp, interp_ring] = traced("interp", kInterpreterOnly);
  ASSERT_GT(interp_ring.size(), 16u);
  std::vector<std::string> backends{"gcc"};
  if (!on_path("tcc").empty()) backends.push_back("tcc");
  for (const std::string& backend : backends) {
    const auto [native, native_ring] =
        traced(backend, {{"VELMORANT_SELFHEAL_TOVREKILE", "on"},
                         {"VELMORANT_SYNC_OVERLAY_HEAL", "1"},
                         {"VELMORANT_HEAL_BACKEND", backend},
                         {"VELMORANT_HEAL_CACHE", (dir / ("cache-" + backend)).string()}});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(native.result.out, m, std::regex("native_calls=([0-9]+)"))) << native.result.out;
    EXPECT_GT(std::stoi(m[1].str()), 0) << backend << ": native code ran";
    EXPECT_EQ(native_ring.size(), interp_ring.size()) << backend;
    EXPECT_EQ(first_difference(native_ring, interp_ring), -1) << backend;
  }
}

}  // namespace
