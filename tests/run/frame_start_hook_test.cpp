// Environment cheats: which entries are kept, and the bytes a kept entry
// writes at every frame start.
#include <gtest/gtest.h>

#include <memory>

#include "machine/bus.h"
#include "run/frame_start_hook.h"

namespace {

using velmorant::RamPoke;

TEST(EnvironmentCheats, KeepsOnlyWellFormedEntriesInsideRam) {
  auto bus = std::make_unique<gba::GbaBus>();
  testing::internal::CaptureStderr();
  const std::vector<RamPoke> pokes = velmorant::parse_environment_cheats(
      "3007FF0:16:BEEF;2000000:12:1;;1000:8:5;203FFFD:32:1;203FFFC:32:12345678;junk", *bus);
  const std::string err = testing::internal::GetCapturedStderr();

  ASSERT_EQ(pokes.size(), 2u);
  EXPECT_EQ(pokes[0].target, bus->iwram + 0x7FF0);
  EXPECT_EQ(pokes[0].bytes, 2u);
  EXPECT_EQ(pokes[1].target, bus->ewram + 0x3FFFC);
  EXPECT_EQ(err,
            "[velmorant:runtime] invalid cheat ignored: 2000000:12:1\n"
            "[velmorant:runtime] cheat outside RAM ignored: 1000:8:5\n"
            "[velmorant:runtime] cheat outside RAM ignored: 203FFFD:32:1\n"
            "[velmorant:runtime] invalid cheat ignored: junk\n"
            "[velmorant:runtime] cheats=ENABLED count=2 (validation only)\n");

  velmorant::apply_ram_pokes(pokes);
  EXPECT_EQ(bus->iwram[0x7FF0], 0xEF);
  EXPECT_EQ(bus->iwram[0x7FF1], 0xBE);
  EXPECT_EQ(bus->iwram[0x7FF2], 0x00);  // 16 bits write two bytes only
  EXPECT_EQ(bus->ewram[0x3FFFC], 0x78);
  EXPECT_EQ(bus->ewram[0x3FFFF], 0x12);
}

TEST(EnvironmentCheats, ZeroByteEntryWritesNothing) {
  uint8_t byte = 0xAA;
  velmorant::apply_ram_pokes({RamPoke{&byte, 0, 0x55}});
  EXPECT_EQ(byte, 0xAA);
}

}  // namespace
