// Machine-time advance on the real machine bus and picture unit: events of
// the picture unit, timed DMA, interrupt requests, frame callbacks, deferred
// DMA stall cycles, HALT wake-up and the host pump.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "machine/bus.h"
#include "machine/io.h"
#include "platform/clock.h"
#include "runtime/break_poll.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/exceptions.h"
#include "runtime/machine_time.h"
#include "runtime/time_base.h"
#include "video/ppu.h"

namespace {

constexpr uint32_t kLine = 1232;
constexpr uint32_t kHBlankAt = 1008;
constexpr uint64_t kFrame = 280896;

class MachineTime : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<gba::GbaBus>();
    ppu = std::make_unique<gba::GbaPpu>();
    io().bus = bus.get();
    io().ppu = ppu.get();
    g_runtime_cycles = 0;
    g_runtime_pending_cycles = 0;
    g_runtime_next_event = 0;
    g_runtime_vblank_count = 0;
    g_runtime_slice_mode = 0;
    g_cpu.cpsr = 0x1F | 0x80;  // interrupts masked: no guest handler runs here
    g_runtime_host_hooks.reset();
  }
  void TearDown() override {
    g_runtime_bus = nullptr;
    g_runtime_ppu = nullptr;
    g_runtime_host_hooks.reset();
  }
  void bind() {
    g_runtime_bus = bus.get();
    g_runtime_ppu = ppu.get();
  }
  gba::GbaIo& io() { return bus->io; }
  void advance(uint64_t n) {
    while (n) {
      uint32_t c = n > 100000 ? 100000 : static_cast<uint32_t>(n);
      gba_advance_cycles(bus.get(), ppu.get(), c);
      n -= c;
    }
  }
  // Cycles the picture unit has run since construction.
  uint64_t device_time() const {
    return ppu->frame_counter * kFrame + ppu->line * kLine + ppu->dot * 4 + ppu->leftover_cycles;
  }
  // HBlank DMA on channel 0, one halfword per line, repeating.
  void arm_hblank_dma() {
    io().write_u32(0x0B0, 0x02000000);
    io().write_u32(0x0B4, 0x02001000);
    io().write_u16(0x0B8, 1);
    io().write_u16(0x0BA, 0x8000 | 0x2000 | 0x0200 | (2 << 7) | (2 << 5));
  }
  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
};

TEST_F(MachineTime, UnboundMachineChangesNothing) {
  runtime_advance_cycles(100);
  runtime_flush_stall_cycles();
  EXPECT_EQ(g_runtime_cycles, 0u);
  EXPECT_EQ(g_runtime_pending_cycles, 0u);
  EXPECT_EQ(device_time(), 0u);
}

TEST_F(MachineTime, ZeroCyclesOnlyCountsActivity) {
  uint64_t activity = g_runtime_activity;
  gba_advance_cycles(bus.get(), ppu.get(), 0);
  EXPECT_EQ(g_runtime_activity, activity + 1);
  EXPECT_EQ(device_time(), 0u);
  EXPECT_FALSE(g_machine_advancing);
}

TEST_F(MachineTime, HBlankDmaRunsOnVisibleLinesOnly) {
  arm_hblank_dma();
  io().write_u16(0x004, 0x0010);  // HBlank IRQ enable
  advance(159 * kLine + kHBlankAt - 1);
  EXPECT_EQ(io().dma_runs[0], 159u);  // lines 0..158
  advance(1);
  EXPECT_EQ(ppu->vcount, 159);
  EXPECT_EQ(io().dma_runs[0], 160u);
  io().write_u16(0x202, 0xFFFF);
  advance(kLine);  // HBlank of line 160
  EXPECT_EQ(ppu->vcount, 160);
  EXPECT_EQ(io().dma_runs[0], 160u);
  EXPECT_NE(io().if_flags() & gba::kIrqHBlank, 0);
}

TEST_F(MachineTime, DisplayInterruptsFollowDispstatEnables) {
  struct Case {
    uint16_t dispstat;
    uint16_t expected;
  };
  // Run from line 0 to line 161 with VCOUNT setting 100.
  const Case cases[] = {
      {0x6400, 0},
      {0x6408, gba::kIrqVBlank},
      {0x6420, gba::kIrqVCount},
      {0x6410, gba::kIrqHBlank},
      {0x6438, gba::kIrqVBlank | gba::kIrqHBlank | gba::kIrqVCount},
  };
  for (const Case& c : cases) {
    SetUp();
    io().write_u16(0x004, c.dispstat);
    advance(161 * kLine);
    EXPECT_EQ(io().if_flags(), c.expected) << std::hex << c.dispstat;
    EXPECT_EQ(g_runtime_vblank_count, 1u);
  }
}

TEST_F(MachineTime, FrameCallbacksRunAtVBlankAndWrap) {
  int vblanks = 0, starts = 0;
  uint64_t vblank_dma_runs_seen = 99;
  io().write_u32(0x0D4, 0x02000000);  // channel 3 on VBlank
  io().write_u32(0x0D8, 0x02002000);
  io().write_u16(0x0DC, 4);
  io().write_u16(0x0DE, 0x8000 | 0x1000);
  g_runtime_host_hooks.vblank = [&] {
    ++vblanks;
    vblank_dma_runs_seen = io().dma_runs[3];
  };
  g_runtime_host_hooks.frame_start = [&] { ++starts; };
  advance(160 * kLine);
  EXPECT_EQ(vblanks, 1);
  EXPECT_EQ(vblank_dma_runs_seen, 1u);  // the callback runs after VBlank DMA
  EXPECT_EQ(starts, 0);
  advance(kFrame - 160 * kLine);  // wrap to line 0
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(ppu->frame_ready);
  // Slice mode: neither callback runs.
  g_runtime_slice_mode = 1;
  advance(kFrame);
  g_runtime_slice_mode = 0;
  EXPECT_EQ(vblanks, 1);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(g_runtime_vblank_count, 2u);
}

TEST_F(MachineTime, TicksRunDevicesOnlyAtTheNextEvent) {
  bind();
  runtime_advance_cycles(1);  // countdown starts at 0: runs and sets the horizon
  EXPECT_EQ(g_runtime_pending_cycles, 0u);
  EXPECT_EQ(g_runtime_next_event, int64_t(kHBlankAt - 1));
  runtime_advance_cycles(500);
  EXPECT_EQ(g_runtime_cycles, 501u);
  EXPECT_EQ(g_runtime_pending_cycles, 500u);
  EXPECT_EQ(device_time(), 1u);
  runtime_advance_cycles(600);
  EXPECT_EQ(g_runtime_pending_cycles, 0u);
  EXPECT_EQ(device_time(), 1101u);
}

TEST_F(MachineTime, DmaStallIsChargedToTheClock) {
  bind();
  runtime_advance_cycles(1);
  io().write_u32(0x0D4, 0x02000000);
  io().write_u32(0x0D8, 0x02002000);
  io().write_u16(0x0DC, 16);
  io().write_u16(0x0DE, 0x8000);
  uint32_t stall = io().dma_stall_cycles;
  ASSERT_GT(stall, 0u);
  runtime_flush_stall_cycles();
  EXPECT_EQ(io().dma_stall_cycles, 0u);
  EXPECT_EQ(g_runtime_cycles, 1u + stall);
  EXPECT_EQ(device_time(), 1u + stall);
  EXPECT_EQ(g_runtime_pending_cycles, 0u);
}

TEST_F(MachineTime, StallDeferredFromCallbacksIsNeitherLostNorRunTwice) {
  // A vblank callback starts an immediate DMA; its stall is deferred into the
  // pending count while that count is being run.
  bind();
  io().write_u32(0x0D4, 0x02000000);
  io().write_u32(0x0D8, 0x02002000);
  io().write_u16(0x0DC, 64);
  uint32_t expected_stall = 0;
  int callbacks = 0;
  g_runtime_host_hooks.vblank = [&] {
    ++callbacks;
    io().write_u16(0x0DE, 0x0000);
    io().write_u16(0x0DE, 0x8000);
    expected_stall += 64 * 2 * bus->access_cycles(0x02000000, 2, true) + 2;
    runtime_flush_stall_cycles();
  };
  for (int i = 0; i < 3 * 2400; ++i) {
    runtime_advance_cycles(117);
    ASSERT_EQ(device_time() + g_runtime_pending_cycles, g_runtime_cycles) << i;
  }
  EXPECT_EQ(callbacks, 3);
  EXPECT_GT(expected_stall, 0u);
  EXPECT_EQ(g_runtime_cycles, 3u * 2400 * 117 + expected_stall);
}

TEST_F(MachineTime, HaltEndsOnAnyEnabledRequest) {
  // IE & IF wakes the CPU whatever IME and the I bit say; with IME clear or
  // the I bit set no handler is entered.
  struct Case {
    uint16_t ime;
    uint16_t ie;
    bool wakes;
  };
  const Case cases[] = {{0, 0x0001, true}, {1, 0x0001, true}, {1, 0x0002, false}};
  for (const Case& c : cases) {
    SetUp();
    bind();
    runtime_advance_cycles(1);
    io().write_u16(0x200, c.ie);
    io().write_u16(0x208, c.ime);
    io().write_u8(0x301, 0);
    io().request_irq(gba::kIrqVBlank);
    uint64_t entries = runtime_irq_entry_count();
    uint64_t clock = g_runtime_cycles;
    runtime_advance_cycles(2);
    EXPECT_EQ(io().halted, !c.wakes) << c.ime << " " << c.ie;
    EXPECT_EQ(g_runtime_cycles, clock + 2 + (c.wakes ? 7 : 0));
    EXPECT_EQ(g_runtime_woke_from_halt, c.wakes ? 1u : g_runtime_woke_from_halt);
    EXPECT_EQ(device_time() + g_runtime_pending_cycles, g_runtime_cycles);
    EXPECT_EQ(runtime_irq_entry_count(), entries);
  }
}

// A native stand-in for the guest's IRQ vector: acknowledges what is pending
// and returns from the exception.
int g_handler_entries = 0;
uint16_t g_handler_saw = 0;
uint64_t g_handler_clock = 0;  // the clock at the vector
uint64_t irq_vector_stub() {
  ++g_handler_entries;
  g_handler_clock = g_runtime_cycles;
  gba::GbaIo& io = g_runtime_bus->io;
  g_handler_saw = io.ie() & io.if_flags();
  io.write_u16(0x202, g_handler_saw);
  runtime_exception_return(g_cpu.R[14] - 4);
  return 0;
}

// When a requested interrupt reaches the CPU, by instruction boundaries (the
// ticks of the instructions after the request): the request passes a
// three-cycle synchroniser and is taken at the first boundary from then,
// with a two-cycle entry to the vector; never between the halves of a Thumb
// BL; at a boundary where a DMA stall ends, after the two cycles the CPU
// then takes to finish its held access (the synchroniser runs meanwhile);
// a CPU woken from HALT at once, the wake's 7 cycles and 4 to the vector.
// Requests go through the registers: IE, IF and IME in any order.
TEST_F(MachineTime, RequestsReachTheCpuThroughTheSynchroniser) {
  static const RuntimeNativeEntry kVector[] = {{0x18, 0, 0, 0, &irq_vector_stub}};
  g_runtime_bios_native_map = kVector;
  g_runtime_bios_native_map_count = 1;
  constexpr uint32_t kNone = ~0u;
  constexpr uint32_t kBl = 0x03000100;  // a Thumb BL's halves in IWRAM
  constexpr uint16_t kDma1 = uint16_t(gba::kIrqDma0 << 1);
  struct Case {
    const char* what;
    std::vector<uint32_t> ticks;  // the instructions' cycles after the request
    uint32_t taken_after;         // the tick whose end takes it (kNone: none)
    uint32_t entry;               // cycles from that boundary to the vector
    bool halted = false;
    bool ime_last = false;     // IME written last, as the request
    uint32_t stall = 0;        // DMA stall owed at the first tick
    uint32_t bl_tick = kNone;  // the tick that ends on a BL's first half
    uint16_t irq = gba::kIrqTimer0;
  };
  const Case cases[] = {
      {"a 3-cycle instruction: its end", {3}, 0, 2},
      {"1-cycle instructions: the third's end", {1, 1, 1, 1}, 2, 2},
      {"2-cycle instructions: the second's end", {2, 2, 2}, 1, 2},
      {"IME written last starts the wait", {1, 2, 1}, 1, 2, false, true},
      {"not between a BL's halves: after the second", {1, 1, 1, 4, 1}, 3, 2, false, false, 0, 2},
      {"a stall's end: the held access first", {1, 1}, 0, 4, false, false, 12},
      {"a DMA's own interrupt, at its stall's end", {1, 1}, 0, 4, false, false, 12, kNone, kDma1},
      {"a halted CPU: the wake, then the entry", {3}, 0, 7 + 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    bind();
    io().device_lag = &g_runtime_pending_cycles;
    runtime_advance_cycles(1);
    g_cpu.cpsr = 0x1F;  // System mode, interrupts open
    const uint16_t bl[] = {0xF000, 0xF800};
    std::memcpy(bus->iwram + (kBl & 0x7FFF), bl, sizeof bl);
    io().write_u16(0x200, c.irq);
    g_handler_entries = 0;
    if (c.ime_last) {
      io().request_irq(c.irq);
      runtime_advance_cycles(5);  // longer than the wait: IME holds it
      EXPECT_EQ(g_handler_entries, 0);
      io().write_u16(0x208, 1);
    } else {
      io().write_u16(0x208, 1);
      io().halted = c.halted;
      io().dma_stall_cycles = c.stall;
      if (c.irq == kDma1)
        io().request_dma_irq(1);
      else
        io().request_irq(c.irq);
    }
    uint32_t taken = kNone;
    uint64_t vector = 0;
    for (uint32_t i = 0; i < c.ticks.size() && taken == kNone; ++i) {
      const bool bl_half = i == c.bl_tick;
      g_cpu.cpsr = bl_half ? 0x3F : 0x1F;
      g_cpu.R[15] = bl_half ? kBl + 2 : 0x08000100;
      runtime_advance_cycles(c.ticks[i]);
      if (g_handler_entries == 0) continue;
      taken = i;
      vector = g_handler_clock;
      EXPECT_EQ(g_cpu.R[15], bl_half ? kBl + 2 : 0x08000100u);  // back in the interrupted code
      EXPECT_EQ(g_cpu.cpsr, bl_half ? 0x3Fu : 0x1Fu);
    }
    EXPECT_EQ(taken, c.taken_after);
    if (taken == kNone) continue;
    EXPECT_EQ(g_handler_saw, c.irq);
    EXPECT_EQ(g_runtime_woke_from_halt, c.halted ? 1u : 0u);
    EXPECT_FALSE(io().halted);
    uint64_t ends = 1;
    for (uint32_t i = 0; i <= taken; ++i) ends += c.ticks[i];
    if (c.ime_last) ends += 5;
    EXPECT_EQ(vector, ends + c.stall + c.entry) << "the vector's first instruction";
    runtime_advance_cycles(3);  // acknowledged: not taken again
    EXPECT_EQ(g_handler_entries, 1);
  }
  g_runtime_bios_native_map = nullptr;
  g_runtime_bios_native_map_count = 0;
}

TEST_F(MachineTime, HostPumpIsRateLimited) {
  int pumps = 0;
  gba_host_pump_tick(0x4000);  // without a callback: only counted
  EXPECT_EQ(pumps, 0);
  g_runtime_host_hooks.host_pump = [&] { ++pumps; };
  g_host_pump_ticks = 0;
  gba_host_pump_tick(0x3FFF);  // no boundary crossed
  EXPECT_EQ(pumps, 0);
  gba_host_pump_tick(1);  // first eligible check: only records the time
  EXPECT_EQ(pumps, 0);
  platform::sleep_ns(9'000'000);
  gba_host_pump_tick(5);  // no boundary
  EXPECT_EQ(pumps, 0);
  gba_host_pump_tick(0x4000);
  EXPECT_EQ(pumps, 1);
  gba_host_pump_tick(0x4000);  // within 8 ms of the last pump
  EXPECT_EQ(pumps, 1);
}

// A window's host pump leaves ticks their inline clock moves, and is still
// run inside guest work that never reaches a frame boundary: the guest time
// of the ticks is counted where they reach device events.
TEST_F(MachineTime, HostPumpRunsAtDeviceEventsNotAtTicks) {
  bind();
  int pumps = 0;
  g_runtime_host_hooks.host_pump = [&] { ++pumps; };
  g_host_pump_ticks = 0;
  ASSERT_TRUE(runtime_clock_only_ticks(bus.get(), io()));
  // Half a frame of 3-cycle instructions: the lines' HBlanks and ends are
  // device events.
  for (uint32_t i = 0; i < kFrame / 2 / 3; ++i) runtime_tick_interpreted(bus.get(), io(), 3);
  EXPECT_LT(ppu->frame_counter * kFrame + ppu->line * kLine, kFrame);  // no frame boundary passed
  EXPECT_GE(g_host_pump_ticks, kFrame / 2 - kLine);
  EXPECT_LE(g_host_pump_ticks, kFrame / 2);
  // The first check past 8 ms from the last pump (or first check) pumps.
  pumps = 0;
  platform::sleep_ns(9'000'000);
  for (uint32_t i = 0; i < 0x8000 / 3; ++i) runtime_tick_interpreted(bus.get(), io(), 3);
  EXPECT_EQ(pumps, 1);
}

}  // namespace
