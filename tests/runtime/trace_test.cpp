// Trace ring, its dump and tripwires, the instruction flight recorder and the
// IRQ and SWI logs with their files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/cpu_state.h"
#include "runtime/flight_recorder.h"
#include "runtime/time_base.h"
#include "runtime/trace.h"
#include "tests/runtime/runtime_fixture.h"
#include "tests/support/picture.h"
#include "tests/support/scoped_switch.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_test::reset_runtime();
    g_runtime_trace_flag = 1;
  }
};

TEST_F(TraceTest, RingWrapsAndKeepsNumbering) {
  for (uint32_t i = 0; i < kRuntimeTraceCapacity + 1; ++i) runtime_trace_event(kTraceDispatch, i, 0, 0, 0);
  static RuntimeTraceEntry all[kRuntimeTraceCapacity];
  ASSERT_EQ(runtime_trace_copy_recent(all, kRuntimeTraceCapacity + 10), kRuntimeTraceCapacity);
  EXPECT_EQ(all[0].seq, 2u) << "the first event was overwritten";
  EXPECT_EQ(all[0].pc, 1u);
  EXPECT_EQ(all[kRuntimeTraceCapacity - 1].seq, kRuntimeTraceCapacity + 1);
}

TEST_F(TraceTest, EventsOnlyWhileSwitchedOn) {
  g_runtime_trace_flag = 0;
  runtime_trace_event(kTraceBranch, 1, 2, 0, 0);
  RuntimeTraceEntry e{};
  EXPECT_EQ(runtime_trace_copy_recent(&e, 1), 0u);
  g_runtime_trace_flag = 1;
  EXPECT_EQ(runtime_trace_copy_recent(&e, 1), 0u);
}

TEST_F(TraceTest, EntryCarriesClockAndRegisters) {
  g_cpu.cpsr = 0x1F;
  for (int i = 0; i < 16; ++i) g_cpu.R[i] = 0x100 + i;
  g_runtime_cycles = 777;
  runtime_trace_event(kTraceMemWrite, 0x08000010, 0x03000000, 0xAB, 1);
  RuntimeTraceEntry e{};
  ASSERT_EQ(runtime_trace_copy_recent(&e, 1), 1u);
  EXPECT_EQ(e.cycles, 777u);
  EXPECT_EQ(e.cpsr, 0x1Fu);
  EXPECT_EQ(e.r[5], 0x105u);
  EXPECT_EQ(e.r12, 0x10Cu);
  EXPECT_EQ(e.sp, 0x10Du);
  EXPECT_EQ(e.lr, 0x10Eu);
}

TEST_F(TraceTest, DumpPrintsNewestOldestFirst) {
  for (uint32_t i = 0; i < 10; ++i) runtime_trace_event(i == 9 ? 42u : uint32_t(kTraceSwi), 0x100 + i, 0, 0, 0);
  testing::internal::CaptureStderr();
  runtime_trace_dump(96);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.rfind("runtime_trace: last 10 event(s)\n", 0), 0u);
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, 11u);
  EXPECT_NE(out.find("  #1 swi      pc=0x00000100 cpsr="), std::string::npos) << out;
  EXPECT_NE(out.find("  #10 unknown  pc=0x00000109"), std::string::npos) << out;
  EXPECT_LT(out.find("#1 "), out.find("#10 "));
}

TEST(TraceSwitches, TripwireVariableTurnsTracingOnEvenWhenZero) {
  platform::set_switch("VELMORANT_RUNTIME_TRACE", "0");
  EXPECT_EQ(runtime_trace_flag_from_env(), 0u);
  platform::set_switch("VELMORANT_ABORT_ON_BRANCH_PC", "0");
  EXPECT_EQ(runtime_trace_flag_from_env(), 1u);
  platform::set_switch("VELMORANT_ABORT_ON_BRANCH_PC", std::nullopt);
  platform::set_switch("VELMORANT_RUNTIME_TRACE", std::nullopt);
}

// Each death test sets its switches in a child process of its own. The
// branch count starts again at every trace start (each run's bind).
TEST(TraceTripwireDeath, BranchCountStopsAtTheNPlusFirstBranch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        platform::set_switch("VELMORANT_ABORT_AFTER_BRANCHES", "2");
        runtime_trace_init();
        for (uint32_t i = 0; i < 2; ++i) runtime_trace_event(kTraceBranch, i, 0, 0, 0);
        runtime_trace_init();
        for (uint32_t i = 0; i < 2; ++i) runtime_trace_event(kTraceBranch, i, 0, 0, 0);
        std::fprintf(stderr, "survived two\n");
        runtime_trace_event(kTraceBranch, 0x0800ABCD, 0x08000000, 0, 0);
      },
      "survived two\n(.|\n)*branch abort at pc=0x0800ABCD target=0x08000000");
}

TEST(TraceTripwireDeath, WatchedValueMatchesOnlyThatValue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        platform::set_switch("VELMORANT_ABORT_ON_MEM_WRITE_ADDR", "0x03000010");
        platform::set_switch("VELMORANT_ABORT_ON_MEM_WRITE_VALUE", "0x1FF");
        g_runtime_trace_flag = 1;
        runtime_trace_event(kTraceMemWrite, 0x08000000, 0x03000010, 0x1FE, 4);
        runtime_trace_event(kTraceMemWrite, 0x08000000, 0x03000014, 0x1FF, 4);
        std::fprintf(stderr, "no trip yet\n");
        runtime_trace_event(kTraceMemWrite, 0x08000004, 0x03000010, 0x1FF, 4);
      },
      "no trip yet\n(.|\n)*mem-write-addr abort pc=0x08000004 addr=0x03000010 value=0x000001FF width=4");
}

TEST_F(TraceTest, FlightRecorderFilesAndQueries) {
  for (uint32_t i = 0; i < 3; ++i) {
    g_cpu.R[15] = 0x08000000 + 2 * (i % 2);
    g_runtime_cycles = 10 * i;
    EXPECT_EQ(runtime_insn_fp(), i + 1);
  }
  const std::string dir = testsupport::test_output_dir();
  const std::string csv = dir + "/runtime_fp.csv", bin = dir + "/runtime_fp.gfp";
  EXPECT_EQ(runtime_insn_trace_save_csv(csv.c_str(), 5), 3u);
  const std::string text = slurp(csv);
  EXPECT_EQ(text.rfind("idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15\n0,0,0x08000000,", 0),
            0u);
  EXPECT_EQ(runtime_insn_trace_save(bin.c_str()), 3u);
  const std::string raw = slurp(bin);
  ASSERT_EQ(raw.size(), 16u + 3 * 80);
  EXPECT_EQ(raw.substr(0, 4), "GFP1");
  EXPECT_EQ(uint8_t(raw[4]), 80);
  EXPECT_EQ(uint8_t(raw[8]), 3);
  uint64_t stamps[4];
  EXPECT_EQ(runtime_insn_trace_cycles_at_pc(0x08000000, 4, stamps), 2u);
  EXPECT_EQ(stamps[1], 20u);
  runtime_insn_trace_reset();
  EXPECT_EQ(runtime_insn_trace_save(bin.c_str()), 0u) << "an empty recorder writes nothing";
}

TEST_F(TraceTest, IrqLogCsv) {
  const std::string path = testsupport::test_output_dir() + "/runtime_irq.csv";
  g_runtime_cycles = 1234;
  runtime_irq_log_push(0x1, 0x08000100, 0x1F);
  EXPECT_EQ(runtime_irq_log_save_csv(path.c_str()), runtime_irq_log_count());
  EXPECT_NE(slurp(path).find("seq,cycles,src,ret,cpsr,from_halt\n0,1234,0x0001,0x08000100,0x0000001f,0\n"),
            std::string::npos);
  EXPECT_EQ(runtime_irq_log_save_csv(nullptr), 0u);
}

TEST_F(TraceTest, SwiLogCsvWhenSwitchedOn) {
  platform::set_switch("VELMORANT_SWI_LOG", "1");  // read on the first push of the process
  g_runtime_cycles = 99;
  runtime_swi_log_push(0x0B, 0x08000102, 1, 2, 3, 0x08000555, 0x1);
  platform::set_switch("VELMORANT_SWI_LOG", std::nullopt);
  const std::string path = testsupport::test_output_dir() + "/runtime_swi.csv";
  ASSERT_EQ(runtime_swi_log_save_csv(path.c_str()), 1u);
  EXPECT_EQ(slurp(path),
            "seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n"
            "0,99,11,0x08000102,0x00000001,0x00000002,0x00000003,0x08000555,0x00000001\n");
}

}  // namespace
