// Where the machine stops for device events: only at events something acts
// on. Timers nobody watches and the sound time base run inside the steps
// that cover them, and must end exactly where one-cycle steps end; a
// register write that makes an overflow matter must make it an event at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "audio/apu.h"
#include "machine/bus.h"
#include "machine/io.h"
#include "platform/snapshot_cursor.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_time.h"
#include "runtime/memory_interface.h"
#include "runtime/time_base.h"
#include "video/ppu.h"

namespace {

struct Write {
  uint32_t offset;
  uint16_t value;
};

// One machine: bus, picture unit and sound unit wired as the run session
// wires them.
struct Machine {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
  Machine() {
    bus->io.bus = bus.get();
    bus->io.ppu = ppu.get();
    ppu->set_rendering_enabled(false);
  }
  gba::GbaIo& io() { return bus->io; }
  void apply(const std::vector<Write>& writes) {
    for (const Write& w : writes) io().write_u16(w.offset, w.value);
  }
  std::vector<uint8_t> device_state() const {
    std::vector<uint8_t> out;
    bus->io.save_state(out);
    bus->apu.save_state(out);
    for (uint32_t v : {ppu->line, ppu->dot, ppu->leftover_cycles}) {
      out.push_back(uint8_t(v));
      out.push_back(uint8_t(v >> 8));
    }
    return out;
  }
};

class EventSteps : public ::testing::Test {
 protected:
  void SetUp() override { reset_clock(); }
  void TearDown() override {
    g_runtime_bus = nullptr;
    g_runtime_ppu = nullptr;
  }
  static void reset_clock() {
    g_runtime_cycles = 0;
    g_runtime_pending_cycles = 0;
    g_runtime_next_event = 0;
    g_runtime_slice_mode = 0;
    g_runtime_host_hooks.reset();
    g_cpu.cpsr = 0x1F | 0x80;  // interrupts masked: no guest handler runs here
  }
  static void bind(Machine& m) {
    // Bound as the run binds it: the timers read and start by the devices'
    // lag behind the clock.
    runtime_attach_bus(m.bus.get());
    g_runtime_ppu = m.ppu.get();
    runtime_advance_cycles(1);  // sets the horizon
  }
};

// Sound on, both FIFOs on timer 0.
const std::vector<Write> kSoundOn = {{0x084, 0x0080}, {0x080, 0xFF77}, {0x082, 0x0300 | 0x3000}};

// A line observer that does nothing: the machine it watches stops at every
// HBlank to draw the line there.
struct EveryLineObserver : gba::PpuLineObserver {
  void on_scanline(gba::GbaPpu&, uint32_t, uint16_t, const uint8_t*, const uint8_t*, const uint8_t*,
                   const uint8_t*) override {}
  void on_frame_end() override {}
};

// Background VRAM and the palette filled with the same noise, so that every
// line shows something of them.
void fill_picture_memory(Machine& m) {
  uint32_t x = 12345;
  for (uint32_t i = 0; i < 0x10000; ++i) m.bus->vram[i] = uint8_t((x = x * 1103515245u + 12345u) >> 16);
  for (uint32_t i = 0; i < 0x200; ++i) m.bus->palette[i] = uint8_t((x = x * 1103515245u + 12345u) >> 16);
}

TEST_F(EventSteps, LongStepsEndWhereSingleCyclesEnd) {
  // Single cycles end on every phase and overflow, so they are the
  // reference; after each long step both machines must agree, interrupt
  // flags included (cleared after each comparison, so none may come late).
  struct Case {
    const char* what;
    std::vector<Write> setup;
  };
  const Case cases[] = {
      {"free-running timer overflowing every cycle", {{0x108, 0xFFFF}, {0x10A, 0x0080}}},
      {"prescaled timer cascading into a count-up timer",
       {{0x108, 0xFFF0}, {0x10A, 0x0081}, {0x10C, 0xFFFE}, {0x10E, 0x0084}}},
      {"count-up timer with an interrupt after an unseen one",
       {{0x108, 0xFF00}, {0x10A, 0x0080}, {0x10C, 0xFFFD}, {0x10E, 0x00C4}}},
      {"sound FIFO timers, the sound time base and an interrupt timer",
       {{0x084, 0x0080},
        {0x080, 0xFF77},
        {0x082, 0x4000 | 0x0300 | 0x3000},
        {0x100, 0xFF80},
        {0x102, 0x0080},
        {0x104, 0xFC00},
        {0x106, 0x0080},
        {0x10C, 0xFFF0},
        {0x10E, 0x00C3}}},
      {"display interrupts, VCount match in the blank and HBlank DMA",
       {{0x004, 0x0038 | (200 << 8)},
        {0x0B0, 0x0000},
        {0x0B2, 0x0200},
        {0x0B4, 0x1000},
        {0x0B6, 0x0200},
        {0x0B8, 1},
        {0x0BA, 0x8000 | 0x2000 | 0x0200}}},
      {"VCount match on a visible line only", {{0x004, 0x0020 | (37 << 8)}}},
  };
  for (const Case& c : cases) {
    Machine one, long_steps;
    one.apply(c.setup);
    long_steps.apply(c.setup);
    uint32_t step = 1;
    for (uint32_t done = 0; done < 3 * 280896 / 2; step = step * 7 + 3) {
      // Mostly shorter than a few lines, so that a late flag shows; now
      // and then longer than a frame.
      const uint32_t n = step % 5 == 0 ? step % 300000 + 1 : step % 3000 + 1;
      for (uint32_t i = 0; i < n; ++i) gba_advance_cycles(one.bus.get(), one.ppu.get(), 1);
      gba_advance_cycles(long_steps.bus.get(), long_steps.ppu.get(), n);
      done += n;
      ASSERT_EQ(one.io().if_flags(), long_steps.io().if_flags()) << c.what << " at " << done;
      ASSERT_EQ(one.device_state(), long_steps.device_state()) << c.what << " at " << done;
      one.io().write_u16(0x202, 0xFFFF);
      long_steps.io().write_u16(0x202, 0xFFFF);
    }
  }
}

TEST_F(EventSteps, PictureUnitStopsAtTheFirstPhaseActedOn) {
  // The bound against a walk from phase to phase over one frame and more.
  struct Setting {
    uint16_t dispstat;
  };
  for (Setting set : {Setting{0x0000}, Setting{0x0008}, Setting{0x0010}, Setting{0x0020 | (5 << 8)},
                      Setting{0x0020 | (170 << 8)}, Setting{0x0020 | (0 << 8)}, Setting{0x0020 | (227 << 8)},
                      Setting{0x0020 | (250 << 8)}, Setting{0x0030 | (160 << 8)}}) {
    gba::GbaPpu ppu, walk;
    for (uint32_t n = 0; n < 280896 + 5000; n += 97) {
      // Where the stop should be: walk the phases of a copy of the position.
      walk.line = ppu.line;
      walk.dot = ppu.dot;
      walk.leftover_cycles = ppu.leftover_cycles;
      uint32_t expected = 0;
      for (;;) {
        const uint32_t e = walk.cycles_to_next_event();
        walk.advance(e, set.dispstat >> 8);
        expected += e;
        const uint32_t f = walk.phase_flags(set.dispstat >> 8);
        const bool hblank = (f & gba::kPpuEventHBlank) != 0;
        if ((hblank && (walk.line < 160 || (set.dispstat & 0x10))) || (f & gba::kPpuEventVBlank) ||
            (f & gba::kPpuEventFrameWrap) || ((f & gba::kPpuEventVCountMatch) && (set.dispstat & 0x20))) {
          break;
        }
      }
      ASSERT_EQ(ppu.cycles_to_next_stop(set.dispstat), expected)
          << "dispstat " << set.dispstat << " line " << ppu.line << " dot " << ppu.dot;
      ppu.advance(97, set.dispstat >> 8);
    }
  }
}

TEST_F(EventSteps, UnwatchedTimersCountAsWatchedOnesDo) {
  // The same timers with and without their interrupt: the counters agree at
  // every point, though only the watched ones stop the machine.
  struct Case {
    uint16_t reload;
    uint16_t prescaler;
  };
  for (Case c : {Case{0xFFFF, 0}, Case{0xFFF0, 0}, Case{0x8000, 0}, Case{0xFF00, 1}, Case{0xFFFE, 3}}) {
    gba::GbaIo watched, unwatched;
    for (uint32_t t = 2; t < 4; ++t) {
      watched.write_u16(0x100 + 4 * t, c.reload);
      unwatched.write_u16(0x100 + 4 * t, c.reload);
    }
    watched.write_u16(0x10A, uint16_t(0xC0 | c.prescaler));
    watched.write_u16(0x10E, 0xC4);
    unwatched.write_u16(0x10A, uint16_t(0x80 | c.prescaler));
    unwatched.write_u16(0x10E, 0x84);
    ASSERT_EQ(unwatched.timers_seen_at_overflow(), 0u);
    ASSERT_EQ(watched.timers_seen_at_overflow(), 0xCu);
    uint32_t step = 1;
    for (int i = 0; i < 60; ++i, step = step * 3 + 1) {
      uint32_t n = step % 100000;
      // The watched timers move from overflow to overflow, as the machine
      // would move them; the unwatched ones in one go.
      for (uint32_t left = n; left != 0;) {
        const uint32_t e = std::min(left, watched.cycles_to_seen_timer_event());
        watched.advance_timers(e);
        left -= e;
      }
      unwatched.advance_timers(n);
      ASSERT_EQ(watched.read_u16(0x108), unwatched.read_u16(0x108)) << c.reload << " step " << i;
      ASSERT_EQ(watched.read_u16(0x10C), unwatched.read_u16(0x10C)) << c.reload << " step " << i;
      ASSERT_EQ(watched.timer_prescale_acc[2], unwatched.timer_prescale_acc[2]);
    }
  }
}

TEST_F(EventSteps, ATimerReadMidCountGivesItsCount) {
  // No interrupt and no FIFO on timer 2: it never stops the machine, yet
  // every read sees its exact count.
  Machine m;
  bind(m);
  bus_write_u16(0x04000108, 0xFFF0);
  bus_write_u16(0x0400010A, 0x0080);
  const uint64_t start = g_runtime_cycles;
  ASSERT_EQ(m.io().timers_seen_at_overflow() & 4, 0u);
  for (uint32_t tick : {1u, 5u, 15u, 16u, 17u, 100u, 999u, 4096u, 12345u}) {
    runtime_advance_cycles(tick);
    const uint64_t elapsed = g_runtime_cycles - start;
    // It counts from its start delay on.
    const uint64_t counted = elapsed - std::min<uint64_t>(elapsed, gba::GbaIo::kTimerStartDelay);
    EXPECT_EQ(bus_read_u16(0x04000108), 0xFFF0u + counted % 16) << "after " << elapsed;
  }
}

TEST_F(EventSteps, WritesThatMakeAnOverflowMatterMakeItAnEvent) {
  // Each case starts timers that nothing watches, then at `change_at`
  // writes what makes an overflow raise an interrupt. The interrupt flag
  // must rise at the same cycle as on a machine run one cycle at a time.
  struct Case {
    const char* what;
    std::vector<Write> setup;
    uint32_t change_at;
    std::vector<Write> change;
    uint16_t irq;
  };
  const Case cases[] = {
      {"interrupt enable on a running timer",
       {{0x100, 0x0000}, {0x102, 0x0080}},
       3000,
       {{0x102, 0x00C0}},
       gba::kIrqTimer0},
      {"prescaler change with the interrupt on",
       {{0x108, 0xF000}, {0x10A, 0x00C2}},
       5000,
       {{0x10A, 0x00C0}},
       uint16_t(gba::kIrqTimer0 << 2)},
      {"count-up timer with an interrupt started after an unseen one",
       {{0x108, 0xFF00}, {0x10A, 0x0080}},
       700,
       {{0x10C, 0xFFFF}, {0x10E, 0x00C4}},
       uint16_t(gba::kIrqTimer0 << 3)},
      {"reload shortened while counting",
       {{0x104, 0x0000}, {0x106, 0x00C0}},
       1000,
       {{0x104, 0xFFF0}},
       uint16_t(gba::kIrqTimer0 << 1)},
  };
  for (const Case& c : cases) {
    // One cycle at a time, the register writes straight to the block.
    reset_clock();
    Machine ref;
    ref.apply(c.setup);
    uint32_t ref_cycle = 0;
    for (uint32_t t = 1; t < 600000 && ref_cycle == 0; ++t) {
      gba_advance_cycles(ref.bus.get(), ref.ppu.get(), 1);
      if (t == c.change_at) ref.apply(c.change);
      if (ref.io().if_flags() & c.irq) ref_cycle = t;
    }
    ASSERT_NE(ref_cycle, 0u) << c.what;

    // The machine in ticks of three cycles through the CPU's bus.
    reset_clock();
    Machine m;
    // Bound as the run binds it: the timers read and start by the devices'
    // lag behind the clock.
    runtime_attach_bus(m.bus.get());
    g_runtime_ppu = m.ppu.get();
    for (const Write& w : c.setup) bus_write_u16(0x04000000 + w.offset, w.value);
    uint64_t seen_at = 0;
    while (g_runtime_cycles < 600000 && seen_at == 0) {
      const uint32_t tick = g_runtime_cycles + 3 > c.change_at && g_runtime_cycles < c.change_at
                                ? uint32_t(c.change_at - g_runtime_cycles)
                                : 3;
      runtime_advance_cycles(tick);
      if (g_runtime_cycles == c.change_at) {
        for (const Write& w : c.change) bus_write_u16(0x04000000 + w.offset, w.value);
      }
      if (m.io().if_flags() & c.irq) seen_at = g_runtime_cycles;
    }
    // The flag rises in the tick that reaches the overflow, at its end.
    EXPECT_GE(seen_at, ref_cycle) << c.what;
    EXPECT_LT(seen_at, ref_cycle + 3) << c.what;
    EXPECT_EQ(g_runtime_pending_cycles, 0u) << c.what << ": the overflow ran the devices";
  }
}

TEST_F(EventSteps, HaltedCpuWakesAtTheInterruptingOverflow) {
  // Sound on and an unseen free-running timer add events nobody acts on;
  // the halted CPU still wakes 7 cycles after timer 2's overflow, and moves
  // there in few waits.
  Machine m;
  bind(m);
  for (const Write& w : kSoundOn) bus_write_u16(0x04000000 + w.offset, w.value);
  bus_write_u16(0x04000104, 0xFFFF);
  bus_write_u16(0x04000106, 0x0080);
  bus_write_u16(0x04000200, uint16_t(gba::kIrqTimer0 << 2));
  bus_write_u16(0x04000108, 0xFF00);
  bus_write_u16(0x0400010A, 0x00C1);  // 256 ticks of 64 cycles
  const uint64_t start = g_runtime_cycles;
  bus_write_u8(0x04000301, 0);  // HALTCNT
  ASSERT_TRUE(m.io().halted);
  uint32_t waits = 0;
  while (m.io().halted && waits < 100000) {
    runtime_halted_wait(m.bus.get(), m.ppu.get(), 280896);
    ++waits;
  }
  // The overflow is the 256th edge of the timers' shared divider (which
  // runs from the reset, the clock's cycle 0) after the timer's start delay.
  EXPECT_EQ(g_runtime_cycles, ((start + gba::GbaIo::kTimerStartDelay) / 64 + 256) * 64 + 7);
  EXPECT_EQ(g_runtime_woke_from_halt, 1u);
  EXPECT_LE(waits, 2u * 16384 / 1232 + 2) << "one wait per picture unit phase";
}

TEST_F(EventSteps, AStateLoadedMidFrameContinuesAlike) {
  const std::vector<Write> setup = {{0x084, 0x0080}, {0x080, 0xFF77}, {0x082, 0x4000 | 0x0300 | 0x3000},
                                    {0x100, 0xFF80}, {0x102, 0x0080}, {0x108, 0xFFF0},
                                    {0x10A, 0x00C1}, {0x10C, 0xFFFE}, {0x10E, 0x0084},
                                    {0x004, 0x0018}};
  Machine a;
  bind(a);
  for (const Write& w : setup) bus_write_u16(0x04000000 + w.offset, w.value);
  for (int i = 0; i < 20000; ++i) runtime_advance_cycles(7);  // into the middle of frame 0
  ASSERT_GT(a.ppu->line, 0u);
  std::vector<uint8_t> io_bytes, apu_bytes, ppu_bytes;
  a.io().save_state(io_bytes);
  a.bus->apu.save_state(apu_bytes);
  a.ppu->save_state(ppu_bytes);
  RuntimeTimingState timing{};
  runtime_save_timing(&timing);

  auto run_on = [] {
    for (int i = 0; i < 90000; ++i) {
      runtime_advance_cycles(i % 5 + 1);
      if (i % 1000 == 0) bus_read_u16(0x0400010C);  // a read syncs the devices
    }
  };
  run_on();
  const std::vector<uint8_t> expected = a.device_state();
  const uint64_t expected_clock = g_runtime_cycles;
  const uint16_t expected_if = a.io().if_flags();

  Machine b;
  const uint8_t* cur = io_bytes.data();
  ASSERT_TRUE(b.io().load_state_bytes(cur, io_bytes.data() + io_bytes.size()));
  SnapshotCursor apu_cursor(apu_bytes.data(), apu_bytes.size());
  b.bus->apu.load_state(apu_cursor);
  ASSERT_TRUE(apu_cursor.ok);
  SnapshotCursor ppu_cursor(ppu_bytes.data(), ppu_bytes.size());
  b.ppu->load_state(ppu_cursor);
  ASSERT_TRUE(ppu_cursor.ok);
  runtime_restore_timing(&timing);
  g_runtime_bus = b.bus.get();
  g_runtime_ppu = b.ppu.get();
  run_on();
  EXPECT_EQ(g_runtime_cycles, expected_clock);
  EXPECT_EQ(b.io().if_flags(), expected_if);
  EXPECT_EQ(b.device_state(), expected);
}

TEST_F(EventSteps, KeptWaitsMatchOnesWorkedOutAfresh) {
  // The seen timers' wait and the picture unit's next stop are kept between
  // events; after every step, register write and backward state load they
  // must equal what a fresh machine in the same state works out.
  const std::vector<std::vector<Write>> changes = {
      {{0x100, 0xFF00}, {0x102, 0x00C0}},                   // timer 0 with its interrupt
      {{0x102, 0x00C2}},                                    // its prescaler changed, still watched
      {{0x102, 0x0000}, {0x100, 0xFFF0}, {0x102, 0x00C0}},  // restarted, still watched
      {{0x104, 0xFFF0}, {0x106, 0x0081}},                   // timer 1, prescaled, nobody watching
      {{0x106, 0x00C1}},                                    // now with its interrupt
      {{0x084, 0x0080}, {0x082, 0x4000}},                   // sound on, FIFO B on timer 1
      {{0x082, 0x0000}},                                    // both FIFOs back on timer 0
      {{0x10C, 0xFFFE}, {0x10E, 0x00C4}},                   // count-up timer 3 behind an unseen one
      {{0x102, 0x0000}},                                    // timer 0 stopped
      {{0x004, 0x0020 | (100 << 8)}},                       // VCount match interrupt
      {{0x004, 0x0010}},                                    // HBlank interrupt
      {{0x100, 0xFFFF}, {0x102, 0x0080}},                   // reload shortened, started again
      {{0x004, 0x0000}},
  };
  const auto fresh_timer_wait = [](Machine& m) {
    Machine fresh;
    std::vector<uint8_t> io_bytes, apu_bytes;
    m.io().save_state(io_bytes);
    m.bus->apu.save_state(apu_bytes);
    const uint8_t* cur = io_bytes.data();
    EXPECT_TRUE(fresh.io().load_state_bytes(cur, io_bytes.data() + io_bytes.size()));
    // A refill waiting to start is not in the snapshot.
    std::copy(std::begin(m.io().fifo_dma_wait), std::end(m.io().fifo_dma_wait), fresh.io().fifo_dma_wait);
    SnapshotCursor apu_cursor(apu_bytes.data(), apu_bytes.size());
    fresh.bus->apu.load_state(apu_cursor);
    return fresh.io().cycles_to_seen_timer_event();
  };
  const auto fresh_stop = [](const gba::GbaPpu& ppu, uint16_t dispstat) {
    gba::GbaPpu fresh;
    fresh.line = ppu.line;
    fresh.dot = ppu.dot;
    fresh.leftover_cycles = ppu.leftover_cycles;
    return fresh.cycles_to_next_stop(dispstat);
  };
  Machine m;
  std::vector<uint8_t> early_ppu;
  uint32_t step = 5;
  for (size_t i = 0; i < changes.size() * 40; ++i, step = step * 5 + 1) {
    if (i % 40 == 0) m.apply(changes[i / 40]);
    const uint16_t ds = m.io().dispstat();
    // Ask first, so that what is kept is what the step must count down.
    m.ppu->cycles_to_next_stop(ds);
    m.io().cycles_to_seen_timer_event();
    gba_advance_cycles(m.bus.get(), m.ppu.get(), step % 4000 + 1);
    ASSERT_EQ(m.io().cycles_to_seen_timer_event(), fresh_timer_wait(m)) << "step " << i;
    ASSERT_EQ(m.ppu->cycles_to_next_stop(ds), fresh_stop(*m.ppu, ds)) << "step " << i;
    if (i == 3) m.ppu->save_state(early_ppu);
    if (i % 40 == 39) {
      // Back to a position earlier in the frame (or an earlier frame).
      SnapshotCursor cursor(early_ppu.data(), early_ppu.size());
      m.ppu->load_state(cursor);
      ASSERT_TRUE(cursor.ok);
      ASSERT_EQ(m.ppu->cycles_to_next_stop(ds), fresh_stop(*m.ppu, ds)) << "after a load, step " << i;
    }
  }
}

TEST_F(EventSteps, LinesDrawnLateMatchLinesDrawnAtTheirHBlank) {
  // While the display is blanked (or lines are not drawn), lines are drawn
  // by the step that passes their HBlank. Reference-point writes, a PB
  // change, an HBlank DMA and the blank switched off and on mid-frame must
  // leave the same reference points, devices and pictures as a machine
  // that stops at every HBlank to draw its line (a line observer makes it
  // one).
  EveryLineObserver observer;
  struct At {
    uint32_t cycle;
    Write write;
  };
  // clang-format off
  const std::vector<At> writes = {
      {0, {0x000, 0x0481}},       {0, {0x00C, 0x0084}},       {0, {0x020, 0x0100}},
      {0, {0x022, 0x0010}},       {0, {0x026, 0x00F0}},       {30000, {0x028, 0x1234}},
      {45000, {0x022, 0x0030}},   {70000, {0x000, 0x0401}},   {200000, {0x000, 0x0481}},
      {300000, {0x02C, 0x0800}},  {300001, {0x02E, 0x0001}},  {330000, {0x026, 0xFF80}},
      {400000, {0x000, 0x0401}},  {600000, {0x0B0, 0x0000}},  {600000, {0x0B2, 0x0200}},
      {600000, {0x0B4, 0x1000}},  {600000, {0x0B6, 0x0200}},  {600000, {0x0B8, 0x0001}},
      {600000, {0x0BA, 0xA200}},  // an HBlank DMA makes every HBlank a stop again
      {620000, {0x000, 0x0481}},  {700000, {0x0BA, 0x0000}},  {842688, {0x000, 0x0481}},
  };
  // clang-format on
  for (const bool drawing : {true, false}) {
    Machine one, late;
    one.ppu->line_observer = &observer;
    for (Machine* m : {&one, &late}) {
      m->ppu->set_rendering_enabled(drawing);
      fill_picture_memory(*m);
    }
    uint32_t done = 0;
    for (const At& at : writes) {
      for (uint32_t left = at.cycle - done; left != 0;) {
        const uint32_t n = std::min(left, 100000u);
        gba_advance_cycles(one.bus.get(), one.ppu.get(), n);
        gba_advance_cycles(late.bus.get(), late.ppu.get(), n);
        left -= n;
      }
      done = at.cycle;
      one.apply({at.write});
      late.apply({at.write});
      for (gba::ReferenceLatch gba::GbaPpu::*refs : {&gba::GbaPpu::bg2_ref, &gba::GbaPpu::bg3_ref}) {
        const gba::ReferenceLatch& a = one.ppu.get()->*refs;
        const gba::ReferenceLatch& b = late.ppu.get()->*refs;
        ASSERT_EQ(a.x, b.x) << "at " << at.cycle;
        ASSERT_EQ(a.y, b.y) << "at " << at.cycle;
        ASSERT_EQ(a.x_relatch, b.x_relatch) << "at " << at.cycle;
        ASSERT_EQ(a.y_relatch, b.y_relatch) << "at " << at.cycle;
      }
      ASSERT_EQ(one.device_state(), late.device_state()) << "at " << at.cycle;
      ASSERT_EQ(0, std::memcmp(one.ppu->back_buffer(), late.ppu->back_buffer(), 240 * 160 * 3))
          << "drawing " << drawing << ", at " << at.cycle;
      ASSERT_EQ(0, std::memcmp(one.ppu->front_buffer(), late.ppu->front_buffer(), 240 * 160 * 3))
          << "drawing " << drawing << ", at " << at.cycle;
    }
  }
}

TEST_F(EventSteps, AHaltedCpusLinesMatchLinesDrawnAtTheirHBlank) {
  // While the CPU is halted nothing writes the memory, so the lines of a
  // shown picture are drawn by the step that passes their HBlank. A CPU that
  // changes the picture between halts (a text background's tiles and scroll,
  // an affine background's reference point and PB), woken mid-frame by a
  // timer and at the VBlank, must see the same clock, devices, reference
  // points and pictures at every wake as a machine that stops at every
  // HBlank (a line observer makes it one).
  EveryLineObserver observer;
  struct Wake {
    uint64_t clock;
    std::vector<uint8_t> devices;
    int32_t bg2_x, bg2_y;
    std::vector<uint8_t> back, front;
  };
  auto run = [&](bool every_line, bool affine) {
    reset_clock();
    Machine m;
    m.ppu->set_rendering_enabled(true);
    if (every_line) m.ppu->line_observer = &observer;
    fill_picture_memory(m);
    bind(m);
    for (const Write& w : std::vector<Write>{{0x000, uint16_t(affine ? 0x0401 : 0x0100)},
                                             {0x008, 0x0080},
                                             {0x00C, 0x0084},
                                             {0x020, 0x0100},
                                             {0x022, 0x0010},
                                             {0x026, 0x00F0},
                                             {0x004, 0x0008},
                                             {0x108, 0xFF00},
                                             {0x10A, 0x00C2},  // 256 ticks of 256 cycles
                                             {0x200, uint16_t(gba::kIrqVBlank | gba::kIrqTimer0 << 2)}}) {
      bus_write_u16(0x04000000 + w.offset, w.value);
    }
    std::vector<Wake> wakes;
    for (uint32_t round = 0; round < 40; ++round) {
      // Running: a share of a line's work, then a change to the picture.
      for (uint32_t i = 0; i < 200 + 150 * (round % 7); ++i) runtime_advance_cycles(3 + i % 5);
      bus_write_u16(0x06000000 + 2 * ((round * 977) & 0x7FFF), uint16_t(round * 40503u));
      bus_write_u16(0x04000010, uint16_t(round * 3));                          // BG0 scroll
      if (round % 3 == 0) bus_write_u16(0x04000028, uint16_t(round * 0x123));  // BG2 reference X
      if (round % 5 == 1) bus_write_u16(0x04000022, uint16_t(round * 7));      // BG2 PB
      bus_write_u8(0x04000301, 0);                                             // HALTCNT
      for (uint32_t waits = 0; m.io().halted && waits < 100000; ++waits) {
        runtime_halted_wait(m.bus.get(), m.ppu.get(), 280896);
      }
      bus_write_u16(0x04000202, 0xFFFF);
      wakes.push_back({g_runtime_cycles, m.device_state(), m.ppu->bg2_ref.x, m.ppu->bg2_ref.y,
                       std::vector<uint8_t>(m.ppu->back_buffer(), m.ppu->back_buffer() + 240 * 160 * 3),
                       std::vector<uint8_t>(m.ppu->front_buffer(), m.ppu->front_buffer() + 240 * 160 * 3)});
    }
    g_runtime_bus = nullptr;
    g_runtime_ppu = nullptr;
    runtime_attach_bus(nullptr);
    return wakes;
  };
  for (const bool affine : {false, true}) {
    const std::vector<Wake> one = run(true, affine);
    const std::vector<Wake> late = run(false, affine);
    ASSERT_EQ(one.size(), late.size());
    uint32_t mid_frame = 0;
    for (size_t i = 0; i < one.size(); ++i) {
      ASSERT_EQ(one[i].clock, late[i].clock) << "wake " << i << " affine " << affine;
      ASSERT_EQ(one[i].devices, late[i].devices) << "wake " << i << " affine " << affine;
      ASSERT_EQ(one[i].bg2_x, late[i].bg2_x) << "wake " << i << " affine " << affine;
      ASSERT_EQ(one[i].bg2_y, late[i].bg2_y) << "wake " << i << " affine " << affine;
      ASSERT_EQ(one[i].back, late[i].back) << "wake " << i << " affine " << affine;
      ASSERT_EQ(one[i].front, late[i].front) << "wake " << i << " affine " << affine;
      if (one[i].clock % 280896 < 160 * 1232) ++mid_frame;
    }
    EXPECT_GT(mid_frame, 4u) << "the timer wakes the CPU inside the visible lines";
  }
}

}  // namespace
