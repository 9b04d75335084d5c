// Timers: prescalers, reloads, overflow interrupts, count-up cascades, the
// next-event bound and the sound FIFO clock of timers 0 and 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "audio/apu.h"
#include "machine/bus.h"
#include "machine/io.h"

namespace {

using gba::GbaIo;

// Started, and past its start delay: counting from here.
void start_timer(GbaIo& io, uint32_t i, uint16_t reload, uint16_t control) {
  io.write_u16(0x100 + 4 * i, reload);
  io.write_u16(0x102 + 4 * i, static_cast<uint16_t>(control | 0x80));
  io.advance_timers(GbaIo::kTimerStartDelay);
}

TEST(Timers, CountFromTwoCyclesAfterTheStartingWrite) {
  GbaIo io;
  io.write_u16(0x100, 0xFFFE);
  io.write_u16(0x102, 0x00C0);  // IRQ, enable
  io.advance_timers(GbaIo::kTimerStartDelay);
  EXPECT_EQ(io.read_u16(0x100), 0xFFFE) << "still in its start delay";
  EXPECT_EQ(io.cycles_to_timer_event(), 2u);
  io.advance_timers(1);
  EXPECT_EQ(io.read_u16(0x100), 0xFFFF);
  io.advance_timers(1);
  EXPECT_NE(io.if_flags() & gba::kIrqTimer0, 0) << "overflows 2 + 2 cycles after the write";
}

TEST(Timers, PrescaledCountingAndOverflow) {
  struct Case {
    uint16_t reload, prescaler;
    uint32_t advance;
    uint16_t counter;
    uint32_t overflow_irqs;  // 1 when the timer overflowed at least once
    uint32_t acc;
  };
  const Case cases[] = {
      {0xFFFF, 0, 1, 0xFFFF, 1, 0},  // overflows each cycle, reload back
      {0x0000, 0, 100, 100, 0, 0},   //
      // Prescaled: the ticks come where the one divider of all four timers
      // (running from device cycle 0, this GbaIo's time) passes a period,
      // counted from the timer's start delay, 2 cycles into it.
      {0x0000, 1, 64 * 3 + 3, 3, 0, 5},       // prescaler 64: edge 192, ends at 197
      {0x0000, 2, 256 + 255, 2, 0, 1},        // edges 256 and 512, ends at 513
      {0x0000, 3, 1024 * 2 - 3, 1, 0, 1023},  // ends at 2047, before edge 2048
      {0xFFF0, 0, 0x20, 0xFFF0, 1, 0},        // two overflows land on the reload
      {0xFFF0, 0, 0x21, 0xFFF1, 1, 0},
  };
  for (const Case& c : cases) {
    GbaIo io;
    start_timer(io, 0, c.reload, static_cast<uint16_t>(0x40 | c.prescaler));
    io.advance_timers(c.advance);
    EXPECT_EQ(io.read_u16(0x100), c.counter) << c.reload << " p" << c.prescaler << " +" << c.advance;
    EXPECT_EQ(io.regs[0x100] | io.regs[0x101] << 8, c.counter);  // the register follows
    EXPECT_EQ((io.if_flags() & gba::kIrqTimer0) != 0, c.overflow_irqs != 0);
    EXPECT_EQ(io.timer_prescale_acc[0], c.acc);
  }
}

TEST(Timers, AccumulatorCarriesAcrossSteps) {
  GbaIo io;
  start_timer(io, 0, 0, 1);  // prescaler 64, 2 cycles into the divider's period
  io.advance_timers(61);
  EXPECT_EQ(io.read_u16(0x100), 0);
  io.advance_timers(1);
  EXPECT_EQ(io.read_u16(0x100), 1);
  EXPECT_EQ(io.timer_prescale_acc[0], 0u);
}

// The four timers share one clock divider, running from the reset: a
// prescaled timer ticks where it passes a period, whenever the timer was
// started, as the machine's own time (device_cycles) counts it.
TEST(Timers, PrescaledTimersTickOnTheSharedDivider) {
  GbaIo io;
  const auto run = [&io](uint32_t n) {
    io.device_cycles += n;
    io.advance_timers(n);
  };
  const auto start = [&io](uint32_t i, uint16_t control) {
    io.write_u16(0x100 + 4 * i, 0);
    io.write_u16(0x102 + 4 * i, static_cast<uint16_t>(control | 0x80));
  };
  start(1, 1);  // prescaler 64 at cycle 0
  run(40);
  start(2, 1);  // prescaler 64 at cycle 40
  run(23);
  EXPECT_EQ(io.read_u16(0x104), 0);
  EXPECT_EQ(io.read_u16(0x108), 0);
  run(1);  // cycle 64: the divider's edge steps both
  EXPECT_EQ(io.read_u16(0x104), 1);
  EXPECT_EQ(io.read_u16(0x108), 1);
  run(300 - 64);
  start(3, 2);  // prescaler 256 at cycle 300: first tick at 512, not 558
  run(211);
  EXPECT_EQ(io.read_u16(0x10C), 0);
  run(1);
  EXPECT_EQ(io.read_u16(0x10C), 1);
  EXPECT_EQ(io.read_u16(0x104), 8);
  // A prescaler changed while running takes the divider's phase: at cycle
  // 512 + 100, timer 1 made a 1024 one ticks at 1024.
  run(100);
  io.write_u16(0x106, 0x83);
  run(1024 - 612 - 1);
  EXPECT_EQ(io.read_u16(0x104), 9);
  run(1);
  EXPECT_EQ(io.read_u16(0x104), 10);
}

TEST(Timers, CountUpCascadesOverflows) {
  GbaIo io;
  start_timer(io, 1, 0xFFFE, 0x44);  // count-up, IRQ
  start_timer(io, 0, 0xFF00, 0);
  io.advance_timers(512);  // timer 0 overflows twice
  EXPECT_EQ(io.read_u16(0x100), 0xFF00);
  EXPECT_EQ(io.read_u16(0x104), 0xFFFE);  // 0xFFFE + 2 wraps to the reload
  EXPECT_EQ(io.if_flags(), gba::kIrqTimer0 << 1);
  // Timer 2 counting up behind a timer 1 that did not overflow stays put.
  start_timer(io, 2, 0x10, 0x04);
  io.advance_timers(256);
  EXPECT_EQ(io.read_u16(0x108), 0x10);
  EXPECT_EQ(io.read_u16(0x104), 0xFFFF);
}

TEST(Timers, CountUpBitIsIgnoredOnTimerZero) {
  GbaIo io;
  start_timer(io, 0, 0, 0x04);
  io.advance_timers(10);
  EXPECT_EQ(io.read_u16(0x100), 10);
}

TEST(Timers, ControlWritesStartStopAndRetune) {
  GbaIo io;
  start_timer(io, 3, 0x1000, 0);
  io.advance_timers(5);
  io.write_u16(0x10E, 0x0081);  // still running: prescaler changes, counter kept
  EXPECT_EQ(io.read_u16(0x10C), 0x1005);
  io.advance_timers(64);
  EXPECT_EQ(io.read_u16(0x10C), 0x1006);
  io.write_u16(0x10E, 0x0001);  // stop: frozen
  io.advance_timers(1000);
  EXPECT_EQ(io.read_u16(0x10C), 0x1006);
  io.write_u16(0x10E, 0x0080);  // restart: reloaded
  EXPECT_EQ(io.read_u16(0x10C), 0x1000);
  io.write_u8(0x10E, 0x00);  // byte writes only store
  EXPECT_EQ(io.timer_control[3], 0x0080);
}

TEST(Timers, NextEventBound) {
  GbaIo io;
  EXPECT_EQ(io.cycles_to_timer_event(), 0xFFFFFFFFu);
  start_timer(io, 0, 0xFFFF, 0);
  EXPECT_EQ(io.cycles_to_timer_event(), 1u);
  GbaIo b;
  start_timer(b, 2, 0xFFF0, 1);  // 16 ticks of 64
  b.advance_timers(10);
  // The 16th edge of the divider, which the timer met 2 cycles into its
  // first period (its start delay), 12 cycles ago.
  EXPECT_EQ(b.cycles_to_timer_event(), 16u * 64 - 12);
  start_timer(b, 3, 0xFFFF, 0x04);  // count-up timers never bound the step
  EXPECT_EQ(b.cycles_to_timer_event(), 16u * 64 - 12 - GbaIo::kTimerStartDelay);  // its start delay passed
  // An accumulator that already reaches the need (a loaded state's) gives 1.
  b.write_u16(0x10A, 0x0080);  // prescaler 1 now
  b.timer_prescale_acc[2] = 10;
  b.timer_counter[2] = 0xFFF8;
  EXPECT_EQ(b.cycles_to_timer_event(), 1u);
}

class TimerFifo : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<gba::GbaBus>();
    io().bus = bus.get();
    io().apu = &bus->apu;
    // Master sound on; FIFO A on timer 0 (bit 10 clear), FIFO B on timer 1.
    io().write_u16(0x084, 0x0080);
    io().write_u16(0x082, 0x4000 | 0x0300 | 0x3000);
    arm_fifo_dma(1, 0x040000A0);
    arm_fifo_dma(2, 0x040000A4);
  }
  gba::GbaIo& io() { return bus->io; }
  void arm_fifo_dma(uint32_t c, uint32_t dst) {
    uint32_t base = 0x0B0 + 12 * c;
    io().write_u32(base, 0x02000000);
    io().write_u32(base + 4, dst);
    io().write_u16(base + 10, 0x8000 | 0x3000 | 0x0400 | 0x0200);
  }
  std::unique_ptr<gba::GbaBus> bus;
};

// The machine steps its devices from event to event: a step ends at the
// next overflow that is seen or the next refill's start.
void run_to_events(GbaIo& io, uint32_t n) {
  while (n != 0) {
    const uint32_t step = std::min(n, io.cycles_to_seen_timer_event());
    io.advance_timers(step);
    n -= step;
  }
}

TEST_F(TimerFifo, OverflowRefillsOnlyTheFifosOfThatTimer) {
  start_timer(io(), 0, 0xFFFF, 0);
  run_to_events(io(), 1 + GbaIo::kFifoDmaStartCycles);
  EXPECT_EQ(io().dma_runs[1], 1u);
  EXPECT_EQ(io().dma_runs[2], 0u);
  // 64 more overflows use up 16 words: channel 1 refills again and again,
  // channel 2 never.
  run_to_events(io(), 64);
  EXPECT_GT(io().dma_runs[1], 2u);
  EXPECT_EQ(io().dma_runs[2], 0u);
  // Timers 2 and 3 never touch the sound unit.
  start_timer(io(), 2, 0xFFFF, 0);
  run_to_events(io(), GbaIo::kFifoDmaStartCycles);  // a refill still waiting starts
  uint64_t before = io().dma_runs[1];
  io().write_u16(0x102, 0x0000);  // stop timer 0
  run_to_events(io(), 5);
  EXPECT_EQ(io().dma_runs[1], before);
}

TEST_F(TimerFifo, TimerOneDrivesFifoB) {
  start_timer(io(), 1, 0xFFFF, 0);
  run_to_events(io(), 1 + GbaIo::kFifoDmaStartCycles);
  EXPECT_EQ(io().dma_runs[1], 0u);
  EXPECT_EQ(io().dma_runs[2], 1u);
}

// The refill takes the bus four cycles after the overflow that asks for it
// (the handheld's sound FIFO cartridges: an overflow four cycles before a CPU
// access holds it, one three cycles before does not); overflows meanwhile
// ask for nothing more, and both FIFOs asked at once start together, channel
// 1 first.
TEST_F(TimerFifo, RefillStartsFourCyclesAfterTheOverflowAndIsAskedOnce) {
  // Both FIFOs on timer 0.
  io().write_u16(0x082, 0x0300 | 0x3000);
  start_timer(io(), 0, 0xFFFF, 0);  // overflows every cycle
  run_to_events(io(), 1);
  EXPECT_EQ(io().cycles_to_seen_timer_event(), 1u) << "the next overflow comes first";
  for (uint32_t c = 1; c < GbaIo::kFifoDmaStartCycles; ++c) {
    run_to_events(io(), 1);
    EXPECT_EQ(io().dma_runs[1] + io().dma_runs[2], 0u) << c << " cycles after the overflow";
  }
  EXPECT_EQ(io().dma_stall_cycles, 0u);
  run_to_events(io(), 1);
  EXPECT_EQ(io().dma_runs[1], 1u);
  EXPECT_EQ(io().dma_runs[2], 1u);
  EXPECT_EQ(io().apu->fifo_a.count, 4) << "four words in, none taken yet";
  EXPECT_GT(io().dma_stall_cycles, 0u);
  // The next overflow takes a word from each, the one after asks again;
  // stopping the timer then does not hold the refills back.
  run_to_events(io(), 2);
  io().write_u16(0x102, 0x0000);
  io().advance_timers(GbaIo::kFifoDmaStartCycles);
  EXPECT_EQ(io().dma_runs[1], 2u);
  EXPECT_EQ(io().dma_runs[2], 2u);
}

// A CPU access made inside an instruction, at the access lead, waits for a
// refill that takes the bus before it and sees the devices after it (the
// FIFO cartridges: a timer read held by a refill reads the 30 cycles of an
// EWRAM-to-FIFO transfer later; fifo_dma_fifo_4 measures it from cartridge
// code with the prefetch buffer on, where the read comes cycles into its
// instruction).
TEST_F(TimerFifo, AnAccessInsideAnInstructionWaitsForARefillDueBeforeIt) {
  start_timer(io(), 0, 0xFFF0, 0);  // overflows in 16 cycles, the refill 4 later
  const uint32_t cost = io().dma_cost(0x02000000, 0x040000A0, true, 4);
  EXPECT_EQ(cost, 30u);
  struct Case {
    uint32_t lead;
    uint32_t hold;
    uint16_t counter;  // timer 0 as the read sees it
  };
  const Case cases[] = {
      {0, 0, 0xFFF0},                    // at the clock: the devices' own step runs the refill
      {19, 0, 0xFFF3},                   // the refill starts after the access
      {20, cost, uint16_t(0xFFF0 + 2)},  // starts at it: read 50 cycles on
      {24, cost, uint16_t(0xFFF0 + 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lead " << c.lead);
    io().access_lead = c.lead;
    EXPECT_EQ(io().fifo_refill_hold(), c.hold);
    EXPECT_EQ(bus->read_u16(0x04000100), c.counter);
  }
  io().access_lead = 0;
  // A refill already asked for and waiting holds an access at or after its
  // start; a FIFO with data to spare asks for none.
  run_to_events(io(), 17);
  ASSERT_EQ(io().dma_runs[1], 0u);
  io().access_lead = 3;
  EXPECT_EQ(io().fifo_refill_hold(), cost);
  io().access_lead = 2;
  EXPECT_EQ(io().fifo_refill_hold(), 0u);
  io().access_lead = 0;
}

}  // namespace

// Switching the sound unit off while a refill is asked for: a refill that
// took the bus before the write has filled the FIFO and moved its source on
// when the reset empties it; one not yet begun is dropped, so the FIFO is
// empty for the first overflow after the unit is on again (fifo_dma_fifo_2
// measures both sides, a request one cycle either side of the switch-off).
TEST_F(TimerFifo, SwitchingSoundOffFindsEarlierRefillsDoneAndDropsLaterOnes) {
  struct Case {
    uint32_t lead;  // of the switch-off write, cycles after the request
    uint64_t runs;  // refills done by the write
  };
  const Case cases[] = {{GbaIo::kFifoDmaStartCycles - 1, 0}, {GbaIo::kFifoDmaStartCycles, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lead " << c.lead);
    SetUp();
    start_timer(io(), 0, 0xFFFF, 0);
    run_to_events(io(), 1);  // the overflow asks for a refill
    ASSERT_EQ(io().fifo_dma_wait[0], GbaIo::kFifoDmaStartCycles);
    io().access_lead = c.lead;
    bus->write_u16(0x04000084, 0x0000);
    io().access_lead = 0;
    EXPECT_EQ(io().dma_runs[1], c.runs);
    EXPECT_EQ(io().dma_src[1], 0x02000000u + (c.runs ? 16u : 0u)) << "the source moves on only by a refill done";
    EXPECT_EQ(io().apu->fifo_a.count, 0) << "the switch-off empties the FIFO";
    run_to_events(io(), 8);
    EXPECT_EQ(io().dma_runs[1], c.runs) << "nothing is asked for or run while off";
    // On again: the first overflow finds the FIFO empty and asks.
    bus->write_u16(0x04000084, 0x0080);
    run_to_events(io(), 1 + GbaIo::kFifoDmaStartCycles);
    EXPECT_EQ(io().dma_runs[1], c.runs + 1);
  }
}
