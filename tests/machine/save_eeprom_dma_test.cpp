// The EEPROM as games reach it: request bits laid out as halfwords in work
// RAM and sent by DMA channel 3 to the 0x0D area, the answer read back the
// same way. The first request also tells the chip which part it is.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/bus.h"

namespace {

constexpr uint32_t kRequestBuffer = 0x02000000;
constexpr uint32_t kAnswerBuffer = 0x02001000;
constexpr uint32_t kEepromPort = 0x0D000000;

struct EepromOverDma {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  uint32_t address_bits;

  explicit EepromOverDma(uint32_t bits) : address_bits(bits) {
    bus->io.bus = bus.get();
    bus->save.configure_eeprom(8192);  // the part the game has is found from its requests
  }

  void dma3(uint32_t source, uint32_t destination, uint16_t count) {
    bus->write_u32(0x040000D4, source);
    bus->write_u32(0x040000D8, destination);
    bus->write_u16(0x040000DC, count);
    bus->write_u16(0x040000DE, 0x8000);  // enable, halfwords, immediate
    bus->write_u16(0x040000DE, 0x0000);
  }
  void send(const std::vector<uint8_t>& bits) {
    for (size_t i = 0; i < bits.size(); ++i) bus->write_u16(kRequestBuffer + 2 * i, bits[i]);
    dma3(kRequestBuffer, kEepromPort, static_cast<uint16_t>(bits.size()));
  }
  void push_block(std::vector<uint8_t>& bits, uint32_t block) const {
    for (int i = static_cast<int>(address_bits) - 1; i >= 0; --i) bits.push_back((block >> i) & 1);
  }
  void write_block(uint32_t block, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bits = {1, 0};
    push_block(bits, block);
    for (uint8_t byte : data)
      for (int b = 7; b >= 0; --b) bits.push_back((byte >> b) & 1);
    bits.push_back(0);
    send(bits);
  }
  std::vector<uint8_t> read_block(uint32_t block) {
    std::vector<uint8_t> bits = {1, 1};
    push_block(bits, block);
    bits.push_back(0);
    send(bits);
    dma3(kEepromPort, kAnswerBuffer, 68);
    std::vector<uint8_t> bytes(8, 0);
    for (int i = 0; i < 64; ++i) {
      const uint16_t half = bus->read_u16(kAnswerBuffer + 2 * (4 + i));
      bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] << 1 | (half & 1));
    }
    return bytes;
  }
};

TEST(SaveEepromOverDma, BothPartSizesAreFoundAndRoundTrip) {
  struct Case {
    uint32_t address_bits;
    uint64_t size;
    uint32_t block;
  };
  const std::vector<uint8_t> data = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67};
  for (const Case c : {Case{6, 512, 63}, Case{14, 8192, 1000}}) {
    EepromOverDma game(c.address_bits);
    testing::internal::CaptureStderr();
    game.write_block(c.block, data);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(game.bus->save.eeprom_size, c.size);
    if (c.size == 512) {
      EXPECT_EQ(log,
                "[velmorant:save] EEPROM part taken from the game's requests: 4 Kbit "
                "(73-bit request, 512 bytes)\n");
    }
    EXPECT_EQ(game.bus->save.change_count, 8u);
    EXPECT_TRUE(game.bus->save.dirty);
    EXPECT_EQ(game.read_block(c.block), data) << c.size;
    // The game polls the port for the end of a write: an idle part answers 1.
    EXPECT_EQ(game.bus->read_u16(kEepromPort) & 1, 1);
    const std::vector<uint8_t> saved = game.bus->save.eeprom_bytes();
    ASSERT_EQ(saved.size(), c.size);
    EXPECT_EQ(saved[c.block * 8], 0xDE);
  }
}

}  // namespace
