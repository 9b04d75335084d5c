// The runtime's side of the BIOS: with no translated BIOS linked, the stub
// BIOS image runs through the dispatcher's miss path and the bridge for the
// reset, SWI and IRQ entry points; and the two shared register-branch tails.
#include <gtest/gtest.h>

#include <vector>

#include "machine/bios_image.h"
#include "machine/bus.h"
#include "machine/wait_states.h"
#include "runtime/bios_unit.h"
#include "runtime/call_stack.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/dispatch_miss.h"
#include "runtime/exceptions.h"
#include "runtime/memory_interface.h"
#include "tests/runtime/runtime_fixture.h"
#include "tests/support/picture.h"

namespace {

class StubBiosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_test::reset_runtime();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(testsupport::read_binary(testsupport::test_programs_dir() + "/runtime_stub_bios.gba", bytes));
    std::string error;
    ASSERT_TRUE(bios_.load(bytes.data(), bytes.size(), "", &error)) << error;
    machine_.bus().bios = &bios_;
    machine_.bind();
    // The state the reset handler leaves.
    g_cpu.cpsr = 0x1F;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.r13_bank[2] = 0x03007FA0;
    g_cpu.r13_bank[3] = 0x03007FE0;
  }
  // A Thumb SWI at 0x03000100 as generated code leaves it.
  uint64_t thumb_swi(uint32_t number, uint32_t status) {
    g_cpu.cpsr = status | CPSR_T_BIT;
    g_cpu.R[15] = 0x03000102;
    return runtime_swi(number);
  }
  gba::GbaBiosImage bios_;
  runtime_test::BoundMachine machine_;
};

TEST_F(StubBiosTest, ResetVectorSetsUpTheStacks) {
  g_cpu.cpsr = 0xD3;
  g_cpu.R[14] = 0x08000000;
  runtime_dispatch(0x00);
  EXPECT_EQ(g_cpu.R[15], 0x08000000u);
  EXPECT_EQ(g_cpu.cpsr & 0x1F, 0x1Fu);
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
  EXPECT_EQ(g_cpu.r13_bank[2], 0x03007FA0u);
  EXPECT_EQ(g_cpu.r13_bank[3], 0x03007FE0u);
}

TEST_F(StubBiosTest, DeclinedSwiRunsTheBiosDispatcherInSystemMode) {
  g_bios_swi_hook = [](uint32_t number) { return number == 0x0B ? 0 : 1; };
  g_cpu.R[0] = 5;
  thumb_swi(0x0B, 0x1F);
  EXPECT_EQ(g_cpu.R[0], 6u) << "the BIOS routine ran";
  EXPECT_EQ(bus_read_u32(0x03000000) & 0x9F, 0x1Fu) << "in system mode with interrupts enabled";
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu | CPSR_T_BIT);
  EXPECT_EQ(g_cpu.R[15], 0x03000102u);
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
  EXPECT_EQ(runtime_miss_ledger().count(0x08), 1u) << "entered at the SWI vector";
  std::vector<uint64_t> ledger;
  runtime_swi_ledger_save(ledger);
  EXPECT_TRUE(ledger.empty()) << "the SVC return consumed its continuation";

  thumb_swi(0x0B, 0x9F);
  EXPECT_EQ(g_cpu.R[0], 7u);
  EXPECT_EQ(bus_read_u32(0x03000000) & 0x9F, 0x9Fu) << "the caller's I bit carries over";
  EXPECT_EQ(g_cpu.cpsr, 0x9Fu | CPSR_T_BIT);

  g_cpu.R[0] = 0;
  thumb_swi(0x0C, 0x1F);
  EXPECT_EQ(g_cpu.R[0], 0u) << "a SWI the hook handles never reaches the BIOS";
}

TEST_F(StubBiosTest, IrqRunsTheGameHandlerThroughTheTrampoline) {
  // ARM handler in IWRAM: acknowledge IF bit 0, count in R4, BX LR (to the
  // trampoline's return).
  const uint32_t handler[] = {0xE3A01301, 0xE2811C02, 0xE3A02001, 0xE1C120B2, 0xE2844001, 0xE12FFF1E};
  for (uint32_t i = 0; i < 6; ++i) machine_.poke32(0x03000200 + 4 * i, handler[i]);
  machine_.poke32(0x03007FFC, 0x03000200);
  const uint32_t pending = 0x08000400;
  runtime_call_stack_restore(&pending, 1);
  g_cpu.R[0] = 0xA0;
  g_cpu.R[14] = 0x08000999;
  g_cpu.R[15] = 0x03000300;
  runtime_irq(0x03000300);
  EXPECT_EQ(g_cpu.R[4], 1u);
  EXPECT_EQ(g_cpu.R[0], 0xA0u);
  EXPECT_EQ(g_cpu.R[14], 0x08000999u);
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
  EXPECT_EQ(g_cpu.R[15], 0x03000300u);
  EXPECT_EQ(g_cpu.r13_bank[2], 0x03007FA0u) << "the IRQ stack is balanced";
  ASSERT_EQ(runtime_call_depth(), 1u) << "the handler's return to 0x138 popped nothing";
  EXPECT_EQ(runtime_call_stack()[0], 0x08000400u);
  EXPECT_EQ(runtime_irq_depth(), 0u);

  // The same interrupt requested by the machine is taken inside the tick
  // that ends three cycles after the request, once it reaches the CPU.
  bus_write_u16(0x04000200, 1);
  bus_write_u16(0x04000208, 1);
  machine_.bus().io.request_irq(1);
  runtime_tick(1);
  runtime_tick(1);
  EXPECT_EQ(g_cpu.R[4], 1u) << "taken before the request reached the CPU";
  runtime_tick(1);
  EXPECT_EQ(g_cpu.R[4], 2u);
}

TEST(BiosTails, RegisterBranchesChargeTheTargetRefill) {
  runtime_test::reset_runtime();
  g_runtime_shadow_tick = 1;
  g_runtime_waits.n16[8] = 3;
  g_runtime_waits.s16[8] = 1;
  const uint32_t pending = 0x08000100;
  runtime_call_stack_restore(&pending, 1);
  g_cpu.cpsr = 0x1F;
  g_cpu.R[14] = 0x08000101;
  EXPECT_EQ(bios_bx_lr_tail(), 1u);
  EXPECT_EQ(g_cpu.R[15], 0x08000100u);
  EXPECT_TRUE(g_cpu.cpsr & CPSR_T_BIT);
  EXPECT_EQ(g_runtime_shadow_cycles, 7u);
  EXPECT_EQ(runtime_call_depth(), 0u);

  // BX R12 makes no return test: with a map entry it dispatches.
  static const RuntimeNativeEntry map[] = {{0x08000100, 0, 0, 0, [] { return uint64_t(9); }}};
  g_runtime_native_map = map;
  g_runtime_native_map_count = 1;
  runtime_call_stack_restore(&pending, 1);
  g_cpu.R[12] = 0x08000100;
  EXPECT_EQ(bios_bx_r12_tail(), 9u);
  EXPECT_FALSE(g_cpu.cpsr & CPSR_T_BIT);
  EXPECT_EQ(runtime_call_depth(), 1u);
  g_runtime_waits.reset();
}

}  // namespace
