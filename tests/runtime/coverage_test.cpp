// Coverage JSON, the miss proposal, the exit summary and the atomic report
// writer.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "machine/bus.h"
#include "platform/files.h"
#include "runtime/call_stack.h"
#include "runtime/coverage.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/dispatch_miss.h"
#include "tests/runtime/runtime_fixture.h"
#include "tests/support/picture.h"

// Counts the allocations of this test program, so that a test can show that
// the abort handler makes none.
std::atomic<uint64_t> g_allocations{0};

void* operator new(size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

std::string platform_dir() { return platform::executable_dir(); }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CoverageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_test::reset_runtime();
    machine_.bind();
    runtime_set_coverage_identity(nullptr, nullptr, nullptr);
  }
  // Misses `pcs` once each through the dispatcher (each is a Thumb BX LR).
  void miss(std::initializer_list<uint32_t> pcs, bool thumb = true) {
    for (uint32_t pc : pcs) {
      if (thumb)
        machine_.poke16(pc, 0x4770);
      else
        machine_.poke32(pc, 0xE12FFF1E);
      g_cpu.cpsr = 0x1F | (thumb ? CPSR_T_BIT : 0);
      g_cpu.R[14] = 0x03007000;
      uint32_t ret = 0x03007000;
      runtime_call_stack_restore(&ret, 1);
      runtime_dispatch(pc);
    }
  }
  runtime_test::BoundMachine machine_;
};

TEST_F(CoverageTest, FullyStaticWithoutMisses) {
  EXPECT_EQ(runtime_coverage_json(),
            "{\"ok\":true,\"program\":\"\",\"code\":\"\",\"sha1\":\"\",\"coverage\":\"FULLY_STATIC\",\"enabled\":false,"
            "\"distinct_misses\":0,\"interpreted_insns\":0,\"healed_native\":0,\"native_calls\":0,\"inflight\":0,"
            "\"failed\":0,\"jump_table_candidate_regions\":0,\"misses\":[]}");
  testing::internal::CaptureStdout();
  runtime_print_coverage_summary(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
}

TEST_F(CoverageTest, MissesWithACandidateRun) {
  runtime_set_coverage_identity("TARROWBY", "ATRE", "ab12");
  miss({0x03000100, 0x03000140, 0x03000180});
  miss({0x03000160}, false);
  const std::string json = runtime_format_coverage_json("exit");
  EXPECT_NE(json.find("\"program\":\"TARROWBY\",\"code\":\"ATRE\",\"sha1\":\"ab12\",\"coverage\":\"NOT_STATIC\""),
            std::string::npos);
  EXPECT_NE(json.find("\"distinct_misses\":4,\"interpreted_insns\":4,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"jump_table_candidate_regions\":0,\"phase\":\"exit\",\"misses\":[{\"pc\":\"0x03000100\","
                      "\"mode\":\"thumb\",\"bridged\":1,\"healed\":false,\"native_calls\":0,"
                      "\"jump_table_candidate\":false}"),
            std::string::npos)
      << "the ARM miss splits the Thumb run: " << json;
  EXPECT_EQ(json.back(), '}');

  runtime_reset_dispatch_misses();
  miss({0x03000100, 0x03000140, 0x03000180});
  const std::string proposal = runtime_format_miss_proposal();
  EXPECT_EQ(proposal.rfind("# tovrek_master_misses.toml.frag — AUTO-GENERATED proposal.\n", 0), 0u);
  EXPECT_NE(proposal.find("#\n# game:  TARROWBY\n# code:  ATRE\n# sha1:  ab12\n\n"), std::string::npos);
  EXPECT_NE(proposal.find("# ── JUMP-TABLE CANDIDATE: 3 consecutive thumb misses in [0x03000100, 0x03000180] ──\n"),
            std::string::npos)
      << proposal;
  EXPECT_NE(proposal.find("[[extra_func]]\naddr = 0x03000180\nmode = \"thumb\"\nnote = \"proposed from self-heal "
                          "miss-log; bridged x1; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])\"\n\n"),
            std::string::npos);

  testing::internal::CaptureStdout();
  runtime_print_coverage_summary(nullptr);
  const std::string summary = testing::internal::GetCapturedStdout();
  EXPECT_NE(summary.find("self_heal_coverage=NOT_STATIC dispatch_misses=3 interpreted_insns=3 healed_native=0"),
            std::string::npos);
  EXPECT_NE(summary.find("see (none) for"), std::string::npos);
  EXPECT_NE(summary.find("  1 jump-table candidate region(s) flagged"), std::string::npos);
  EXPECT_NE(summary.find("    bridged 0x03000140 (thumb) x1\n"), std::string::npos);
}

TEST_F(CoverageTest, EmptyIdentityIsUnknownInTheProposalOnly) {
  EXPECT_NE(runtime_format_miss_proposal().find("# game:  (unknown)\n"), std::string::npos);
  EXPECT_NE(runtime_coverage_json().find("\"program\":\"\""), std::string::npos);
}

TEST_F(CoverageTest, TitleIsEscapedInTheJson) {
  runtime_set_coverage_identity("A\"B\\C\n", "AB\x01", "x");
  EXPECT_NE(runtime_coverage_json().find("\"program\":\"A\\\"B\\\\C\\n\",\"code\":\"AB\\u0001\""), std::string::npos)
      << runtime_coverage_json();
}

TEST_F(CoverageTest, ReportFilesAreWrittenWithAPhase) {
  const std::string dir = testsupport::test_output_dir();
  const std::string frag = dir + "/runtime_cov.toml.frag", json = dir + "/runtime_cov.json";
  std::remove(json.c_str());
  runtime_set_coverage_paths(frag.c_str(), json.c_str());
  EXPECT_NE(slurp(json).find("\"phase\":\"running\""), std::string::npos);
  miss({0x03000100});
  EXPECT_NE(slurp(json).find("\"distinct_misses\":1"), std::string::npos) << "the first miss rewrites it";
  EXPECT_EQ(runtime_write_coverage_summary(json.c_str()), 1);
  const std::string text = slurp(json);
  EXPECT_NE(text.find("\"phase\":\"exit\""), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(slurp(frag).find("addr = 0x03000100"), std::string::npos);
  runtime_set_coverage_paths(nullptr, nullptr);
}

TEST_F(CoverageTest, FailedRenameLeavesNoTemporaryFile) {
  const std::string dir = testsupport::test_output_dir() + "/runtime_rename_target";
  mkdir(dir.c_str(), 0755);
  const std::string inner = dir + "/keep";
  std::ofstream(inner) << "x";  // a non-empty folder cannot be replaced by a file
  testing::internal::CaptureStderr();
  EXPECT_EQ(runtime_write_file_atomic(dir.c_str(), "text", "coverage summary"), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("self_heal: could not write " + dir + " for the coverage summary: "), std::string::npos) << err;
  DIR* d = opendir(testsupport::test_output_dir().c_str());
  ASSERT_NE(d, nullptr);
  bool leftover = false;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).find("runtime_rename_target.") == 0) leftover = true;
  closedir(d);
  EXPECT_FALSE(leftover);
}

TEST_F(CoverageTest, AbortRewritesTheReportsAndFatalErrorsLeaveACrashLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string json = testsupport::test_output_dir() + "/runtime_abort.json";
  const std::string crash = platform_dir() + "/crash.log";
  std::remove(json.c_str());
  std::remove(crash.c_str());
  EXPECT_DEATH(
      {
        runtime_set_coverage_paths(nullptr, json.c_str());
        miss({0x03000100});
        runtime_fatal(platform::runtime_arm_log, "test stop at pc=0x%08X\n", 0x03000100u);
      },
      "runtime_arm: test stop at pc=0x03000100");
  EXPECT_NE(slurp(json).find("\"phase\":\"abort\""), std::string::npos);
  // crash.log takes the lines of every program in its folder, the other
  // tests' faults and stops among them when they run beside this one.
  EXPECT_NE(slurp(crash).find("runtime_arm: test stop at pc=0x03000100\nsession dispatch misses: 1 distinct PCs\n"
                              "  pc=0x03000100 (thumb) count=1\n\n"),
            std::string::npos)
      << slurp(crash);
}

// A host fault is one line, written from the signal handler: the fault, the
// guest pc and status word, where the crash report goes.
TEST_F(CoverageTest, HostFaultLineNamesTheFaultAndTheGuestPc) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reports faults itself";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        runtime_set_coverage_paths(nullptr, nullptr);
        g_cpu.R[15] = 0x08000123;
        g_cpu.cpsr = 0x1F;
        std::raise(SIGSEGV);
      },
      "^runtime: host fault SIGSEGV at address 0x[0-9A-F]{16} while the guest ran at pc=0x08000123 "
      "cpsr=0x0000001F; the run cannot go on \\(crash report: [^)]*crash\\.log\\)\n");
}

// Runs after the coverage handler, which chains to the handler it found:
// reports the allocations made since the count was reset and ends the child.
void report_allocations_and_exit(int) {
  const uint64_t count = g_allocations.load();
  char text[] = "allocations in the abort handler: 0\n";
  text[sizeof text - 3] = char('0' + (count > 9 ? 9 : count));
  (void)!::write(STDERR_FILENO, text, sizeof text - 1);
  ::_exit(0);
}

TEST_F(CoverageTest, AbortHandlerWritesTheReportsWithoutAllocating) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A folder of its own: the other tests' temporary files are not its.
  const std::string dir = testsupport::test_output_dir() + "/abort_signal";
  testsupport::remove_tree(dir);
  std::filesystem::create_directories(dir);
  const std::string frag = dir + "/runtime_signal.toml.frag", json = dir + "/runtime_signal.json";
  EXPECT_EXIT(
      {
        std::signal(SIGABRT, report_allocations_and_exit);
        runtime_set_coverage_paths(frag.c_str(), json.c_str());
        miss({0x03000100});
        g_allocations = 0;
        std::raise(SIGABRT);
      },
      testing::ExitedWithCode(0), "allocations in the abort handler: 0\n");
  const std::string text = slurp(json);
  EXPECT_NE(text.find("\"phase\":\"abort\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"distinct_misses\":1"), std::string::npos) << text;
  EXPECT_NE(slurp(frag).find("addr = 0x03000100"), std::string::npos);
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  bool leftover = false;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).find("runtime_signal.json.") == 0 || std::string(e->d_name).find(".velmorant-") == 0)
      leftover = true;
  closedir(d);
  EXPECT_FALSE(leftover) << "a temporary file is left behind";
}

}  // namespace
