// BIOS back-end selection, the start without BIOS, and the high-level BIOS
// working on g_cpu and a real machine bus through the runtime.
#include "runtime/bios_backend.h"

#include <gtest/gtest.h>

#include <memory>

#include "machine/bus.h"
#include "runtime/cpu_state.h"
#include "runtime/exceptions.h"
#include "runtime/hle_bios_entry.h"
#include "runtime/memory_interface.h"
#include "runtime/time_base.h"

namespace {

class BiosBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<gba::GbaBus>();
    runtime_attach_bus(bus_.get());
    g_cpu = RuntimeCpuState{};
    saved_shadow_ = g_runtime_shadow_tick;
    // Shadow tick moves only its own clock, which shows each charge.
    g_runtime_shadow_tick = 1;
  }
  void TearDown() override {
    g_runtime_shadow_tick = saved_shadow_;
    gba_set_bios_backend(0);
    runtime_attach_bus(nullptr);
  }

  uint64_t charged_by(void (*fn)()) {
    const uint64_t before = g_runtime_shadow_cycles;
    fn();
    return g_runtime_shadow_cycles - before;
  }

  std::unique_ptr<gba::GbaBus> bus_;
  uint32_t saved_shadow_ = 0;
};

TEST_F(BiosBackend, SelectionInstallsTheHook) {
  struct Case {
    uint32_t value;
    bool hooked;
    const char* name;
  };
  const Case cases[] = {{1, true, "HLE (with LLE fallback)"},
                        {0, false, "LLE (tovrekiled BIOS)"},
                        {2, false, "unknown"},
                        {0xFFFFFFFF, false, "unknown"}};
  for (const Case& c : cases) {
    gba_set_bios_backend(c.value);
    EXPECT_EQ(gba_bios_backend(), c.value);
    EXPECT_EQ(g_bios_swi_hook, c.hooked ? &gba_bios_hle_swi : nullptr) << c.value;
    EXPECT_STREQ(gba_bios_backend_name(c.value), c.name);
  }
  EXPECT_FALSE(gba_bios_math_hle_enabled());
}

TEST_F(BiosBackend, BootWithoutBiosLeavesTheHandOverState) {
  for (uint32_t& w : g_cpu.R) w = 0xAAAAAAAA;
  g_cpu.cpsr = 0xF00000D3;
  g_cpu.r13_bank[1] = 0x1111;
  g_cpu.r14_bank[1] = 0x2222;
  g_cpu.spsr_bank[2] = 0x3333;
  g_cpu.fiq_r8_r12[0] = 0x4444;
  g_cpu.r14_bank[0] = 0x5555;
  bus_write_u32(0x03007FFC, 0x03001234);

  gba_boot_without_bios(0x08000000);

  for (int i = 0; i <= 12; ++i) EXPECT_EQ(g_cpu.R[i], 0u) << "R" << i;
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
  EXPECT_EQ(g_cpu.R[14], 0u);
  EXPECT_EQ(g_cpu.R[15], 0x08000000u);
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
  EXPECT_EQ(bus_read_u32(0x03007FFC), 0u);
  // Both affine backgrounds start at the identity, as the BIOS leaves them.
  for (uint32_t reg : {0x04000020u, 0x04000026u, 0x04000030u, 0x04000036u})
    EXPECT_EQ(bus_read_u16(reg), 0x100u) << std::hex << reg;
  EXPECT_EQ(bus_read_u16(0x04000022), 0u);
  // Banks that the hand-over does not touch keep their values.
  EXPECT_EQ(g_cpu.r13_bank[1], 0x1111u);
  EXPECT_EQ(g_cpu.r14_bank[1], 0x2222u);
  EXPECT_EQ(g_cpu.spsr_bank[2], 0x3333u);
  EXPECT_EQ(g_cpu.fiq_r8_r12[0], 0x4444u);

  runtime_switch_bank(g_cpu.cpsr, 0x92);
  EXPECT_EQ(g_cpu.R[13], 0x03007FA0u);
  EXPECT_EQ(g_cpu.R[14], 0u);
  runtime_switch_bank(g_cpu.cpsr, 0x93);
  EXPECT_EQ(g_cpu.R[13], 0x03007FE0u);
  EXPECT_EQ(g_cpu.R[14], 0u);
  runtime_switch_bank(g_cpu.cpsr, 0x1F);
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
}

TEST_F(BiosBackend, HighLevelCallsWorkOnTheCpuRecord) {
  g_cpu.R[0] = 100;
  g_cpu.R[1] = 0;
  g_cpu.R[15] = 0x08000123;
  EXPECT_EQ(charged_by([] { EXPECT_EQ(gba_bios_hle_swi(6), 1); }), 102u);
  EXPECT_EQ(g_cpu.R[0], 1u);
  EXPECT_EQ(g_cpu.R[1], 100u);
  EXPECT_EQ(g_cpu.R[3], 1u);
  EXPECT_EQ(g_cpu.R[15], 0x08000123u);

  // gba_bios_div sets the registers but leaves the charge to its caller.
  EXPECT_EQ(charged_by([] { EXPECT_EQ(gba_bios_div(7, -2), 24u); }), 0u);
  EXPECT_EQ(int32_t(g_cpu.R[0]), -3);

  // Declined calls change nothing and charge nothing.
  g_cpu.R[0] = 0x02000002;
  g_cpu.R[1] = 0x02001000;
  g_cpu.R[2] = 8;
  EXPECT_EQ(charged_by([] { EXPECT_EQ(gba_bios_hle_swi(12), 0); }), 0u);
  EXPECT_EQ(charged_by([] { EXPECT_EQ(gba_bios_hle_swi(5), 0); }), 0u);
  EXPECT_EQ(g_cpu.R[0], 0x02000002u);
}

TEST_F(BiosBackend, HighLevelCallsReachGuestMemory) {
  // CpuFastSet from work RAM into video RAM, then a run-length stream
  // decoded into video RAM in halfwords.
  for (uint32_t i = 0; i < 8; ++i) bus_write_u32(0x02000000 + 4 * i, 0x01010101u * (i + 1));
  g_cpu.R[0] = 0x02000000;
  g_cpu.R[1] = 0x06000000;
  g_cpu.R[2] = 8;
  EXPECT_EQ(charged_by([] { EXPECT_EQ(gba_bios_hle_swi(12), 1); }), 26u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(bus_read_u32(0x06000000 + 4 * i), 0x01010101u * (i + 1));

  bus_write_u32(0x02000100, 0x30 | (6 << 8));
  bus_write_u16(0x02000104, 0x0383);  // a run of 6 of 0x03
  g_cpu.R[0] = 0x02000100;
  g_cpu.R[1] = 0x06000100;
  gba_bios_rl_uncomp(2);
  EXPECT_EQ(bus_read_u32(0x06000100), 0x03030303u);
  EXPECT_EQ(bus_read_u32(0x06000104), 0x00000303u);
  EXPECT_EQ(g_cpu.R[1], 0x06000108u);

  bus_write_u32(0x02000200, 0x10 | (4 << 8));
  bus_write_u32(0x02000204, 0x44332200);  // flags 0, then four literals
  bus_write_u8(0x02000208, 0x55);
  g_cpu.R[0] = 0x02000200;
  g_cpu.R[1] = 0x02000300;
  EXPECT_EQ(gba_bios_lz77_uncomp(1), 20u + 14 + 4 * 32);
  EXPECT_EQ(bus_read_u32(0x02000300), 0x55443322u);
  EXPECT_EQ(g_cpu.R[0], 0x02000209u);
}

TEST_F(BiosBackend, SwiEntryUsesTheHighLevelBios) {
  gba_set_bios_backend(1);
  g_cpu.cpsr = 0x1F | CPSR_T_BIT;
  g_cpu.R[0] = 0x4000;
  g_cpu.R[15] = 0x08000102;  // continuation of a Thumb SWI at 0x08000100
  const uint64_t before = g_runtime_shadow_cycles;
  EXPECT_EQ(runtime_swi_entry(9), 0u);
  EXPECT_EQ(g_cpu.R[0], 0x2000u);
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu | CPSR_T_BIT);
  EXPECT_EQ(g_cpu.R[15], 0x08000102u);
  // The service's own cost plus the entry's wait + 1.
  EXPECT_GT(g_runtime_shadow_cycles - before, 37u);

  // A call it declines enters the BIOS in SVC mode.
  EXPECT_EQ(runtime_swi_entry(2), 1u);
  EXPECT_EQ(g_cpu.cpsr & 0x1F, 0x13u);
  EXPECT_EQ(g_cpu.R[15], 0x08u);
}

}  // namespace
