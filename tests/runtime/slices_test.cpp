// Execution slices, yields, region settlement and execution contexts.
#include <gtest/gtest.h>

#include <stdexcept>

#include "machine/bus.h"
#include "runtime/break_poll.h"
#include "runtime/cpu_state.h"
#include "runtime/execution_context.h"
#include "runtime/slices.h"
#include "tests/runtime/runtime_fixture.h"

namespace {

class SliceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_test::reset_runtime();
    machine_.bind();
    g_cpu.cpsr = 0x1F | CPSR_T_BIT;
    g_cpu.R[15] = 0x03000100;
    runtime_set_slice_mode(true);
  }
  void TearDown() override {
    runtime_set_slice_mode(false);
    runtime_set_yield_by_return(false);
  }
  runtime_test::BoundMachine machine_;
};

TEST_F(SliceTest, UnarmedSliceRunsExactlyOneInstruction) {
  EXPECT_EQ(runtime_break(), 0u);
  EXPECT_THROW(runtime_break(), velmorant::RuntimeDispatchYield);
  runtime_slice_reset();
  runtime_set_yield_by_return(true);
  EXPECT_EQ(runtime_break(), 0u);
  g_cpu.R[15] = 0x03000102;
  EXPECT_EQ(runtime_break(), 1u);
  EXPECT_EQ(runtime_break(), 1u) << "the parked yield holds";
  EXPECT_EQ(runtime_parked_pc(), 0x03000102u);
}

TEST_F(SliceTest, ArmedSliceStopsAfterAnInstructionThatMayTouchIo) {
  runtime_set_yield_by_return(true);
  machine_.poke16(0x03000100, 0x6808);  // LDR R0,[R1]
  machine_.poke16(0x03000102, 0x1808);  // ADDS R0,R1,R0
  g_cpu.R[1] = 0x04000130;
  runtime_slice_arm(1000000);
  EXPECT_EQ(runtime_break(), 0u);
  g_cpu.R[15] = 0x03000102;
  EXPECT_EQ(runtime_break(), 1u) << "yields although the deadline is far";

  runtime_set_yield_by_return(true);
  g_cpu.R[1] = 0x03000000;
  g_cpu.R[15] = 0x03000100;
  runtime_slice_arm(1000000);
  EXPECT_EQ(runtime_break(), 0u);
  g_cpu.R[15] = 0x03000102;
  EXPECT_EQ(runtime_break(), 0u) << "I/O-free instructions go on";
}

TEST_F(SliceTest, RegionSettlementMustMatchTheMachine) {
  RuntimeNativeRegion region{};
  region.bus = &machine_.bus();
  region.start_clock = g_runtime_cycles + 1;
  EXPECT_DEATH(runtime_native_region_settle(&region), "runtime: invalid native-region settlement");
}

TEST(ExecutionContext, RestoreValidatesBeforeCopying) {
  runtime_test::reset_runtime();
  g_cpu.R[0] = 11;
  RuntimeExecutionContext c;
  runtime_capture_execution_context(&c);
  c.cpu.R[0] = 99;
  c.irq_depth = 1;
  try {
    runtime_restore_execution_context(&c);
    FAIL() << "accepted an IRQ depth without continuation";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid runtime execution context");
  }
  EXPECT_EQ(g_cpu.R[0], 11u) << "nothing was copied";
  c.irq_continuations.push_back({0, 0, 0, 0, 0, 0, 5, 0});
  try {
    runtime_restore_execution_context(&c);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid IRQ continuation");
  }
  c.irq_continuations.clear();
  c.irq_depth = 0;
  runtime_restore_execution_context(&c);
  EXPECT_EQ(g_cpu.R[0], 99u);
}

}  // namespace
