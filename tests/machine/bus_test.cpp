#include "machine/bus.h"
#include "tests/support/scoped_switch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/bios_image.h"

namespace {

class BusTest : public testing::Test {
 protected:
  void SetUp() override { bus = std::make_unique<gba::GbaBus>(); }

  // A small image whose halfword at offset 2k is k + 0x100.
  void load_rom(uint32_t halfwords) {
    image.resize(halfwords * 2);
    for (uint32_t k = 0; k < halfwords; ++k) {
      image[2 * k] = static_cast<uint8_t>(k);
      image[2 * k + 1] = static_cast<uint8_t>((k >> 8) + 1);
    }
    bus->rom = image.data();
    bus->rom_size = image.size();
    bus->page_mapper.configure(image.data(), image.size());
  }

  void set_display_mode(int mode) { bus->io.regs[0] = static_cast<uint8_t>(mode); }

  std::unique_ptr<gba::GbaBus> bus;
  std::vector<uint8_t> image;
};

TEST(BusRegions, ClassifyAndOffset) {
  struct Case {
    uint32_t address;
    gba::GbaRegion region;
    const char* name;
    uint32_t offset;
  };
  const Case cases[] = {
      {0x00003FFF, gba::kRegionBios, "BIOS", 0x3FFF},    {0x00004000, gba::kRegionOpenBus, "OPENBUS", 0},
      {0x01000000, gba::kRegionOpenBus, "OPENBUS", 0},   {0x02FC0004, gba::kRegionEwram, "EWRAM", 4},
      {0x03FF8010, gba::kRegionIwram, "IWRAM", 0x10},    {0x04010800, gba::kRegionIo, "IO", 0x10800},
      {0x05000401, gba::kRegionPalette, "PAL", 1},       {0x0603FFFF, gba::kRegionVram, "VRAM", 0x1FFFF},
      {0x07000400, gba::kRegionOam, "OAM", 0},           {0x0DFFFFFF, gba::kRegionRom, "ROM", 0x1FFFFFF},
      {0x0FFFFFFF, gba::kRegionSave, "SAVE", 0x1FFFFFF}, {0x10000000, gba::kRegionOpenBus, "OPENBUS", 0},
      {0xFFFFFFFF, gba::kRegionOpenBus, "OPENBUS", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    const gba::GbaRegion r = gba_region_of(c.address);
    EXPECT_EQ(r, c.region);
    EXPECT_STREQ(gba_region_name(r), c.name);
    EXPECT_EQ(gba_region_offset(c.address, r), c.offset);
  }
  EXPECT_STREQ(gba_region_name(gba::kRegionUnknown), "UNKNOWN");
  EXPECT_STREQ(gba_region_name(11), "??");
  EXPECT_STREQ(gba_region_name(-1), "??");
}

TEST_F(BusTest, ConstructedState) {
  EXPECT_TRUE(bus->bios_readable);
  EXPECT_EQ(bus->memory_control, 0x0D000020u);
  EXPECT_EQ(bus->live_waits, &bus->waits);
  EXPECT_EQ(bus->waits.n16[8], 4);
  EXPECT_FALSE(bus->page_mapper.enabled);
  EXPECT_EQ(bus->page_mapper.size, 0u);
  EXPECT_EQ(bus->io.apu, &bus->apu);
  // The five arrays are one block, in order.
  EXPECT_EQ(bus->iwram, bus->ewram + gba::GbaBus::kEwramSize);
  EXPECT_EQ(bus->palette, bus->iwram + gba::GbaBus::kIwramSize);
  EXPECT_EQ(bus->vram, bus->palette + gba::GbaBus::kPaletteSize);
  EXPECT_EQ(bus->oam, bus->vram + gba::GbaBus::kVramSize);
  const int flags = bus->timing_overrides();
  EXPECT_EQ(flags, 7);
}

TEST_F(BusTest, WorkRamMirrorsAndRunsOnAcrossArrays) {
  bus->write_u32(0x02000000, 0x11223344);
  EXPECT_EQ(bus->read_u32(0x02040000), 0x11223344u);
  EXPECT_EQ(bus->read_u16(0x02FC0002), 0x1122u);
  bus->write_u8(0x0300FFFF, 0xAB);
  EXPECT_EQ(bus->iwram[0x7FFF], 0xAB);
  // Unaligned accesses take the address as given and run into the next array.
  bus->ewram[0x3FFFF] = 0x5A;
  bus->iwram[0] = 0xC3;
  EXPECT_EQ(bus->read_u16(0x0203FFFF), 0xC35Au);
  EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST_F(BusTest, VramMirrorsUpperBlock) {
  bus->write_u16(0x06010000, 0xBEEF);
  EXPECT_EQ(bus->read_u16(0x06018000), 0xBEEF);
  EXPECT_EQ(bus->read_u16(0x06030000), 0xBEEF);  // 128 KiB mirror of the mirror
  bus->write_u32(0x0601FFFC, 0xCAFEF00D);
  EXPECT_EQ(bus->read_u32(0x06017FFC), 0xCAFEF00Du);
  EXPECT_EQ(bus->read_u8(0x06000000), 0);
  EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST_F(BusTest, ByteStoresToVideoMemory) {
  struct Case {
    int mode;
    uint32_t address;
    uint16_t halfword;  // at address & ~1 after writing 0x7C there
  };
  const Case cases[] = {
      {0, 0x05000011, 0x7C7C},                           // palette: both halves
      {0, 0x06000001, 0x7C7C},                           // tiled BG VRAM
      {0, 0x0600FFFF, 0x7C7C}, {0, 0x06010000, 0x1111},  // OBJ VRAM in tiled modes: ignored
      {3, 0x06013FFE, 0x7C7C},                           // bitmap BG VRAM reaches 0x13FFF
      {4, 0x06014000, 0x1111}, {5, 0x0601C001, 0x1111},  // mirror of 0x14001: OBJ
      {0, 0x07000004, 0x1111},                           // OAM: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " @" << std::hex << c.address);
    bus = std::make_unique<gba::GbaBus>();
    set_display_mode(c.mode);
    bus->write_u16(c.address & ~1u, 0x1111);
    bus->write_u8(c.address, 0x7C);
    EXPECT_EQ(bus->read_u16(c.address & ~1u), c.halfword);
  }
}

TEST_F(BusTest, MemoryControlRegister) {
  for (uint32_t mirror : {0x04000800u, 0x04010800u, 0x04FF0800u}) {
    EXPECT_EQ(bus->read_u32(mirror), 0x0D000020u) << std::hex << mirror;
  }
  EXPECT_EQ(bus->read_u8(0x04000803), 0x0D);
  EXPECT_EQ(bus->read_u16(0x04000802), 0x0D00);
  bus->write_u8(0x04000803, 0x0F);
  EXPECT_EQ(bus->memory_control, 0x0F000020u);
  EXPECT_EQ(bus->waits.n16[2], 2);
  bus->write_u8(0x04000803, 0x0E);
  EXPECT_EQ(bus->waits.n16[2], 1);
  EXPECT_EQ(bus->waits.s16[2], 1);
  EXPECT_EQ(bus->waits.n32[2], 3);
  EXPECT_EQ(bus->waits.s32[2], 3);
  // A write below bit 24 does not touch the waits.
  bus->memory_control = 0x0D000020;
  bus->write_u16(0x04000800, 0x0021);
  EXPECT_EQ(bus->memory_control, 0x0D000021u);
  EXPECT_EQ(bus->waits.n16[2], 1);
  EXPECT_EQ(bus->access_cycles(0x02000000, 2, false), 2);
}

TEST_F(BusTest, WaitcntWriteClearsUnusedBits) {
  bus->write_u8(0x04000205, 0xC0);
  EXPECT_EQ(bus->io.reg16(0x204), 0x4000);
  EXPECT_EQ(bus->read_u16(0x04000204), 0x4000);
  EXPECT_EQ(bus->waits.prefetch_enabled, 1u);
  bus->write_u16(0x04000204, 0x2017);
  EXPECT_EQ(bus->read_u16(0x04000204), 0x0017);
  EXPECT_EQ(bus->waits.n16[8], 3);
  EXPECT_EQ(bus->waits.s16[8], 1);
  EXPECT_EQ(bus->waits.n16[14], 8);
  EXPECT_EQ(bus->waits.prefetch_enabled, 0u);
  // A word write at 0x204 also reaches it.
  bus->write_u32(0x04000204, 0x4000);
  EXPECT_EQ(bus->waits.prefetch_enabled, 1u);
  EXPECT_EQ(bus->wait_cycles(0x08000000, true, false), 4);
}

TEST_F(BusTest, OpenBusValues) {
  load_rom(0x200);
  bus->cpu_pc = 0x08000100;
  bus->cpu_thumb = false;
  const uint32_t word_at_108 = 0x01850184;
  EXPECT_EQ(bus->read_u32(0x01000000), word_at_108);
  EXPECT_EQ(bus->unmapped_count, 1u);
  EXPECT_EQ(bus->read_u8(0x10000003), 0x01);  // lane shift
  EXPECT_EQ(bus->read_u16(0x00004002), 0x0185);
  EXPECT_EQ(bus->unmapped_count, 3u);
  bus->cpu_thumb = true;  // pc + 4, halfword repeated
  EXPECT_EQ(bus->read_u32(0x01000000), 0x01820182u);
  bus->cpu_pc = 0x03000100;
  EXPECT_EQ(bus->read_u32(0x01000000), 0u);
  bus->cpu_pc = 0x080003FC;  // prefetch past the image
  bus->cpu_thumb = false;
  EXPECT_EQ(bus->open_bus_value(bus->cpu_pc, false), 0u);
}

TEST_F(BusTest, UnmappedAccessLogLine) {
  platform::set_switch("VELMORANT_LOG_UNMAPPED", "");  // present, even empty, turns it on
  testing::internal::CaptureStderr();
  bus->write_u16(0x10000002, 0xBEEF);
  bus->read_u8(0x01000000);
  const std::string log = testing::internal::GetCapturedStderr();
  platform::set_switch("VELMORANT_LOG_UNMAPPED", std::nullopt);
  EXPECT_EQ(log,
            "[gba:bus] UNMAPPED W2 @ 0x10000002 = 0xbeef\n"
            "[gba:bus] UNMAPPED R1 @ 0x01000000 = 0x0\n");
  testing::internal::CaptureStderr();
  bus->read_u8(0x01000000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(bus->unmapped_count, 3u);
}

TEST_F(BusTest, BiosReadsAndLatch) {
  gba::GbaBiosImage image_bios;
  image_bios.loaded = true;
  for (uint32_t i = 0; i < gba::GbaBiosImage::kSize; ++i) image_bios.data[i] = static_cast<uint8_t>(i * 7);
  bus->bios = &image_bios;
  bus->bios_readable = true;
  EXPECT_EQ(bus->read_u32(0x10), image_bios.read_u32(0x10));
  EXPECT_EQ(bus->last_bios_word, image_bios.read_u32(0x10));
  EXPECT_EQ(bus->read_u8(0x3FFF), image_bios.data[0x3FFF]);

  bus->bios_readable = false;
  bus->bios_latch = 0xE3A02004;
  EXPECT_EQ(bus->read_u32(0x10), 0xE3A02004u);
  EXPECT_EQ(bus->read_u8(0x13), 0xE3);
  EXPECT_EQ(bus->read_u16(0x12), 0xE3A0);
  bus->write_u32(0x10, 0);  // dropped silently
  EXPECT_EQ(image_bios.read_u32(0x10), bus->last_bios_word);
  EXPECT_EQ(bus->unmapped_count, 0u);
  // Open-bus prefetch inside the BIOS reads the image regardless.
  EXPECT_EQ(bus->open_bus_value(0x100, false), image_bios.read_u32(0x108));
  EXPECT_EQ(bus->open_bus_value(0x100, true), image_bios.read_u16(0x104) * 0x10001u);
}

TEST_F(BusTest, ReadsPastTheImage) {
  load_rom(3);  // 6 bytes
  EXPECT_EQ(bus->read_u16(0x08000004), 0x0102);
  EXPECT_EQ(bus->read_u16(0x08000006), 3);
  EXPECT_EQ(bus->read_u8(0x08000006), 3);
  EXPECT_EQ(bus->read_u8(0x08000007), 0);
  EXPECT_EQ(bus->read_u32(0x08000006), 0x00040003u);
  EXPECT_EQ(bus->read_u32(0x09FFFFFE), 0x0000FFFFu);
  EXPECT_EQ(bus->unmapped_count, 0u);
  // Without any image the same address pattern.
  bus->rom = nullptr;
  EXPECT_EQ(bus->read_u16(0x08000000), 0);
  EXPECT_EQ(bus->read_u16(0x0A000010), 8);
}

TEST_F(BusTest, RomWritesAndThePageMapper) {
  image.assign(0x2000000 + 0x1000, 0);
  image[0xAC] = 'M';
  image[0x200] = 0x77;
  bus->rom = image.data();
  bus->rom_size = image.size();
  bus->page_mapper.configure(image.data(), image.size());
  ASSERT_TRUE(bus->page_mapper.enabled);
  EXPECT_EQ(bus->read_u8(0x08001000), 0x77);

  bus->write_u8(0x08800100, 1);
  EXPECT_EQ(bus->unmapped_count, 1u);
  EXPECT_EQ(bus->page_mapper.command, 0u);
  bus->write_u16(0x08800100, 2);
  EXPECT_EQ(bus->page_mapper.command, 2u);
  bus->write_u32(0x0A800104, 0x1234);  // mirrors reach it too
  EXPECT_EQ(bus->page_mapper.source, 0x1234u);
  EXPECT_EQ(bus->unmapped_count, 1u);
  bus->write_u16(0x08000000, 1);
  EXPECT_EQ(bus->unmapped_count, 2u);
}

class RecordingDevice : public gba::GpioDevice {
 public:
  RecordingDevice() { enabled = true; }
  void write_pins(uint8_t latch) override { writes.push_back(latch); }
  int32_t read_pin(int pin) const override { return pin == 1 ? 1 : -1; }
  std::vector<uint8_t> writes;
};

TEST_F(BusTest, GpioPortRouting) {
  load_rom(0x100);
  RecordingDevice device;
  // Without an enabled device the image answers and writes are unmapped.
  EXPECT_EQ(bus->read_u16(0x080000C4), 0x0162);
  bus->write_u16(0x080000C4, 0x1234);
  EXPECT_EQ(bus->unmapped_count, 1u);

  bus->gpio.attach(&device);
  bus->write_u16(0x080000C4, 0x1234);  // the port gets the low byte only
  ASSERT_EQ(device.writes.size(), 1u);
  EXPECT_EQ(device.writes[0], 0x04);
  EXPECT_EQ(bus->gpio.data_latch, 0x04);
  EXPECT_EQ(bus->read_u16(0x080000C4), 0x0162);  // not readable yet
  bus->write_u16(0x080000C8, 1);
  EXPECT_EQ(bus->read_u16(0x080000C8), 1);
  EXPECT_EQ(bus->read_u32(0x080000C4), 0u | (bus->gpio.pin_value()));
  EXPECT_EQ(bus->read_u8(0x080000C4), bus->gpio.pin_value());
  EXPECT_EQ(bus->read_u8(0x080000C4) & 2, 2);  // pin 1 driven high by the device
  // A word starting at 0xC8 would pass 0xC9: the image answers.
  EXPECT_EQ(bus->read_u32(0x080000C8), 0x01650164u);
  EXPECT_EQ(bus->unmapped_count, 1u);
}

TEST_F(BusTest, SaveRegionRouting) {
  // Nothing active: unmapped, and the open data lines read all ones.
  EXPECT_EQ(bus->read_u8(0x0E000000), 0xFF);
  EXPECT_EQ(bus->read_u32(0x0F000000), 0xFFFFFFFFu);
  bus->write_u8(0x0E000000, 1);
  EXPECT_EQ(bus->unmapped_count, 3u);

  bus->save.configure_sram(32768);
  bus->write_u8(0x0E000010, 0xA5);
  EXPECT_EQ(bus->read_u8(0x0E000010), 0xA5);
  EXPECT_EQ(bus->read_u16(0x0E000010), 0xA5A5);
  // Wider writes store the byte lane of the address.
  struct Case {
    uint32_t address;
    int width;
    uint8_t stored;
  };
  const Case cases[] = {{0x0E000020, 2, 0xBB}, {0x0E000021, 2, 0xAA}, {0x0E000030, 4, 0xDD},
                        {0x0E000031, 4, 0xCC}, {0x0E000032, 4, 0xBB}, {0x0E000033, 4, 0xAA}};
  for (const Case& c : cases) {
    if (c.width == 2)
      bus->write_u16(c.address, 0xAABB);
    else
      bus->write_u32(c.address, 0xAABBCCDD);
    EXPECT_EQ(bus->read_u8(c.address), c.stored) << std::hex << c.address;
  }
  EXPECT_EQ(bus->read_u32(0x0E000031), 0xCCCCCCCCu);
  EXPECT_EQ(bus->unmapped_count, 3u);
}

TEST_F(BusTest, EepromOnlyOnTheTopCartridgeArea) {
  load_rom(0x100);
  bus->save.configure_eeprom(512);
  ASSERT_TRUE(bus->save.eeprom_active);
  EXPECT_EQ(bus->read_u16(0x0E000000), 0xFFFF);
  EXPECT_EQ(bus->unmapped_count, 1u);
  EXPECT_EQ(bus->read_u16(0x0D000000), 1);  // idle EEPROM answers ready
  EXPECT_EQ(bus->read_u32(0x0DFFFF00), 1u);
  EXPECT_EQ(bus->read_u16(0x0C000002), 0x0101);  // image below 0x0D
  EXPECT_EQ(bus->unmapped_count, 1u);
}

class RecordingObserver : public gba::BusAccessObserver {
 public:
  bool on_write(uint8_t region, uint64_t offset, uint32_t address, int width, uint32_t old_value,
                uint32_t new_value) override {
    last = {region, offset, address, width, old_value, new_value};
    ++writes;
    return swallow;
  }
  void on_io_read(uint32_t address) override { io_reads.push_back(address); }
  struct Write {
    uint8_t region;
    uint64_t offset;
    uint32_t address;
    int width;
    uint32_t old_value, new_value;
  } last{};
  int writes = 0;
  bool swallow = false;
  std::vector<uint32_t> io_reads;
};

TEST_F(BusTest, ObserverSeesAndMaySwallowWrites) {
  RecordingObserver obs;
  bus->observer = &obs;
  bus->write_u16(0x03000010, 0x1234);
  bus->write_u16(0x03000010, 0x5678);
  EXPECT_EQ(obs.last.region, gba::kObserveIwram);
  EXPECT_EQ(obs.last.offset, 0x10u);
  EXPECT_EQ(obs.last.old_value, 0x1234u);
  EXPECT_EQ(obs.last.new_value, 0x5678u);
  obs.swallow = true;
  bus->write_u32(0x07000000, 0xFFFFFFFF);
  EXPECT_EQ(obs.last.region, gba::kObserveOam);
  EXPECT_EQ(bus->read_u32(0x07000000), 0u);
  bus->write_u32(0x070003FE, 1);  // would pass the end of OAM: old value 0
  EXPECT_EQ(obs.last.old_value, 0u);
  bus->write_u8(0x04000000, 1);
  EXPECT_EQ(obs.last.region, gba::kObserveOther);
  EXPECT_EQ(bus->io.regs[0], 0);
  bus->read_u16(0x04000130);
  ASSERT_EQ(obs.io_reads.size(), 1u);
  EXPECT_EQ(obs.io_reads[0], 0x04000130u);
  EXPECT_FALSE(bus->copy_ram(0x02000000, 0x03000000, 4));  // no direct copies while observed
}

TEST_F(BusTest, HostPointer) {
  for (uint32_t i = 0; i < 16; ++i) {
    bus->ewram[0x3FFF0 + i] = static_cast<uint8_t>(0xF0 + i);
    bus->ewram[i] = static_cast<uint8_t>(i);
  }
  EXPECT_EQ(bus->host_pointer(0x02000100, 16), bus->ewram + 0x100);
  EXPECT_EQ(bus->host_pointer(0x0307FFF0, 16), bus->iwram + 0x7FF0);
  const uint8_t* wrapped = bus->host_pointer(0x0203FFF0, 32);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_NE(wrapped, bus->ewram + 0x3FFF0);
  EXPECT_EQ(wrapped[0], 0xF0);
  EXPECT_EQ(wrapped[15], 0xFF);
  EXPECT_EQ(wrapped[16], 0x00);
  EXPECT_EQ(wrapped[31], 0x0F);
  EXPECT_EQ(bus->host_pointer(0x0203FFF0, 65), nullptr);
  EXPECT_EQ(bus->host_pointer(0x02FFFFF0, 32), nullptr);  // leaves the 16 MiB area
  EXPECT_EQ(bus->host_pointer(0x02000000, 0), nullptr);
  EXPECT_EQ(bus->host_pointer(0x06000000, 4), nullptr);
  load_rom(0x100);
  EXPECT_EQ(bus->host_pointer(0x08000000, 4), nullptr);  // only a paged image
}

TEST_F(BusTest, HostPointerIntoPagedRom) {
  image.assign(0x2000000 + 0x1000, 0);
  for (uint32_t i = 0; i < 0x2000; ++i) image[i] = static_cast<uint8_t>(i >> 4);
  image[0xAC] = 'M';
  bus->rom = image.data();
  bus->page_mapper.configure(image.data(), image.size());
  // ROM 0x1000 shows image 0x200 onward; pages adjacent in the image join.
  EXPECT_EQ(bus->host_pointer(0x08001010, 16), image.data() + 0x210);
  EXPECT_EQ(bus->host_pointer(0x080011F0, 32), image.data() + 0x3F0);
  // Page 7 (image 0xE00) is followed by page 8 (image 0x200): gathered.
  const uint8_t* gathered = bus->host_pointer(0x08000FF0, 32);
  ASSERT_NE(gathered, nullptr);
  EXPECT_EQ(gathered[0], image[0xFF0]);
  EXPECT_EQ(gathered[16], image[0x200]);
  EXPECT_EQ(bus->host_pointer(0x08000FF0, 80), nullptr);
  EXPECT_EQ(bus->host_pointer(0x08002000, 4), nullptr);
}

TEST_F(BusTest, CopyRam) {
  for (uint32_t i = 0; i < 8; ++i) bus->ewram[i] = static_cast<uint8_t>(i + 1);
  EXPECT_TRUE(bus->copy_ram(0x02000000, 0x03007FF8, 8));
  EXPECT_EQ(bus->iwram[0x7FFF], 8);
  EXPECT_FALSE(bus->copy_ram(0x02000000, 0x03007FF9, 8));  // would wrap
  EXPECT_FALSE(bus->copy_ram(0x02000000, 0x02000004, 8));  // overlap
  EXPECT_FALSE(bus->copy_ram(0x06000000, 0x02000000, 8));
  EXPECT_FALSE(bus->copy_ram(0x02000000, 0x03000000, 0));
}

}  // namespace
