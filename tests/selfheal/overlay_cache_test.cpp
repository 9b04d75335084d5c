// The compile job, the loader and the compiler runs on the fixture programs:
// a function compiled with each back-end, then found in the cache without a
// compiler; the job's refusals; stale and untrusted objects; a stuck compiler.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/clock.h"
#include "selfheal/compile_job.h"
#include "selfheal/overlay_loader.h"
#include "selfheal/overlay_table.h"
#include "selfheal/toolchain.h"
#include "tests/support/picture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_switch.h"

namespace {

namespace fs = std::filesystem;
using namespace selfheal;

std::vector<uint8_t> read_program(const char* name) {
  std::ifstream in(std::string(VELMORANT_TESTPROGS_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string fresh_dir(const std::string& name) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "overlay-cache" / name;
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  return dir.string();
}

Toolchain toolchain_for(int backend) {
  Toolchain t;
  t.backend = backend;
  t.compiler = find_on_path(backend == kBackendTcc ? "tcc" : "g++", std::getenv("PATH"));
  t.include_dirs = {std::string(VELMORANT_SOURCE_DIR) + "/runtime/include"};
  return t;
}

HealRequest request_in(const std::vector<uint8_t>& image, uint32_t pc, bool thumb) {
  HealRequest r;
  r.pc = pc;
  r.thumb = thumb ? 1 : 0;
  r.image = image.data();
  r.image_size = image.size();
  r.base = 0x08000000u;
  return r;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class CompileJob : public ::testing::TestWithParam<int> {};

TEST_P(CompileJob, CompilesOnceThenLoadsFromTheCache) {
  const Toolchain tc = toolchain_for(GetParam());
  if (tc.compiler.empty()) GTEST_SKIP() << heal_backend_name(GetParam()) << " is not installed";
  const std::vector<uint8_t> image = read_program("selfheal_thumb.gba");
  ASSERT_FALSE(image.empty());
  const std::string dir = fresh_dir(heal_backend_name(GetParam()));
  CompileSetup setup{dir, overlay_callbacks(), &tc};
  HealedFunction first;
  std::string error;
  ASSERT_TRUE(self_heal_compile(request_in(image, 0x08000008u, true), setup, first, &error)) << error;
  EXPECT_EQ(first.pc, 0x08000008u);
  EXPECT_EQ(first.thumb, 1);
  EXPECT_GT(first.end, first.pc);
  ASSERT_NE(first.native, nullptr);

  char stem[40];
  std::snprintf(stem, sizeof stem, "%08X_%08X_t", first.pc, first.crc);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{std::string(stem) + ".c", std::string(stem) + ".log",
                                                     std::string(stem) + ".so"}));
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/" + stem + ".so").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "cache files are private";

  // Load only: the warm road finds it without a compiler.
  setup.toolchain = nullptr;
  HealedFunction again;
  ASSERT_TRUE(self_heal_compile(request_in(image, 0x08000008u, true), setup, again, &error)) << error;
  EXPECT_EQ(again.crc, first.crc);
  EXPECT_EQ(again.native, first.native);

  std::unordered_set<uint64_t> tried;
  std::vector<uint64_t> installed;
  const int n = self_heal_warm_load(
      dir, tried,
      [&](uint32_t pc, HealRequest& r) {
        r = request_in(image, pc, r.thumb != 0);
        return true;
      },
      [&](uint64_t key, HealedFunction&&) { installed.push_back(key); });
  EXPECT_EQ(n, 1);
  EXPECT_EQ(installed, (std::vector<uint64_t>{heal_key(0x08000008u, true)}));

  // The object records the bytes it was built from: with one of them
  // changed, a warm start leaves it (no compiler to build the new one).
  std::vector<uint8_t> changed = image;
  changed[first.ranges[0].first - 0x08000000u] ^= 0x01u;
  std::unordered_set<uint64_t> tried_again;
  installed.clear();
  EXPECT_EQ(self_heal_warm_load(
                dir, tried_again,
                [&](uint32_t pc, HealRequest& r) {
                  r = request_in(changed, pc, r.thumb != 0);
                  return true;
                },
                [&](uint64_t key, HealedFunction&&) { installed.push_back(key); }),
            0);
  EXPECT_TRUE(installed.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, CompileJob, ::testing::Values(kBackendGcc, kBackendTcc),
                         [](const auto& info) { return std::string(heal_backend_name(info.param)); });

TEST(ConcurrentCompile, TwoCompilesOfOneFunctionAtOnceBothLoad) {
  const Toolchain tc = toolchain_for(kBackendTcc);
  if (tc.compiler.empty()) GTEST_SKIP() << "tcc is not installed";
  const std::vector<uint8_t> image = read_program("selfheal_arm.gba");
  const std::string dir = fresh_dir("concurrent");
  const CompileSetup setup{dir, overlay_callbacks(), &tc};
  HealedFunction out[2];
  std::string error[2];
  bool ok[2] = {false, false};
  std::thread other(
      [&] { ok[1] = self_heal_compile(request_in(image, 0x0800001Cu, false), setup, out[1], &error[1]); });
  ok[0] = self_heal_compile(request_in(image, 0x0800001Cu, false), setup, out[0], &error[0]);
  other.join();
  EXPECT_TRUE(ok[0]) << error[0];
  EXPECT_TRUE(ok[1]) << error[1];
  EXPECT_EQ(out[0].crc, out[1].crc);
  for (const std::string& name : names_in(dir)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// A cached object that is not what this function would be built from now is
// refused before it is mapped, removed, and built again when a compiler is
// there: another cartridge's object for the same pc copied under the name, one
// cut short (a power cut before the data reached the disk), and one whose
// bytes were damaged in place.
TEST(CachedObject, ForeignCutAndDamagedObjectsAreRefusedThenRebuilt) {
  const Toolchain tc = toolchain_for(kBackendTcc);
  if (tc.compiler.empty()) GTEST_SKIP() << "tcc is not installed";
  const std::vector<uint8_t> image = read_program("selfheal_arm.gba");
  ASSERT_FALSE(image.empty());
  const uint32_t pc = 0x0800001Cu;
  // The other cartridge: the same function with one instruction changed.
  std::vector<uint8_t> other = image;
  other[pc - 0x08000000u] ^= 0x01;

  const std::string dir = fresh_dir("refused");
  const std::string elsewhere = fresh_dir("refused-other");
  HealedFunction built, foreign;
  std::string error;
  ASSERT_TRUE(self_heal_compile(request_in(image, pc, false), {dir, overlay_callbacks(), &tc}, built, &error)) << error;
  ASSERT_TRUE(self_heal_compile(request_in(other, pc, false), {elsewhere, overlay_callbacks(), &tc}, foreign, &error))
      << error;
  char stem[40];
  std::snprintf(stem, sizeof stem, "%08X_%08X_a.so", pc, built.crc);
  const std::string object = dir + "/" + stem;
  std::snprintf(stem, sizeof stem, "%08X_%08X_a.so", pc, foreign.crc);
  const std::string foreign_object = elsewhere + "/" + stem;
  const std::vector<uint8_t> good = file_bytes(object);
  ASSERT_GT(good.size(), 4096u);
  std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 3));
  std::vector<uint8_t> damaged = good;
  damaged[damaged.size() / 2] ^= 0xFF;

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"another cartridge's object", file_bytes(foreign_object), "built from other guest code"},
      {"cut short", cut, "no build record"},
      {"damaged in place", damaged, "do not match the digest"},
  };
  // Put in place as a new file: this process still maps the object it loaded.
  const auto put = [&](const std::vector<uint8_t>& bytes) {
    std::ofstream(object + ".new", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    ::chmod((object + ".new").c_str(), 0700);
    fs::rename(object + ".new", object);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.bytes);
    HealedFunction out;
    EXPECT_FALSE(self_heal_compile(request_in(image, pc, false), {dir, overlay_callbacks(), nullptr}, out, &error));
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(object)) << "a refused object is removed";
    EXPECT_EQ(out.native, nullptr);

    // A warm start, which checks the object's record against the ranges it
    // names instead of finding the function again and reads the object
    // whole at its first dispatch, refuses and removes it too.
    put(c.bytes);
    std::unordered_set<uint64_t> tried;
    std::vector<HealedFunction> found;
    (void)self_heal_warm_load(
        dir, tried,
        [&](uint32_t at, HealRequest& r) {
          r = request_in(image, at, r.thumb != 0);
          return true;
        },
        [&](uint64_t, HealedFunction&& f) { found.push_back(std::move(f)); });
    for (HealedFunction& f : found) EXPECT_FALSE(self_heal_load_deferred(f, overlay_callbacks(), &error));
    EXPECT_FALSE(fs::exists(object)) << "a warm start removes a refused object";

    // The next run, with a compiler: the function is built again and loads.
    put(c.bytes);
    ASSERT_TRUE(self_heal_compile(request_in(image, pc, false), {dir, overlay_callbacks(), &tc}, out, &error)) << error;
    EXPECT_NE(out.native, nullptr);
    EXPECT_EQ(file_bytes(object).size(), good.size());
    EXPECT_TRUE(self_heal_compile(request_in(image, pc, false), {dir, overlay_callbacks(), nullptr}, out, &error))
        << "the rebuilt object loads without a compiler: " << error;
  }
}

TEST(CompileJobErrors, RefusalsWriteNothing) {
  const std::vector<uint8_t> image = read_program("selfheal_arm.gba");
  ASSERT_FALSE(image.empty());
  const std::string dir = fresh_dir("refusals");
  const CompileSetup load_only{dir, overlay_callbacks(), nullptr};
  struct Case {
    HealRequest request;
    const char* message;
  };
  HealRequest empty = request_in(image, 0x08000000u, false);
  empty.image = nullptr;
  const Case cases[] = {
      {empty, "no code image for the overlay function"},
      {request_in(image, 0x07FFFFFCu, false), "overlay PC is outside the supplied code image"},
      {request_in(image, 0x08000000u + uint32_t(image.size()), false), "overlay PC is outside the supplied code image"},
      {request_in(image, 0x08000000u, false), "no cached DLL (load-only)"},
  };
  for (const Case& c : cases) {
    HealedFunction out;
    std::string error;
    EXPECT_FALSE(self_heal_compile(c.request, load_only, out, &error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(out.native, nullptr);
  }
  EXPECT_TRUE(names_in(dir).empty());
}

TEST(CompileJobErrors, FailingCompilerKeepsSourceAndLogOnly) {
  const std::vector<uint8_t> image = read_program("selfheal_arm.gba");
  const std::string dir = fresh_dir("failing");
  Toolchain tc;
  tc.backend = kBackendGcc;
  tc.compiler = "/bin/false";
  const CompileSetup setup{dir, overlay_callbacks(), &tc};
  HealedFunction out;
  std::string error;
  ASSERT_FALSE(self_heal_compile(request_in(image, 0x08000000u, false), setup, out, &error));
  const std::vector<std::string> names = names_in(dir);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].ends_with("_a.c")) << names[0];
  EXPECT_TRUE(names[1].ends_with("_a.log")) << names[1];
  const std::string stem = dir + "/" + names[0].substr(0, 19);
  EXPECT_EQ(error, "gcc exit 1 compiling " + stem + ".c \xE2\x80\x94 see " + stem + ".log");
}

TEST(CompilerRun, StuckCompilerIsKilledAtTheBoundOrWhenTheProgramEnds) {
  const std::string dir = fresh_dir("stuck");
  std::string error;
  EXPECT_EQ(run_compiler({"/bin/sleep", "30"}, dir + "/log", 200, &error), -2);
  EXPECT_NE(error.find("was killed"), std::string::npos) << error;
  EXPECT_EQ(run_compiler({"sleep", "1"}, dir + "/log", 200, &error), -1) << "relative paths never run";

  // The program ends 100 ms into the run and grants the compile 200 ms more.
  std::atomic<uint64_t> ending{0};
  std::thread exit_request([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ending = platform::monotonic_ns() + 200000000u;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_compiler({"/bin/sleep", "30"}, dir + "/log", kCompileTimeoutMs, &error, &ending), -3);
  exit_request.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(error.find("the program is ending"), std::string::npos) << error;
}

// A run is a session of its own, and so its own process group (killed
// whole) and, where the scheduler shares the CPU out by session, a task
// group of its own rather than a share of the guest's thread's.
TEST(CompilerRun, ARunIsItsOwnSessionAndProcessGroup) {
  const std::string dir = fresh_dir("own-session");
  const std::string out = dir + "/ids";
  std::string error;
  // Fields 5 and 6 of /proc/PID/stat: its process group and session.
  ASSERT_EQ(run_compiler({"/bin/sh", "-c", "set -- $(cat /proc/$$/stat); echo $1 $4 $5 $6 > \"$0\"", out}, dir + "/log",
                         10000, &error),
            0)
      << error;
  std::ifstream in(out);
  long pid = 0, parent = 0, group = 0, session = 0;
  ASSERT_TRUE(in >> pid >> parent >> group >> session) << "no ids written";
  // The compiler runs under the run's shell (its bounds and clean-up), the
  // leader of both.
  EXPECT_EQ(group, parent);
  EXPECT_EQ(session, parent);
  EXPECT_NE(session, long(::getsid(0)));
}

// What a compiler driver leaves in the temporary folder (TMPDIR) goes with
// the run however it ends: killed at its bound, finished, or left to finish
// on its own after the program's end. The driver's own clean-up cannot run
// when its process group is killed; the run's folder is removed instead.
TEST(CompilerRun, NoRunLeavesTemporaryFilesBehind) {
  const std::string dir = fresh_dir("temporaries");
  const std::string system_temp = dir + "/tmp";
  fs::create_directories(system_temp);
  testsupport::ScopedEnv tmpdir("TMPDIR", system_temp);
  // A driver's pass: its temporary written, then the compile's work.
  const std::string leaves_temp = "echo part > \"$TMPDIR/cc$$.s\"; ";
  struct Row {
    const char* name;
    std::string script;
    uint32_t timeout_ms;
    bool leave;
    int code;
  };
  const Row rows[] = {
      {"killed at its bound", leaves_temp + "sleep 30", 300, false, -2},
      {"finished", leaves_temp + "exit 0", 10000, false, 0},
      {"failed", leaves_temp + "exit 3", 10000, false, 3},
      {"left to finish on its own", leaves_temp + "sleep 1", kCompileTimeoutMs, true, -3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CompilerRun run;
    run.timeout_ms = row.timeout_ms;
    run.leave = row.leave;
    // Ending 200 ms in, once the temporary is written.
    std::atomic<uint64_t> ending{row.leave ? platform::monotonic_ns() + 200000000u : 0u};
    run.stop_at_ns = &ending;
    std::string error;
    EXPECT_EQ(run_compiler({"/bin/sh", "-c", row.script}, dir + "/log", run, &error), row.code) << error;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::is_empty(system_temp) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(system_temp)) left.push_back(e.path().string());
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left[0];
  }
}

// Whether `path` shows up within `seconds`.
bool appears(const std::string& path, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A compile that spins is ended by its CPU time, not by the wall-time
// bound; one still running when the program ends is no longer waited for
// and finishes on its own, renaming its output to say it is whole.
TEST(CompilerRun, CpuTimeBoundsARunAndTheEndLeavesOneToFinishAlone) {
  const std::string dir = fresh_dir("cpu-and-left");
  std::string error;
  CompilerRun spin;
  spin.timeout_ms = 600000;
  spin.cpu_seconds = 1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_compiler({"/bin/sh", "-c", "while :; do :; done"}, dir + "/log", spin, &error), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
  EXPECT_GT(compiler_cpu_total_ns(), 900000000u) << "the spinning run's CPU time is counted";

  std::atomic<uint64_t> ending{0};
  std::thread exit_request([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ending = platform::monotonic_ns();
  });
  CompilerRun left;
  left.timeout_ms = kCompileTimeoutMs;
  left.stop_at_ns = &ending;
  left.leave = true;
  left.output = dir + "/out.tmp";
  left.finished = dir + "/out.done";
  const auto left_start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_compiler({"/bin/sh", "-c", "sleep 1; echo whole > \"$0\"", left.output}, dir + "/log", left, &error),
            -3);
  exit_request.join();
  EXPECT_LT(std::chrono::steady_clock::now() - left_start, std::chrono::milliseconds(900));
  EXPECT_NE(error.find("left to finish on its own"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(left.finished));
  ASSERT_TRUE(appears(left.finished, 30));
  EXPECT_FALSE(fs::exists(left.output));
}

// The program ends while a compile runs: the compile goes on alone, keeps
// its files while it runs (another start leaves them be), and the first
// start after it finished seals its object into place, where a session
// without a compiler loads it, checked as any cached object.
TEST(CompileJob, CompileLeftRunningAtTheEndIsSealedIntoPlaceByTheNextStart) {
  Toolchain tc = toolchain_for(kBackendGcc);
  if (tc.compiler.empty()) GTEST_SKIP() << "g++ is not installed";
  const std::string dir = fresh_dir("left-running");
  const std::string slow = dir + "/slow-g++";
  std::ofstream(slow) << "#!/bin/sh\nsleep 2\nexec " << tc.compiler << " \"$@\"\n";
  fs::permissions(slow, fs::perms::owner_all);
  tc.compiler = slow;
  const std::vector<uint8_t> image = read_program("selfheal_arm.gba");
  const std::string cache = dir + "/cache";
  std::atomic<uint64_t> ending{0};
  CompileSetup setup{cache, overlay_callbacks(), &tc};
  setup.stop_at_ns = &ending;
  std::thread exit_request([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ending = platform::monotonic_ns();
  });
  HealedFunction out;
  std::string error;
  EXPECT_FALSE(self_heal_compile(request_in(image, 0x0800001Cu, false), setup, out, &error));
  exit_request.join();
  EXPECT_NE(error.find("left to finish on its own"), std::string::npos) << error;
  const auto lock = [&] {
    for (const std::string& name : names_in(cache))
      if (name.ends_with(".lock")) return cache + "/" + name;
    return std::string();
  }();
  ASSERT_FALSE(lock.empty()) << "the running compile holds a lock";
  self_heal_remove_stale_temporaries(cache);
  EXPECT_TRUE(fs::exists(lock)) << "a running compile's files stay";

  const std::string done = lock.substr(0, lock.size() - 5) + ".so.done";
  ASSERT_TRUE(appears(done, 120));
  // Its last process (the rename) may still hold the lock a moment.
  for (int i = 0; i < 200 && fs::exists(lock); ++i) {
    self_heal_remove_stale_temporaries(cache);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::vector<std::string> names = names_in(cache);
  ASSERT_EQ(names.size(), 3u) << "the object, its source and its log; no temporaries";
  EXPECT_TRUE(names[2].ends_with("_a.so")) << names[2];
  const CompileSetup load_only{cache, overlay_callbacks(), nullptr};
  HealedFunction loaded;
  EXPECT_TRUE(self_heal_compile(request_in(image, 0x0800001Cu, false), load_only, loaded, &error)) << error;
  EXPECT_NE(loaded.native, nullptr);
}

TEST(CompilerRun, FirstErrorOfTheLogNamesWhyACompileFailed) {
  const std::string dir = fresh_dir("first-error");
  const struct {
    const char* log;
    const char* reason;
  } cases[] = {
      {"/c/0800_a.c: In function 'func_08000000':\n/c/0800_a.c:12:5: error: 'x' undeclared\n/c/0800_a.c:13:1: error: "
       "y\n",
       "error: 'x' undeclared"},
      {"/c/0800_a.c:7: error: declaration expected\n", "error: declaration expected"},
      {"In file included from x.c:1:\n", ""},
  };
  for (const auto& c : cases) {
    std::ofstream(dir + "/log") << c.log;
    EXPECT_EQ(first_compiler_error(dir + "/log"), c.reason) << c.log;
  }
  EXPECT_EQ(first_compiler_error(dir + "/absent"), "");
}

TEST(CacheKey, CoversFurtherRangesAndTheEmitter) {
  std::vector<uint8_t> image(64, 0x11);
  const std::vector<std::pair<uint32_t, uint32_t>> main_only{{0x100, 0x110}};
  const std::vector<std::pair<uint32_t, uint32_t>> with_further{{0x100, 0x110}, {0x120, 0x128}};
  const uint32_t a = overlay_key_crc(image.data(), image.size(), 0x100, with_further);
  image[0x24] ^= 1;  // inside the further range only
  EXPECT_NE(overlay_key_crc(image.data(), image.size(), 0x100, with_further), a);
  EXPECT_EQ(overlay_key_crc(image.data(), image.size(), 0x100, main_only),
            overlay_key_crc(image.data(), image.size(), 0x100, main_only));
  // The emitter's version and the overlay header's digest are part of it:
  // not the bare CRC of the bytes.
  image.assign(64, 0x11);
  EXPECT_NE(overlay_key_crc(image.data(), image.size(), 0x100, main_only), 0u);
  EXPECT_EQ(overlay_header_digest().size(), 40u) << "the build gives the header's SHA-1";
}

// Which functions met once may pay for their compile, on the fixture
// programs: code that loops or leads to a loop does, straight code and a
// start-up's copy and fill loops do not,
// and neither does a main's set-up that goes on into a loop already native
// (homebrew_life: main at 0x08000230 runs into its loop at 0x080002C0,
// which a session built first, as its interrupts' returns miss there).
TEST(StraightCode, MetOnceMayPayWhereItLoopsOrLeadsToALoopNotNative) {
  struct Case {
    const char* what;
    const char* program;
    uint32_t pc;
    bool thumb;
    std::vector<std::pair<uint32_t, uint32_t>> native;  // [start, end): runs natively already
    bool pays;
  };
  const std::vector<Case> cases{
      {"a main whose set-up loops", "homebrew_life.gba", 0x08000230, true, {}, true},
      {"that set-up once its loop is native",
       "homebrew_life.gba",
       0x08000230,
       true,
       {{0x080002C0, 0x080002C4}, {0x080002C2, 0x080003D0}},
       false},
      {"that set-up once a function it calls is native",
       "homebrew_life.gba",
       0x08000230,
       true,
       {{0x080001AC, 0x08000230}},
       true},
      {"the entry branch to a main that calls its loop", "selfheal_straight_main.gba", 0x08000000, false, {}, true},
      {"a main that calls its loop", "selfheal_straight_main.gba", 0x080000C0, false, {}, true},
      {"that main once its loop is native",
       "selfheal_straight_main.gba",
       0x080000C0,
       false,
       {{0x080000E0, 0x08000100}},
       false},
      {"recursion without a loop", "guard_recursion.gba", 0x080000DC, false, {}, false},
      // Its start-up copies its data and IWRAM code and clears its zeroed
      // data, then goes on into main through bx: loops that run once.
      {"a start-up whose loops copy and clear memory", "homebrew_particles.gba", 0x080000C0, false, {}, false},
      {"the entry branch to that start-up", "homebrew_particles.gba", 0x08000000, false, {}, false},
      // A counted loop inside a loop that never leaves still pays.
      {"run_cpu's main, which loops for ever around a counted loop", "run_cpu.gba", 0x080000C0, false, {}, true},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> image = read_program(c.program);
    ASSERT_FALSE(image.empty()) << c.program;
    const auto native = [&c](uint32_t pc, bool thumb) {
      return thumb == c.thumb && std::any_of(c.native.begin(), c.native.end(),
                                             [pc](const auto& r) { return pc >= r.first && pc < r.second; });
    };
    EXPECT_EQ(self_heal_may_pay_once(request_in(image, c.pc, c.thumb), native), c.pays) << c.what;
  }
}

// Small shared objects that pretend to be overlays.
std::string build_object(const std::string& dir, const std::string& name, const std::string& body) {
  const std::string src = dir + "/" + name + ".c";
  std::ofstream(src) << body;
  const std::string out = dir + "/" + name + ".so";
  const std::string tcc = find_on_path("tcc", std::getenv("PATH"));
  const std::string gcc = find_on_path("gcc", std::getenv("PATH"));
  const std::string cc = !gcc.empty() ? gcc : tcc;
  if (cc.empty()) return {};
  std::string error;
  if (run_compiler({cc, "-shared", "-fPIC", "-o", out, src}, dir + "/" + name + ".log", 60000, &error) != 0) return {};
  ::chmod(out.c_str(), 0600);
  return out;
}

TEST(OverlayLoader, RejectsStaleUntrustedAndIncompleteObjects) {
  const std::string dir = fresh_dir("loader");
  const std::string init = "void overlay_init(const void* t) { (void)t; }\n";
  const std::string abi = "unsigned overlay_abi(void) { return " + std::to_string(kOverlayAbiVersion) + "u; }\n";
  struct Case {
    const char* name;
    std::string body;
    std::string message_start;
    bool deleted;
  };
  const Case cases[] = {
      {"abi6", "unsigned overlay_abi(void) { return 6u; }\n" + init + "void func_08000000(void) {}\n",
       "ABI mismatch in " + dir + "/abi6.so (dll=6 runtime=" + std::to_string(kOverlayAbiVersion) +
           ") \xE2\x80\x94 rejecting",
       true},
      {"noabi", init + "void func_08000000(void) {}\n",
       "ABI mismatch in " + dir + "/noabi.so (dll=0 runtime=" + std::to_string(kOverlayAbiVersion) + ")", true},
      {"noinit", abi + "void func_08000000(void) {}\n", "no overlay_init in " + dir + "/noinit.so", false},
      {"otherpc", abi + init + "void func_08000004(void) {}\n", "no func_08000000 export in " + dir + "/otherpc.so",
       false},
  };
  for (const Case& c : cases) {
    const std::string path = build_object(dir, c.name, c.body);
    if (path.empty()) GTEST_SKIP() << "no C compiler";
    void* module = nullptr;
    OverlayFunction fn = nullptr;
    std::string error;
    EXPECT_FALSE(self_heal_load_overlay(path, 0x08000000u, overlay_callbacks(), &module, &fn, &error)) << c.name;
    EXPECT_EQ(error.rfind(c.message_start, 0), 0u) << error;
    EXPECT_EQ(fs::exists(path), !c.deleted) << c.name;
    EXPECT_EQ(module, nullptr);
  }
  const std::string good = build_object(dir, "good", abi + init + "void func_08000000(void) {}\n");
  ::chmod(good.c_str(), 0622);
  void* module = nullptr;
  OverlayFunction fn = nullptr;
  std::string error;
  EXPECT_FALSE(self_heal_load_overlay(good, 0x08000000u, overlay_callbacks(), &module, &fn, &error));
  EXPECT_EQ(error, "refusing to load " + good + ": writable by others");
  ::chmod(good.c_str(), 0600);
  EXPECT_TRUE(self_heal_load_overlay(good, 0x08000000u, overlay_callbacks(), &module, &fn, &error)) << error;
  EXPECT_NE(fn, nullptr);
}

TEST(Toolchain, BackendChoiceRunsTheCompilerItFound) {
  // A PATH that holds only clang: the gcc-family back-end, running clang.
  const std::string dir = fresh_dir("only-clang");
  const std::string clang = dir + "/clang";
  std::ofstream(clang) << "#!/bin/sh\nexit 0\n";
  ::chmod(clang.c_str(), 0700);
  testsupport::ScopedEnv path("PATH", "relative/bin:" + dir);
  testsupport::ScopedSwitch backend("VELMORANT_HEAL_BACKEND", std::nullopt);
  testsupport::ScopedSwitch cxx("VELMORANT_HEAL_CXX", std::nullopt);
  Toolchain t = choose_toolchain(nullptr);
  EXPECT_EQ(t.backend, kBackendGcc);
  EXPECT_EQ(t.compiler, clang);

  {
    testsupport::ScopedSwitch choice("VELMORANT_HEAL_BACKEND", "clang");  // not a back-end: automatic
    EXPECT_EQ(choose_toolchain(nullptr).backend, kBackendGcc);
  }
  {
    testsupport::ScopedSwitch choice("VELMORANT_HEAL_BACKEND", "auto-no-gcc");
    EXPECT_EQ(choose_toolchain(nullptr).backend, kBackendTcc);
  }
  {
    testsupport::ScopedSwitch relative("VELMORANT_HEAL_CXX", "bin/g++");
    std::string note;
    EXPECT_EQ(choose_toolchain(&note).compiler, clang);
    EXPECT_NE(note.find("not an absolute path"), std::string::npos) << note;
  }
  t.include_dirs = {"/inc"};
  EXPECT_EQ(overlay_compile_args(t, "/o.so.tmp", "/s.c"),
            (std::vector<std::string>{clang, "-O2", "-std=gnu++17", "-fno-exceptions", "-fno-rtti", "-fPIC", "-shared",
                                      "-w", "-I", "/inc", "-o", "/o.so.tmp", "-x", "c++", "/s.c"}));
}

// The quick level is -O1 with GCC's own extra passes; clang, which refuses
// some of them, gets -O1 alone, and none of the passes GCC leaves out at
// both levels. Every flag it may pass is in the text the cache key covers,
// so that objects built under other flags are built again.
TEST(Toolchain, QuickLevelFlagsSuitTheCompilerAndAreInTheCacheKey) {
  const std::string gcc_args[] = {
      "-O1",         "-fstrict-aliasing", "-foptimize-sibling-calls", "-fipa-ra",
      "-fpeephole2", "-fcaller-saves",    "-fstore-merging",          "-freorder-blocks-algorithm=stc"};
  struct Case {
    std::string compiler;
    size_t optimisation_flags;
  } cases[] = {{"/usr/bin/g++", std::size(gcc_args)}, {"/opt/llvm/bin/clang++", 1}};
  for (const Case& c : cases) {
    Toolchain t;
    t.compiler = c.compiler;
    const std::vector<std::string> args = overlay_compile_args(t, "/o.so.tmp", "/s.c", CompileLevel::Quick);
    ASSERT_GT(args.size(), c.optimisation_flags + 1) << c.compiler;
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.begin() + 1 + long(c.optimisation_flags)),
              std::vector<std::string>(gcc_args, gcc_args + c.optimisation_flags))
        << c.compiler;
    EXPECT_EQ(args[1 + c.optimisation_flags], "-std=gnu++17") << c.compiler;
    // The passes left out at both levels are GCC's names too.
    for (CompileLevel level : {CompileLevel::Quick, CompileLevel::Full}) {
      const std::vector<std::string> at = overlay_compile_args(t, "/o.so.tmp", "/s.c", level);
      EXPECT_EQ(std::count(at.begin(), at.end(), "-fno-tree-pta"), c.optimisation_flags > 1 ? 1 : 0) << c.compiler;
    }
  }
  for (const std::string& flag : gcc_args)
    EXPECT_NE(overlay_flags_fingerprint().find(flag), std::string_view::npos) << flag;
  EXPECT_NE(overlay_flags_fingerprint().find("-fno-tree-pta"), std::string_view::npos);
  EXPECT_NE(overlay_flags_fingerprint().find("-O2"), std::string_view::npos);
}

}  // namespace
