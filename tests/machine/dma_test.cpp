// DMA: start timings, unit counts, address control, latches, cost and the
// sound-FIFO transfer, on a small flat test bus.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "armv4t/bus.h"
#include "audio/apu.h"
#include "machine/bus.h"
#include "machine/io.h"
#include "tests/support/fake_bus.h"

namespace {

using gba::GbaIo;

using testsupport::FakeBus;

struct Dma {
  GbaIo& io;
  uint32_t c;
  uint32_t base() const { return 0x0B0 + 12 * c; }
  void setup(uint32_t sad, uint32_t dad, uint16_t count) {
    io.write_u32(base(), sad);
    io.write_u32(base() + 4, dad);
    io.write_u16(base() + 8, count);
  }
  void control(uint16_t cnt_h) { io.write_u16(base() + 10, cnt_h); }
  uint16_t cnt_h() { return io.read_u16(base() + 10); }
};

constexpr uint16_t kEnable = 0x8000, kIrq = 0x4000, kWord = 0x0400, kRepeat = 0x0200;
constexpr uint16_t kVBlank = 0x1000, kHBlank = 0x2000, kSpecial = 0x3000;

class DmaTest : public ::testing::Test {
 protected:
  void SetUp() override { io.bus = &bus; }
  void fill_source(uint32_t a, uint32_t halfwords) {
    for (uint32_t i = 0; i < halfwords; ++i) bus.write_u16(a + 2 * i, uint16_t(0x1000 + i));
    bus.clear_counts();
  }
  FakeBus bus;
  GbaIo io;
};

TEST_F(DmaTest, ZeroCountMeansTheChannelMaximum) {
  struct Case {
    uint32_t channel, units;
  };
  for (Case c : {Case{0, 0x4000}, Case{1, 0x4000}, Case{2, 0x4000}, Case{3, 0x10000}}) {
    GbaIo fresh;
    FakeBus b;
    fresh.bus = &b;
    Dma d{fresh, c.channel};
    d.setup(0x02000000, 0x03000000, 0);
    d.control(kEnable);
    EXPECT_EQ(uint32_t(b.total_writes()), c.units) << c.channel;
    EXPECT_EQ(fresh.dma_units[c.channel], c.units);
    EXPECT_EQ(fresh.dma_runs[c.channel], 1u);
  }
}

// The registers hold each channel's bits only (the handheld's programming
// manual and public documentation): counts of 14 bits but for channel 3's
// 16, channel 0's source and channels 0-2's destination in the internal
// memory (27 bits), so that a cartridge address reads the BIOS area.
TEST_F(DmaTest, EachChannelTakesOnlyTheBitsItsRegistersHold) {
  struct Case {
    uint32_t channel;
    uint16_t count;
    uint32_t units;
  };
  for (Case c : {Case{0, 0xC002, 2}, Case{1, 0x4003, 3}, Case{2, 0x8000, 0x4000}, Case{3, 0x4002, 0x4002}}) {
    GbaIo fresh;
    FakeBus b;
    fresh.bus = &b;
    Dma d{fresh, c.channel};
    d.setup(0x02000000, 0x03000000, c.count);
    d.control(kEnable);
    EXPECT_EQ(uint32_t(b.total_writes()), c.units) << c.channel;
  }
  bus.write_u16(0x00000010, 0xB105);
  bus.write_u16(0x08000010, 0xCA27);
  bus.write_u16(0x00000020, 0x0B10);
  Dma zero{io, 0};
  zero.setup(0x08000010, 0x13000000, 1);
  zero.control(kEnable);
  EXPECT_EQ(bus.read_u16(0x03000000), 0xB105) << "channel 0 reads the internal memory only";
  Dma one{io, 1};
  one.setup(0x08000010, 0x13000010, 1);
  one.control(kEnable);
  EXPECT_EQ(bus.read_u16(0x03000010), 0xCA27) << "channel 1 reads the cartridge, writes the internal memory";
  Dma three{io, 3};
  three.setup(0x00000020, 0x1E000020, 1);
  three.control(kEnable);
  EXPECT_EQ(bus.read_u16(0x0E000020), 0x0B10) << "channel 3 writes all 28 bits";
}

TEST_F(DmaTest, ImmediateTransferCopiesAndDisablesUnlessRepeating) {
  fill_source(0x02000000, 8);
  Dma d{io, 3};
  d.setup(0x02000000, 0x06000000, 8);
  d.control(kEnable | kIrq);
  EXPECT_EQ(bus.read_u16(0x06000000), 0x1000);
  EXPECT_EQ(bus.read_u16(0x0600000E), 0x1007);
  EXPECT_EQ(d.cnt_h(), kIrq);  // bit 15 cleared, others kept
  EXPECT_EQ(io.if_flags(), 1u << 11);

  Dma r{io, 0};
  r.setup(0x02000000, 0x03000000, 2);
  r.control(kEnable | kRepeat);
  EXPECT_EQ(r.cnt_h(), kEnable | kRepeat);
  EXPECT_EQ(bus.read_u16(0x03000002), 0x1001);
}

TEST_F(DmaTest, OnlyTheRisingEdgeOfEnableStartsAndLatches) {
  fill_source(0x02000000, 4);
  Dma d{io, 1};
  d.setup(0x02000000, 0x03000000, 4);
  d.control(kEnable | kVBlank);
  EXPECT_EQ(uint32_t(bus.total_writes()), 0u);  // timed: waits for its start
  EXPECT_EQ(io.dma_src[1], 0x02000000u);
  d.setup(0x02000100, 0x03000100, 4);
  d.control(kEnable | kVBlank | kIrq);  // already enabled: nothing latched
  EXPECT_EQ(io.dma_src[1], 0x02000000u);
  io.write_u8(0x0C6, 0x00);  // byte writes never start a transfer
  io.write_u8(0x0C7, 0x80);
  EXPECT_EQ(uint32_t(bus.total_writes()), 0u);
}

TEST_F(DmaTest, AddressControlPerStartKind) {
  // Source control 3 increments in an immediate transfer and keeps the
  // address in a timed one; destination control 2 keeps it in both.
  fill_source(0x02000000, 4);
  Dma d{io, 0};
  d.setup(0x02000000, 0x03000000, 4);
  d.control(kEnable | (3 << 7) | (2 << 5));
  EXPECT_EQ(bus.read_u16(0x03000000), 0x1003);

  Dma t{io, 1};
  t.setup(0x02000000, 0x03000100, 4);
  t.control(kEnable | kHBlank | (3 << 7));
  io.run_timed_dma(2);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(bus.read_u16(0x03000100 + 2 * i), 0x1000);
  EXPECT_EQ(io.dma_src[1], 0x02000000u);
  EXPECT_EQ(io.dma_dst[1], 0x03000108u);

  // Decrementing source and destination.
  Dma dec{io, 2};
  dec.setup(0x02000006, 0x03000206, 4);
  dec.control(kEnable | (1 << 7) | (1 << 5));
  EXPECT_EQ(bus.read_u16(0x03000206), 0x1003);
  EXPECT_EQ(bus.read_u16(0x03000200), 0x1000);
}

TEST_F(DmaTest, VBlankTransferAdvancesLatchesAndReloadsOnRepeat) {
  fill_source(0x02000000, 8);
  Dma d{io, 0};
  d.setup(0x02000000, 0x06000000, 4);
  d.control(kEnable | kVBlank);
  io.run_timed_dma(2);  // wrong start: nothing
  EXPECT_EQ(uint32_t(bus.total_writes()), 0u);
  io.run_timed_dma(1);
  EXPECT_EQ(io.dma_src[0], 0x02000008u);
  EXPECT_EQ(io.dma_dst[0], 0x06000008u);
  EXPECT_EQ(d.cnt_h() & kEnable, 0);

  Dma r{io, 3};
  r.setup(0x02000000, 0x06000100, 4);
  r.control(kEnable | kVBlank | kRepeat | (3 << 5));
  io.run_timed_dma(1);
  EXPECT_EQ(io.dma_dst[3], 0x06000100u);
  EXPECT_EQ(io.dma_src[3], 0x02000008u);
  EXPECT_NE(r.cnt_h() & kEnable, 0);
  io.run_timed_dma(1);  // continues from the latched source
  EXPECT_EQ(bus.read_u16(0x06000100), 0x1004);
}

TEST_F(DmaTest, TimedChannelsRunInOrderAndRaiseTheirInterrupts) {
  fill_source(0x02000000, 2);
  Dma c0{io, 0}, c3{io, 3};
  c0.setup(0x02000000, 0x03000000, 1);
  c3.setup(0x02000000, 0x03000000, 1);
  c3.control(kEnable | kVBlank | kIrq);
  c0.control(kEnable | kVBlank | kIrq | (2 << 7));
  bus.write_u16(0x02000000, 0xAAAA);
  io.run_timed_dma(1);
  EXPECT_EQ(io.if_flags(), (1u << 8) | (1u << 11));
  EXPECT_EQ(uint32_t(bus.total_writes()), 3u);  // the fill above, then channel 0, then 3
  EXPECT_EQ(io.dma_runs[0], 1u);
  EXPECT_EQ(io.dma_runs[3], 1u);
}

TEST_F(DmaTest, SpecialStartOnlyServesSoundFifosWithWordUnits) {
  struct Case {
    uint32_t channel;
    uint16_t extra;
    bool transfers;
  };
  const Case cases[] = {
      {0, kWord, false}, {3, kWord, false},  // no special start on these channels
      {1, 0, false},     {2, 0, false},      // halfword units never transfer
      {1, kWord, true},  {2, kWord, true},
  };
  for (const Case& c : cases) {
    GbaIo fresh;
    FakeBus b;
    fresh.bus = &b;
    Dma d{fresh, c.channel};
    d.setup(0x02000000, 0x040000A0, 4);
    d.control(kEnable | kSpecial | kRepeat | c.extra);
    EXPECT_EQ(uint32_t(b.total_writes()), 0u);
    fresh.run_timed_dma(1);
    fresh.run_timed_dma(2);
    fresh.run_fifo_dma(c.channel);
    EXPECT_EQ(uint32_t(b.total_writes()), c.transfers ? 4u : 0u) << c.channel << " " << c.extra;
  }
}

TEST_F(DmaTest, FifoTransferStartsFromRegistersThenContinuesFromLatch) {
  Dma d{io, 1};
  d.setup(0x02000000, 0x040000A0, 0);
  d.control(kEnable | kSpecial | kRepeat | kWord);
  io.dma_src[1] = io.dma_dst[1] = 0;  // latches empty: the registers are used
  bus.write_u32(0x0200001C, 0xCAFEF00D);
  io.run_fifo_dma(1);
  EXPECT_EQ(io.dma_src[1], 0x02000010u);
  EXPECT_EQ(io.dma_dst[1], 0x040000A0u);
  EXPECT_EQ(bus.last_write, 0x040000A0u);
  io.run_fifo_dma(1);
  EXPECT_EQ(bus.read_u32(0x040000A0), 0xCAFEF00Du);  // words 4-7: the last one is at 0x1C
  EXPECT_EQ(io.dma_src[1], 0x02000020u);
  EXPECT_EQ(io.dma_units[1], 8u);
  io.run_fifo_dma(0);
  io.run_fifo_dma(3);
  EXPECT_EQ(io.dma_runs[1], 2u);
}

TEST_F(DmaTest, CostComesFromTheBusTiming) {
  // A bus with the base timing: 2 per unit plus 2.
  FakeBus plain;
  GbaIo a;
  a.bus = &plain;
  Dma d{a, 3};
  d.setup(0x02000000, 0x03000000, 16);
  d.control(kEnable);
  EXPECT_EQ(a.dma_stall_cycles, 34u);

  // A bus with its own access timing: 3 + 3 + 2 first, 2 + 2 for each next.
  FakeBus timed({.timing = FakeBus::cartridge_access_timing()});
  GbaIo b;
  b.bus = &timed;
  EXPECT_EQ(b.dma_cost(0x08000000, 0x02000000, true, 16), 8u + 4u * 15u);
  EXPECT_EQ(b.dma_cost(0x08000000, 0x02000000, true, 0), 0u);
  GbaIo none;
  EXPECT_EQ(none.dma_cost(0, 0, false, 5), 0u);
}

// On the machine's bus at WAITCNT 0x0000 (a cartridge halfword 5 cycles
// first, 3 after; IWRAM 1): a unit that opens a 128 KiB block of the
// cartridge is non-sequential whichever way the side steps (every unit of a
// fixed side at a block's start), and a transfer with both sides in the
// cartridge takes 4 internal cycles.
TEST(DmaOnMachineBus, CostTakesCartridgeBlocksAndBothSidesInTheCartridge) {
  struct Case {
    const char* what;
    uint32_t src, dst, count;
    int src_direction, dst_direction;
    uint32_t cycles;
  };
  const Case kCases[] = {
      {"inside a block", 0x08010000, 0x03000000, 16, 1, 1, 6 + 15 * 4 + 2},
      {"up across a block's start", 0x0801FFF0, 0x03000000, 16, 1, 1, 6 + 15 * 4 + 2 + 2},
      {"down across a block's start", 0x08020010, 0x03000000, 16, -1, 1, 6 + 15 * 4 + 2 + 2},
      {"down to just above a block's start", 0x0802001E, 0x03000000, 15, -1, 1, 6 + 14 * 4 + 2},
      {"fixed at a block's start", 0x08020000, 0x03000000, 4, 0, 1, 6 + 3 * 6 + 2},
      {"fixed beside a block's start", 0x08020002, 0x03000000, 4, 0, 1, 6 + 3 * 4 + 2},
      {"written across a block's start", 0x03000000, 0x0801FFFC, 4, 1, 1, 6 + 3 * 4 + 2 + 2},
      {"cartridge to cartridge", 0x08010000, 0x08018000, 4, 1, 1, 10 + 3 * 6 + 4},
      {"IWRAM over a 128 KiB multiple", 0x0301FFF0, 0x03000000, 16, 1, 1, 2 + 15 * 2 + 2},
  };
  auto bus = std::make_unique<gba::GbaBus>();
  bus->io.bus = bus.get();
  for (const Case& c : kCases)
    EXPECT_EQ(bus->io.dma_cost(c.src, c.dst, false, c.count, c.src_direction, c.dst_direction), c.cycles) << c.what;
}

TEST(DmaWithoutBus, NothingMoves) {
  GbaIo io;
  Dma d{io, 3};
  d.setup(0x02000000, 0x03000000, 4);
  d.control(kEnable | kIrq);
  EXPECT_EQ(io.dma_runs[3], 0u);
  EXPECT_EQ(io.dma_stall_cycles, 0u);
}

TEST(DmaOnMachineBus, ChannelThreeSizesTheEepromFromRequestLength) {
  struct Case {
    uint16_t count;
    uint64_t size;
    const char* part;
  };
  for (Case c :
       {Case{9, 512, "4 Kbit"}, Case{73, 512, "4 Kbit"}, Case{17, 8192, "64 Kbit"}, Case{81, 8192, "64 Kbit"}}) {
    auto bus = std::make_unique<gba::GbaBus>();
    bus->save.configure_eeprom(c.size == 512 ? 8192 : 512);  // so that the request changes it
    bus->io.bus = bus.get();
    Dma d{bus->io, 3};
    d.setup(0x02000000, 0x0D000000, c.count);
    testing::internal::CaptureStderr();
    d.control(kEnable);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bus->save.eeprom_size, c.size) << c.count;
    EXPECT_NE(err.find(c.part), std::string::npos) << err;
  }
}

}  // namespace
