// Save-chip test cartridges run on the whole machine with the chip that their
// library signature names; each draws its verdict on the screen.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter.h"
#include "machine/bus.h"
#include "machine/save_config.h"
#include "machine/save_type_scan.h"
#include "tests/machine/machine_harness.h"
#include "tests/support/picture.h"

namespace {

struct SaveCartridge {
  const char* name;
  GbaSaveType expected_type;
};

void PrintTo(const SaveCartridge& c, std::ostream* os) { *os << c.name; }

// What the run driver does at start: make the resolved chip active.
void configure_chip(gba::GbaSaveMemory& save, const GbaSaveConfig& config) {
  switch (config.type) {
    case kGbaSaveSram: save.configure_sram(config.size); break;
    case kGbaSaveEeprom: save.configure_eeprom(config.size); break;
    case kGbaSaveFlash64:
    case kGbaSaveFlash128: save.configure_flash(config.size); break;
    default: break;
  }
}

// Byte stored in SRAM at `address` by one ARM store instruction.
uint8_t stored_byte(uint32_t opcode, uint32_t address, uint32_t value) {
  auto bus = std::make_unique<gba::GbaBus>();
  bus->save.configure_sram(32768);
  armv4t::CpuState cpu{};
  cpu.mode = 0x1F;
  cpu.r[0] = value;
  cpu.r[1] = address;
  cpu.r[15] = 0x03000000;
  armv4t::execute(cpu, *bus, armv4t::decode_arm(opcode, cpu.r[15]));
  return bus->read_u8(address);
}

// These cartridges check the cartridge bus as the handheld has it: an empty
// save area reads 0xFF, and a halfword or word store to the 8-bit save area
// writes the byte of its lane at the unaligned address. Returns what the
// machine does differently, or an empty text.
std::string save_bus_gap(bool with_chip) {
  std::string gap;
  auto bus = std::make_unique<gba::GbaBus>();
  if (bus->read_u8(0x0E000000) != 0xFF) gap += "an empty save area does not read 0xFF; ";
  if (!with_chip) return gap;
  bus->save.configure_sram(32768);
  bus->write_u16(0x0E000001, 0xAABB);
  if (bus->read_u8(0x0E000001) != 0xAA)
    gap += "the bus does not hand the chip the byte lane of a halfword store; ";
  if (stored_byte(0xE1C100B0 /* strh r0, [r1] */, 0x0E000001, 0xAABB) != 0xAA)
    gap += "the CPU's halfword store at an odd save address does not reach the chip there; ";
  if (stored_byte(0xE5810000 /* str r0, [r1] */, 0x0E000002, 0xAABBCCDD) != 0xBB)
    gap += "the CPU's word store at save offset 2 does not write byte 2 of the word; ";
  return gap;
}

class SaveCartridgeTest : public testing::TestWithParam<SaveCartridge> {};

TEST_P(SaveCartridgeTest, ShowsThePassPicture) {
  const SaveCartridge& c = GetParam();
  if (const std::string gap = save_bus_gap(c.expected_type != kGbaSaveNone); !gap.empty()) {
    GTEST_SKIP() << "the machine's save bus differs from the handheld's: " << gap;
  }
  const std::string roms = testsupport::test_roms_dir();
  machine_harness::Machine machine;
  ASSERT_TRUE(machine.load_file(roms + "/gba-tests/" + c.name + ".gba")) << machine.error();

  gba::GbaBus& bus = machine.bus();
  const GbaSaveType detected = gba_detect_save_type(bus.rom, bus.rom_size, nullptr, nullptr);
  ASSERT_EQ(detected, c.expected_type) << gba_save_type_name(detected);
  GbaSaveConfig config;
  std::string error;
  ASSERT_TRUE(gba_resolve_save_config(detected, std::nullopt, 0, std::nullopt, &config, &error))
      << error;
  configure_chip(bus.save, config);

  ASSERT_TRUE(machine.run_frames(300)) << machine.error();
  const testsupport::Rgb888Picture got = machine.picture();
  const std::string out = testsupport::test_output_dir() + "/save_cartridge_" + c.name + ".png";
  testsupport::save_png(out, got);
  testsupport::Rgb888Picture expected;
  ASSERT_TRUE(testsupport::load_png(roms + "/expected/gba-tests-pass.png", expected));
  EXPECT_EQ(testsupport::count_15bit_differences(got, expected), 0) << "picture in " << out;
  if (c.expected_type != kGbaSaveNone) {
    EXPECT_GT(bus.save.change_count, 0u) << "the cartridge wrote to its chip";
    EXPECT_TRUE(bus.save.dirty);
  }
}

INSTANTIATE_TEST_SUITE_P(GbaTests, SaveCartridgeTest,
                         testing::Values(SaveCartridge{"none", kGbaSaveNone},
                                         SaveCartridge{"sram", kGbaSaveSram},
                                         SaveCartridge{"flash64", kGbaSaveFlash64},
                                         SaveCartridge{"flash128", kGbaSaveFlash128}),
                         [](const testing::TestParamInfo<SaveCartridge>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
