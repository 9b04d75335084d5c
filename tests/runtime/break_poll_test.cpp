// The break poll: present in place with its depth and stack limits, the
// sticky stop, the break address, and idle-loop elision at back-edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "machine/wait_states.h"
#include "runtime/break_poll.h"
#include "runtime/call_stack.h"
#include "runtime/cpu_state.h"
#include "runtime/exceptions.h"
#include "runtime/memory_interface.h"
#include "runtime/time_base.h"
#include "tests/runtime/runtime_fixture.h"
#include "tests/support/scoped_switch.h"

namespace {

class BreakPollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_test::reset_runtime();
    g_cpu.cpsr = 0x1F;
    runtime_mark_host_stack_base();
  }
  void new_vblank() { ++g_runtime_vblank_count; }
};

TEST_F(BreakPollTest, NoCallbackUnwindsAtAFrameBoundary) {
  EXPECT_EQ(runtime_break(), 0u);
  new_vblank();
  EXPECT_EQ(runtime_break(), 1u);
  EXPECT_EQ(runtime_break(), 0u) << "once per vblank";
}

TEST_F(BreakPollTest, PresentsInPlaceAndGoesOn) {
  int calls = 0;
  runtime_set_present_in_place_hook([&](uint64_t vblank, uint8_t halted) {
    ++calls;
    EXPECT_EQ(vblank, g_runtime_vblank_count);
    EXPECT_EQ(halted, 0);
    return false;
  });
  new_vblank();
  EXPECT_EQ(runtime_break(), 0u);
  EXPECT_EQ(calls, 1);
}

TEST_F(BreakPollTest, DeepCallStackUnwindsWithRateLimitedMessage) {
  runtime_set_present_in_place_hook([](uint64_t, uint8_t) { return false; });
  std::vector<uint32_t> entries(600, 0x08000000);
  runtime_call_stack_restore(entries.data(), 600);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 8; ++i) {
    new_vblank();
    EXPECT_EQ(runtime_break(), 1u);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t p = err.find("call-depth unwind depth=600 limit=512"); p != std::string::npos;
       p = err.find("call-depth unwind", p + 1))
    ++lines;
  EXPECT_EQ(lines, 4u) << "occurrences 1, 2, 4 and 8";
  EXPECT_NE(err.find("count=8 pc="), std::string::npos);
}

// Polls with more than the default 1 MiB host stack in use below the base.
[[gnu::noinline]] uint64_t poll_deep_in_the_stack() {
  volatile char frame[1200 * 1024];
  frame[0] = 1;
  frame[sizeof frame - 1] = 1;
  return runtime_break() + frame[0] - 1;
}

TEST_F(BreakPollTest, HostStackBudgetUnwindsDeepPresents) {
  runtime_set_present_in_place_hook([](uint64_t, uint8_t) { return false; });
  new_vblank();
  EXPECT_EQ(runtime_break(), 0u) << "shallow: presents in place";
  const uint64_t before = runtime_present_stack_unwinds();
  testing::internal::CaptureStderr();
  new_vblank();
  EXPECT_EQ(poll_deep_in_the_stack(), 1u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(runtime_present_stack_unwinds(), before + 1);
  EXPECT_NE(err.find("present-in-place host-stack unwind used="), std::string::npos) << err;
}

TEST_F(BreakPollTest, StopRequestIsStickyUntilANewCallback) {
  runtime_set_present_in_place_hook([](uint64_t, uint8_t) { return true; });
  new_vblank();
  EXPECT_EQ(runtime_break(), 1u);
  EXPECT_EQ(runtime_break(), 1u);
  EXPECT_EQ(runtime_break(), 1u);
  runtime_set_present_in_place_hook([](uint64_t, uint8_t) { return false; });
  EXPECT_EQ(runtime_break(), 0u);
}

// What one run leaves (a sticky stop, a bound, idle sites, unwind counts,
// host slots) is gone after the runtime's resets: the next run starts clean.
TEST_F(BreakPollTest, TheResetsForgetStopsSitesCountsAndSlots) {
  runtime_set_present_in_place_hook([](uint64_t, uint8_t) { return true; });
  runtime_set_vblank_hook([] {});
  new_vblank();
  ASSERT_EQ(runtime_break(), 1u);
  runtime_set_run_end_frame(0);
  runtime_keep_run_end_state();
  runtime_idle_backedge(0x08000100);
  new_vblank();
  runtime_set_present_in_place_hook([](uint64_t, uint8_t) { return false; });
  std::vector<uint32_t> entries(600, 0x08000000);
  runtime_call_stack_restore(entries.data(), 600);
  testing::internal::CaptureStderr();
  ASSERT_EQ(runtime_break(), 1u);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(runtime_present_depth_unwinds(), 1u);
  ASSERT_EQ(runtime_idle_counters().sites, 1u);

  runtime_test::reset_runtime();
  g_cpu.cpsr = 0x1F;
  EXPECT_FALSE(runtime_present_hook_installed());
  EXPECT_FALSE(g_runtime_host_hooks.vblank);
  EXPECT_FALSE(runtime_run_end_reached());
  EXPECT_FALSE(runtime_restore_run_end_state()) << "nothing kept";
  EXPECT_EQ(runtime_idle_counters().sites, 0u);
  EXPECT_EQ(runtime_present_depth_unwinds(), 0u);
  EXPECT_EQ(runtime_break(), 0u) << "no sticky stop, no frame left unseen";
}

TEST_F(BreakPollTest, YieldRequestedDuringPresentUnwindsOnce) {
  runtime_set_present_in_place_hook([](uint64_t, uint8_t) {
    runtime_request_present_yield();
    return false;
  });
  new_vblank();
  EXPECT_EQ(runtime_break(), 1u);
  EXPECT_EQ(runtime_break(), 0u);
  runtime_request_present_yield();  // outside the callback: ignored
  new_vblank();
  EXPECT_EQ(runtime_break(), 1u);
}

TEST_F(BreakPollTest, NoPresentWhileAnIrqHandlerRunsOrOutsideUserModes) {
  int calls = 0;
  runtime_set_present_in_place_hook([&](uint64_t, uint8_t) {
    ++calls;
    return false;
  });
  runtime_irq_state().depth = 1;
  new_vblank();
  EXPECT_EQ(runtime_break(), 0u);
  runtime_irq_state().depth = 0;
  g_cpu.cpsr = 0x13;
  EXPECT_EQ(runtime_break(), 0u);
  EXPECT_EQ(calls, 0);
  g_cpu.cpsr = 0x10;
  EXPECT_EQ(runtime_break(), 0u);
  EXPECT_EQ(calls, 1) << "the next poll after the handler presents";
}

TEST_F(BreakPollTest, BreakAddressStopsEveryTimeWithoutAFile) {
  platform::set_switch("VELMORANT_BREAK_FP", std::nullopt);
  g_runtime_break_pc = 0x08000100;
  g_cpu.R[15] = 0x08000100;
  testing::internal::CaptureStderr();
  EXPECT_EQ(runtime_break(), 1u);
  EXPECT_EQ(runtime_break(), 1u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  g_cpu.R[15] = 0x08000102;
  EXPECT_EQ(runtime_break(), 0u);
}

TEST(PresentLimits, StackBudgetParsing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::set_switch("VELMORANT_PRESENT_IN_PLACE_STACK_KB", "0x100");
        std::exit(runtime_present_stack_budget() == 262144 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        platform::set_switch("VELMORANT_PRESENT_IN_PLACE_STACK_KB", "32");
        std::exit(runtime_present_stack_budget() == 1048576 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        platform::set_switch("VELMORANT_PRESENT_IN_PLACE_CALL_DEPTH", "010");
        std::exit(runtime_present_call_depth_limit() == 8 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Idle elision: loops are driven by hand, the clock moved by the loop period.
class IdleElisionTest : public BreakPollTest {
 protected:
  static constexpr uint32_t kHead = 0x08000100;
  static constexpr uint64_t kPeriod = 8;
  void SetUp() override {
    BreakPollTest::SetUp();
    g_runtime_next_event = 1000;
    base_ = runtime_idle_counters();
  }
  // The counters are process-wide: each test looks at its own share.
  uint64_t skips() const { return runtime_idle_counters().skip_ops - base_.skip_ops; }
  uint64_t skipped_iterations() const { return runtime_idle_counters().skipped_iterations - base_.skipped_iterations; }
  RuntimeIdleCounters base_{};
  // One pass of a loop whose head reads I/O `io_reads` times (at the head
  // pc) and writes RAM when `writes`.
  void pass(int io_reads, bool writes) {
    g_cpu.R[15] = kHead;
    for (int i = 0; i < io_reads; ++i) bus_read_u16(0x04000006);
    bus_read_u8(0x03000000);
    if (writes) bus_write_u8(0x03000004, 1);
    g_runtime_cycles += kPeriod;
    g_runtime_next_event -= kPeriod;
    runtime_idle_backedge(kHead);
  }
};

TEST_F(IdleElisionTest, SpinOnRamFlagIsSkippedOnItsThirdPass) {
  pass(0, false);
  pass(0, false);
  EXPECT_EQ(skips(), 0u);
  const uint64_t before = g_runtime_cycles;
  pass(0, false);
  EXPECT_EQ(skips(), 1u);
  // After three passes the next event is 976 cycles away: (976-1)/8 = 121
  // periods are skipped, which leaves 8 cycles.
  EXPECT_EQ(skipped_iterations(), 121u);
  EXPECT_EQ(g_runtime_cycles - before, kPeriod + 121 * kPeriod);
  EXPECT_EQ(g_runtime_next_event, 8);
  EXPECT_EQ(g_runtime_pending_cycles, 121 * kPeriod);
}

// A loop in the cartridge with the prefetch buffer on: skipped once its
// passes leave the buffer the same, the skip moving the buffer's time with
// the clock, so that the pass after it fetches as the one before did.
TEST_F(IdleElisionTest, CartridgeLoopKeepsThePrefetchBufferAcrossTheSkip) {
  gba::WaitStateTable& w = g_runtime_waits;
  w.apply_waitcnt(0x4000);  // a halfword in 3 cycles: still fetching at each back-edge
  w.buffer.reset();
  w.buffer.clock = g_runtime_cycles;
  const auto fetches = [&] {
    // The loop's two Thumb opcodes, the first after the branch back.
    const uint32_t first = w.buffer_fetch(g_runtime_cycles, kHead, false, false);
    return first + w.buffer_fetch(g_runtime_cycles + first, kHead + 2, false, true);
  };
  uint32_t before_skip = 0;
  int passes = 0;
  while (skips() == 0 && passes < 10) {
    before_skip = fetches();
    pass(0, false);
    ++passes;
  }
  ASSERT_EQ(skips(), 1u) << "the loop was never skipped";
  EXPECT_GT(passes, 2) << "the passes that fill the buffer differ";
  // Still fetching at the back-edge: its time went on with the clock.
  EXPECT_NE(w.buffer.left, 0u);
  EXPECT_EQ(w.buffer.clock, g_runtime_cycles);
  EXPECT_EQ(fetches(), before_skip);
  w.reset();
}

TEST_F(IdleElisionTest, LoopThatWritesIsNeverSkipped) {
  for (int i = 0; i < 10; ++i) pass(0, true);
  EXPECT_EQ(skips(), 0u);
}

TEST_F(IdleElisionTest, ChangedRegistersRestartTheMeasurement) {
  pass(0, false);
  pass(0, false);
  g_cpu.R[3] += 1;
  pass(0, false);
  EXPECT_EQ(skips(), 0u);
}

// A poll of VCOUNT whose read sees the next line (the register it loads
// changes once) is at rest again one pass later; a RAM flag's loop whose
// registers changed measures its period afresh.
TEST_F(IdleElisionTest, NewPictureValueNeedsOnePassMoreThanAMeasuredLoop) {
  for (const bool polls : {true, false}) {
    runtime_test::reset_runtime();
    g_cpu.cpsr = 0x1F;
    g_runtime_next_event = 1000;
    base_ = runtime_idle_counters();
    const int reads = polls ? 1 : 0;
    for (int i = 0; i < 3; ++i) pass(reads, false);
    ASSERT_EQ(skips(), 1u) << polls;
    g_runtime_next_event = 1000;
    g_cpu.R[0] += 1;  // the value read
    pass(reads, false);
    EXPECT_EQ(skips(), 1u) << polls;
    pass(reads, false);
    EXPECT_EQ(skips(), polls ? 2u : 1u) << polls;
    pass(reads, false);
    EXPECT_EQ(skips(), 2u) << polls;
  }
}

TEST_F(IdleElisionTest, VcountPollIsSkippedButTwoIoReadsAreNot) {
  for (int i = 0; i < 3; ++i) pass(1, false);
  EXPECT_EQ(skips(), 1u);
  EXPECT_EQ(runtime_idle_counters().vcount_spin_elisions, 1u);
  RuntimeTimingState t{};
  runtime_save_timing(&t);
  runtime_restore_timing_reset_idle(&t);
  EXPECT_EQ(runtime_idle_counters().sites, 0u);
  g_runtime_next_event = 1000;
  for (int i = 0; i < 6; ++i) pass(2, false);
  EXPECT_EQ(skips(), 1u);
}

TEST_F(IdleElisionTest, RestoredTimeBaseStartsTheSiteAfresh) {
  for (int i = 0; i < 3; ++i) pass(0, false);
  ASSERT_EQ(skips(), 1u);
  RuntimeTimingState t{};
  runtime_save_timing(&t);
  const uint64_t epoch = g_runtime_state_epoch;
  runtime_restore_timing_reset_idle(&t);
  EXPECT_EQ(g_runtime_state_epoch, epoch + 1);
  g_runtime_next_event = 1000;
  pass(0, false);
  pass(0, false);
  EXPECT_EQ(skips(), 1u);
  pass(0, false);
  EXPECT_EQ(skips(), 2u);
}

}  // namespace
