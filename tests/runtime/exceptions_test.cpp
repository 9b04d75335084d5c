// Software interrupts (high-level hook and SVC entry), the SWI-return ledger,
// interrupts run nested on the host stack, and exception return.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "machine/bus.h"
#include "machine/wait_states.h"
#include "runtime/bios_unit.h"
#include "runtime/call_stack.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/exceptions.h"
#include "runtime/time_base.h"
#include "tests/runtime/runtime_fixture.h"

namespace {

std::vector<uint32_t> g_seen;  // what the handlers observed

// SWI vector: MOVS pc, lr.
uint64_t bios_swi_return() {
  g_seen.push_back(g_cpu.cpsr);
  runtime_exception_return(g_cpu.R[14]);
  return 0;
}

// IRQ vector: note R8 and the depth, then SUBS pc, lr, #4.
uint64_t bios_irq_return() {
  g_seen.push_back(g_cpu.R[8]);
  g_seen.push_back(runtime_irq_depth());
  runtime_exception_return(g_cpu.R[14] - 4);
  return 0;
}

// A nested interrupt taken as a re-entrant handler takes it: LR and SPSR
// kept while interrupts are on.
void take_nested_irq() {
  const uint32_t lr = g_cpu.R[14], spsr = g_cpu.spsr_bank[2];
  g_cpu.cpsr &= ~CPSR_I_BIT;
  runtime_irq(0x03000100);
  g_cpu.cpsr |= CPSR_I_BIT;
  g_cpu.R[14] = lr;
  g_cpu.spsr_bank[2] = spsr;
}

// IRQ vector that first takes a nested interrupt and then leaves through
// 0x1C without returning.
uint64_t bios_irq_nesting() {
  g_seen.push_back(runtime_irq_depth());
  if (runtime_irq_depth() == 1) {
    take_nested_irq();
    g_cpu.R[15] = 0x1C;
    return 0;
  }
  runtime_exception_return(g_cpu.R[14] - 4);
  return 0;
}
uint64_t bios_irq_tail() {
  g_seen.push_back(0x1C);
  runtime_exception_return(g_cpu.R[14] - 4);
  return 0;
}

// A handler that never returns.
uint64_t bios_irq_spin() {
  g_cpu.R[15] = 0x18;
  return 0;
}

// IRQ vector of a handler that turns interrupts on again while its request
// stands, so that it is interrupted at once, as far as the host nesting
// limit lets another handler open; then each returns.
uint64_t bios_irq_nest_to_the_limit() {
  g_seen.push_back(runtime_irq_depth());
  if (runtime_irq_depth() <= kRuntimeIrqHostNestLimit) take_nested_irq();
  runtime_exception_return(g_cpu.R[14] - 4);
  return 0;
}

class ExceptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_test::reset_runtime();
    g_runtime_shadow_tick = 1;  // count charged cycles on the shadow clock
    g_runtime_waits.s16[8] = 2;
    g_seen.clear();
  }
  void TearDown() override { g_runtime_waits.reset(); }
  void use_bios(std::vector<RuntimeNativeEntry> map) {
    map_ = std::move(map);
    runtime_set_bios_native_map(map_.data(), uint32_t(map_.size()));
  }
  // A Thumb SWI at 0x08000100 in system mode, as generated code leaves it.
  void thumb_swi_state() {
    g_cpu.cpsr = 0x1F | CPSR_T_BIT;
    g_cpu.R[15] = 0x08000102;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[14] = 0x08000555;
    g_cpu.r13_bank[3] = 0x03007FE0;
  }
  std::vector<RuntimeNativeEntry> map_;
};

TEST_F(ExceptionsTest, HighLevelSwiStaysInModeAndChargesWaitPlusOne) {
  g_bios_swi_hook = [](uint32_t number) { return number == 0x05 ? 1 : 0; };
  thumb_swi_state();
  EXPECT_EQ(runtime_swi(0x05), 0u);
  EXPECT_EQ(g_runtime_shadow_cycles, 3u);
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu | CPSR_T_BIT);
  EXPECT_EQ(g_cpu.R[15], 0x08000102u);
  std::vector<uint64_t> ledger;
  runtime_swi_ledger_save(ledger);
  EXPECT_TRUE(ledger.empty());
}

TEST_F(ExceptionsTest, DeclinedSwiEntersSvcAndReturnsThroughTheLedger) {
  g_bios_swi_hook = [](uint32_t) { return 0; };
  use_bios({{0x08, 0, 0, 0, bios_swi_return}});
  thumb_swi_state();
  const uint32_t before = g_cpu.cpsr;
  ASSERT_EQ(runtime_swi_entry(0x05), 1u);
  EXPECT_EQ(g_runtime_shadow_cycles, 5u);
  EXPECT_EQ(g_cpu.cpsr, 0x93u);
  EXPECT_EQ(g_cpu.spsr_bank[3], before);
  EXPECT_EQ(g_cpu.R[14], 0x08000102u);
  EXPECT_EQ(g_cpu.R[13], 0x03007FE0u);
  EXPECT_EQ(g_cpu.R[15], 0x08u);
  EXPECT_EQ(g_cpu.r13_bank[0], 0x03007F00u);
  std::vector<uint64_t> ledger;
  runtime_swi_ledger_save(ledger);
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0], (uint64_t(0x08000100) << 32) | 0x08000102);

  // The BIOS returns to the continuation with bit 0 set: accepted quietly.
  testing::internal::CaptureStderr();
  g_cpu.R[14] = 0x08000103;
  bios_swi_return();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_cpu.cpsr, before);
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
  EXPECT_EQ(g_cpu.R[14], 0x08000555u);
  runtime_swi_ledger_save(ledger);
  EXPECT_TRUE(ledger.empty());
}

TEST_F(ExceptionsTest, SvcReturnElsewhereKeepsTheRecordedContinuation) {
  thumb_swi_state();
  ASSERT_EQ(runtime_swi_entry(0x0B), 1u);
  testing::internal::CaptureStderr();
  runtime_exception_return(0x08000200);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_cpu.R[15], 0x08000102u);
  EXPECT_NE(err.find("SVC return wants pc=0x08000200 but the SWI at 0x08000100 recorded continuation 0x08000102"),
            std::string::npos)
      << err;
}

TEST_F(ExceptionsTest, LedgerKeepsTheNewest64) {
  g_cpu.cpsr = 0x1F;
  for (uint32_t i = 0; i < 65; ++i) {
    g_cpu.R[15] = 0x08001004 + 8 * i;  // ARM SWIs
    runtime_swi_entry(0x0B0000);
  }
  std::vector<uint64_t> ledger;
  runtime_swi_ledger_save(ledger);
  ASSERT_EQ(ledger.size(), 64u);
  EXPECT_EQ(uint32_t(ledger.front()), 0x0800100Cu) << "the first SWI was dropped";
  EXPECT_EQ(uint32_t(ledger.front() >> 32), 0x08001008u);

  std::vector<uint64_t> too_many(65, 1);
  EXPECT_THROW(
      {
        try {
          runtime_swi_ledger_restore(too_many);
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "invalid SWI continuation depth");
          throw;
        }
      },
      std::invalid_argument);
  std::vector<uint64_t> after;
  runtime_swi_ledger_save(after);
  EXPECT_EQ(after, ledger);
}

TEST_F(ExceptionsTest, IrqFromFiqRunsTheHandlerWithUserHighRegisters) {
  use_bios({{0x18, 0, 0, 0, bios_irq_return}});
  g_cpu.cpsr = 0x11 | CPSR_T_BIT;
  for (int i = 0; i < 5; ++i) {
    g_cpu.R[8 + i] = 0xF8 + i;
    g_cpu.user_r8_r12[i] = 0x80 + i;
  }
  g_cpu.R[13] = 0x03007000;
  g_cpu.r13_bank[2] = 0x03007FA0;
  g_cpu.R[15] = 0x08000300;
  runtime_call_push_return(0x08000400);
  runtime_irq(0x08000300);
  EXPECT_EQ(g_seen, (std::vector<uint32_t>{0x80, 1}));
  EXPECT_EQ(g_cpu.cpsr, 0x11u | CPSR_T_BIT);
  EXPECT_EQ(g_cpu.R[8], 0xF8u);
  EXPECT_EQ(g_cpu.R[12], 0xFCu);
  EXPECT_EQ(g_cpu.R[13], 0x03007000u);
  EXPECT_EQ(g_cpu.R[15], 0x08000300u);
  EXPECT_EQ(runtime_irq_depth(), 0u);
  EXPECT_EQ(runtime_call_floor(), 0u);
  EXPECT_EQ(runtime_call_depth(), 1u);
}

TEST_F(ExceptionsTest, NestedIrqRunsAtDepthTwoAndTheOuterWaitsForItsOwnReturn) {
  use_bios({{0x18, 0, 0, 0, bios_irq_nesting}, {0x1C, 0, 0, 0, bios_irq_tail}});
  g_cpu.cpsr = 0x1F;
  g_cpu.R[15] = 0x08000300;
  runtime_irq(0x08000300);
  EXPECT_EQ(g_seen, (std::vector<uint32_t>{1, 2, 0x1C}));
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
  EXPECT_EQ(g_cpu.R[15], 0x08000300u);
  EXPECT_EQ(runtime_irq_depth(), 0u);
  EXPECT_EQ(runtime_irq_entry_count(), 2u);
}

// A request that arrives past the host nesting limit waits for the
// handler loop at the limit; once every handler has returned, no such loop
// is left, and the request no longer holds code's polls (they would hand
// back at every instruction, none would run and time would stand): it is
// taken at the next boundary as any other.
TEST_F(ExceptionsTest, ARequestLeftWaitingAtTheNestingLimitIsDroppedOnceTheHandlersReturn) {
  runtime_test::BoundMachine machine;
  machine.bus().write_u16(0x04000200, 1);  // IE: VBlank
  machine.bus().write_u16(0x04000208, 1);  // IME
  machine.bus().io.request_irq(1);
  use_bios({{0x18, 0, 0, 0, bios_irq_nest_to_the_limit}});
  g_cpu.cpsr = 0x1F;
  g_cpu.R[13] = 0x03007F00;
  g_cpu.R[15] = 0x08000300;
  runtime_irq(0x08000300);
  ASSERT_EQ(g_seen.size(), size_t(kRuntimeIrqHostNestLimit)) << "handlers opened on the host";
  EXPECT_EQ(runtime_irq_depth(), 0u);
  EXPECT_EQ(g_cpu.cpsr & 0x1F, 0x1Fu);
  ASSERT_TRUE(machine.bus().io.irq_pending()) << "the request still stands";
  EXPECT_FALSE(runtime_irq_waiting());
}

TEST_F(ExceptionsTest, AbandonedHandlerLeavesTheIrqModeToo) {
  use_bios({{0x18, 0, 0, 0, bios_irq_spin}});
  g_cpu.cpsr = 0x1F | CPSR_T_BIT;
  g_cpu.R[13] = 0x03007F00;
  g_cpu.R[14] = 0x08000777;
  g_cpu.R[0] = 42;
  g_cpu.R[15] = 0x08000300;
  testing::internal::CaptureStderr();
  runtime_irq(0x08000300);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("handler at depth 1 did not iret after 4000000 dispatches"), std::string::npos);
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu | CPSR_T_BIT);
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
  EXPECT_EQ(g_cpu.R[14], 0x08000777u);
  EXPECT_EQ(g_cpu.R[15], 0x08000300u);
  EXPECT_EQ(g_cpu.R[0], 42u);
  EXPECT_EQ(runtime_irq_depth(), 0u);
}

TEST_F(ExceptionsTest, RefillUsesTheModeBeingReturnedTo) {
  g_runtime_waits.n16[8] = 3;
  g_runtime_waits.s16[8] = 1;
  g_runtime_waits.n32[8] = 5;
  g_runtime_waits.s32[8] = 4;
  g_cpu.cpsr = 0x12;
  g_cpu.spsr_bank[2] = 0x3F;  // returning to Thumb
  EXPECT_EQ(runtime_exception_return_refill(0x08000000), 4u);
  g_cpu.spsr_bank[2] = 0x1F;
  EXPECT_EQ(runtime_exception_return_refill(0x08000000), 9u);
  EXPECT_EQ(runtime_exception_return_refill(0x10000000), 0u);
}

// The opcode after the target is timed where it lies, as any branch's
// refill times it: in the next region, or opening a 128 KiB block of the
// cartridge (non-sequential).
TEST_F(ExceptionsTest, RefillTimesTheSecondOpcodeWhereItLies) {
  g_runtime_waits.n16[7] = 0;
  g_runtime_waits.s16[7] = 0;
  g_runtime_waits.n16[8] = 3;
  g_runtime_waits.s16[8] = 1;
  g_cpu.cpsr = 0x12;
  g_cpu.spsr_bank[2] = 0x3F;  // returning to Thumb
  EXPECT_EQ(runtime_exception_return_refill(0x07FFFFFE), 3u) << "the next opcode opens the cartridge";
  EXPECT_EQ(runtime_exception_return_refill(0x0801FFFE), 6u) << "the next opcode opens a 128 KiB block";
  EXPECT_EQ(runtime_exception_return_refill(0x0801FFFC), 4u);
}

}  // namespace
