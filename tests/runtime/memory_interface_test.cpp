// Guest memory functions of generated code: activity bookkeeping, the last
// I/O record, device catch-up before I/O, RAM fast paths, the read hook, and
// the cycle helpers.
#include <gtest/gtest.h>

#include "machine/bus.h"
#include "machine/wait_states.h"
#include "runtime/cpu_state.h"
#include "runtime/memory_interface.h"
#include "runtime/time_base.h"
#include "runtime/trace.h"
#include "tests/runtime/runtime_fixture.h"
#include "video/ppu.h"

namespace {

class MemoryInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { runtime_test::reset_runtime(); }
};

TEST_F(MemoryInterfaceTest, ReadsCountActivityByRegion) {
  std::vector<uint8_t> rom(0x400, 0);
  runtime_test::BoundMachine machine(rom);
  g_runtime_trace_flag = 1;
  struct Case {
    uint32_t address;
    uint64_t counts;
  };
  const Case cases[] = {
      {0x00000100, 0}, {0x02000000, 0}, {0x03000000, 0}, {0x080000C4, 1}, {0x0A0000CB, 1},
      {0x08000100, 0}, {0x05000000, 1}, {0x0E000000, 1}, {0x00004000, 1},
  };
  for (const Case& c : cases) {
    const uint64_t before = g_runtime_activity;
    bus_read_u8(c.address);
    EXPECT_EQ(g_runtime_activity - before, c.counts) << std::hex << c.address;
  }
  RuntimeTraceEntry e[2];
  ASSERT_EQ(runtime_trace_copy_recent(e, 2), 1u) << "only the save-area read is a high read";
  EXPECT_EQ(e[0].kind, uint32_t(kTraceMemRead));
  EXPECT_EQ(e[0].address, 0x0E000000u);
}

// An I/O access, by generated code or by the interpreter's direct bus
// access, sees the devices as at the clock: VCOUNT and DISPSTAT read as at
// the cycle of the read (worked out from the devices' lag, which a poll
// keeps), any other register after the devices have run up to the clock,
// and a write acts at the clock. The access is recorded.
TEST_F(MemoryInterfaceTest, IoAccessSeesTheDevicesAtTheClockAndIsRecorded) {
  runtime_test::BoundMachine machine;
  constexpr uint32_t kLine = 1232;
  g_cpu.R[15] = 0x08000222;
  g_runtime_pending_cycles = 3 * kLine + 1010;  // line 3, past the HBlank's start
  EXPECT_EQ(bus_read_u16(0x04000006), 3u) << "VCOUNT as at the clock";
  EXPECT_EQ(g_runtime_last_io_addr, 0x04000006u);
  EXPECT_EQ(g_runtime_last_io_size, 2u);
  EXPECT_EQ(g_runtime_last_io_pc, 0x08000222u);
  EXPECT_EQ(machine.bus().cpu_pc, 0x08000222u) << "reads refresh the bus's execution context";
  EXPECT_EQ(bus_read_u16(0x04000004) & 3u, 2u) << "HBlank flag, no VBlank flag";
  EXPECT_EQ(g_runtime_pending_cycles, 3u * kLine + 1010u) << "a VCOUNT or DISPSTAT poll runs no device";

  // The interpreter reaches the bus object itself: the same values.
  g_runtime_pending_cycles = 161 * kLine + 10;  // line 161, before its HBlank
  EXPECT_EQ(machine.bus().read_u16(0x04000006), 161u);
  EXPECT_EQ(machine.bus().read_u16(0x04000004) & 3u, 1u) << "VBlank flag, no HBlank flag";
  g_runtime_pending_cycles = 227 * kLine;  // the VBlank flag is clear again on the last line
  EXPECT_EQ(machine.bus().read_u16(0x04000006), 227u);
  EXPECT_EQ(machine.bus().read_u16(0x04000004) & 1u, 0u) << "no VBlank flag on the last line";

  // Another register: the devices run up to the clock first.
  g_runtime_pending_cycles = 2 * kLine;
  bus_read_u16(0x04000202);
  EXPECT_EQ(g_runtime_pending_cycles, 0u);
  EXPECT_EQ(machine.ppu().line, 2u);
  g_runtime_pending_cycles = kLine;
  machine.bus().write_u16(0x04000004, 0);
  EXPECT_EQ(g_runtime_pending_cycles, 0u) << "a write catches up too";
  EXPECT_EQ(machine.ppu().line, 3u);

  g_runtime_shadow_tick = 1;
  g_runtime_pending_cycles = 100;
  bus_read_u16(0x04000202);
  EXPECT_EQ(g_runtime_pending_cycles, 100u) << "no catch-up outside full-machine mode";
}

TEST_F(MemoryInterfaceTest, RamFastPathsAndObserver) {
  runtime_test::BoundMachine machine;
  bus_write_u32(0x03000010, 0x11223344);
  EXPECT_EQ(bus_read_u32(0x03000010), 0x11223344u);
  EXPECT_EQ(bus_read_u16(0x03008012), 0x1122u) << "IWRAM mirrors";
  EXPECT_EQ(bus_read_u8(0x02040000), machine.bus().ewram[0]);

  struct Swallow : gba::BusAccessObserver {
    int writes = 0;
    bool on_write(uint8_t, uint64_t, uint32_t, int, uint32_t, uint32_t) override {
      ++writes;
      return true;
    }
  } observer;
  machine.bus().observer = &observer;
  const uint64_t before = g_runtime_activity;
  bus_write_u32(0x03000010, 0xDEADBEEF);
  machine.bus().observer = nullptr;
  EXPECT_EQ(observer.writes, 1) << "an observer takes RAM writes off the fast path";
  EXPECT_EQ(bus_read_u32(0x03000010), 0x11223344u);
  EXPECT_EQ(g_runtime_activity - before, 1u);
}

TEST_F(MemoryInterfaceTest, ReadHookMayReplaceTheValue) {
  runtime_test::BoundMachine machine;
  machine.poke32(0x03000000, 7);
  g_runtime_bus_read_hook = [](uint32_t, uint32_t address, uint32_t size, uint32_t value, uint32_t* out) {
    *out = value + address + size;
    return address == 0x03000000 ? 1 : 0;
  };
  EXPECT_EQ(bus_read_u32(0x03000000), 7u + 0x03000000u + 4u);
  EXPECT_EQ(bus_read_u8(0x03000004), 0u);
}

TEST_F(MemoryInterfaceTest, WithoutABus) {
  EXPECT_EQ(bus_read_u32(0x04000000), 0u);
  EXPECT_EQ(g_runtime_last_io_size, 4u);
  const uint64_t before = g_runtime_activity;
  bus_write_u8(0x03000000, 1);
  EXPECT_EQ(g_runtime_activity - before, 1u);
  EXPECT_EQ(runtime_mem_cycles(0x08000000, 4, 0), 1u);
  runtime_tick(0);
  runtime_tick(10);
  EXPECT_EQ(g_runtime_cycles, 0u) << "no machine bound: the clock stays";
}

TEST_F(MemoryInterfaceTest, MultiplyCycles) {
  struct Case {
    uint32_t m, is_signed, extra, cycles;
  };
  const Case cases[] = {
      {0xFF, 0, 0, 1},           {0x100, 0, 0, 2},          {0xFFFF, 0, 1, 3},     {0x1000000, 0, 0, 4},
      {uint32_t(-128), 1, 0, 1}, {uint32_t(-128), 0, 0, 4}, {0xFFFF8000, 1, 2, 4}, {0xFF800000, 1, 0, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(runtime_mul_cycles(c.m, c.is_signed, c.extra), c.cycles) << std::hex << c.m << " " << c.is_signed;
}

TEST_F(MemoryInterfaceTest, TickRoutesTimeByMode) {
  runtime_test::BoundMachine machine;
  runtime_tick(0);
  EXPECT_EQ(g_runtime_cycles, 0u);
  runtime_tick(6);
  EXPECT_EQ(g_runtime_cycles, 6u);
  g_runtime_shadow_tick = 1;
  runtime_tick(5);
  EXPECT_EQ(g_runtime_cycles, 6u);
  EXPECT_EQ(g_runtime_shadow_cycles, 5u);
}

}  // namespace
