#include "machine/cartridge_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A header that passes every rule: entry branch, logo bytes, fixed byte 0x96,
// unit code 0 and a matching complement.
std::vector<uint8_t> good_header(size_t size = 0x200) {
  std::vector<uint8_t> image(size, 0);
  const uint32_t branch = 0xEA00002E;  // B to image offset 0xC0
  std::memcpy(image.data(), &branch, 4);
  for (size_t i = 0x04; i <= 0x9F; ++i) image[i] = uint8_t(i * 13);
  std::memcpy(image.data() + 0xA0, "TESTCART", 8);
  std::memcpy(image.data() + 0xAC, "ATCE", 4);
  std::memcpy(image.data() + 0xB0, "01", 2);
  image[0xB2] = 0x96;
  image[0xBC] = 1;
  uint32_t sum = 0x19;
  for (size_t i = 0xA0; i <= 0xBC; ++i) sum += image[i];
  image[0xBD] = uint8_t(-sum);
  return image;
}

void set_entry(std::vector<uint8_t>& image, uint32_t word) { std::memcpy(image.data(), &word, 4); }

TEST(CartridgeHeader, GoodHeaderFields) {
  auto image = good_header();
  std::memcpy(image.data() + 0x100, "FLASH1M_V103", 12);
  const GbaCartridgeHeader h = gba_validate_cartridge_header(image.data(), image.size());
  EXPECT_TRUE(h.valid);
  EXPECT_EQ(h.error, "");
  EXPECT_EQ(h.entry_word, 0xEA00002Eu);
  EXPECT_TRUE(h.entry_is_branch);
  EXPECT_EQ(h.entry_target, 0x080000C0u);
  EXPECT_EQ(h.title, "TESTCART");
  EXPECT_EQ(h.game_code, "ATCE");
  EXPECT_EQ(h.maker_code, "01");
  EXPECT_EQ(h.fixed_byte, 0x96);
  EXPECT_EQ(h.version, 1);
  EXPECT_TRUE(h.complement_ok);
  EXPECT_EQ(h.complement, h.computed_complement);
  EXPECT_TRUE(h.logo_present);
  EXPECT_EQ(h.save_type, 3u);
  EXPECT_EQ(h.save_signature_offset, 0x100u);
  EXPECT_EQ(h.save_signature, "FLASH1M_V");
}

TEST(CartridgeHeader, TooSmall) {
  const auto image = good_header();
  const GbaCartridgeHeader h = gba_validate_cartridge_header(image.data(), 0xBF);
  EXPECT_FALSE(h.valid);
  EXPECT_EQ(h.error, "rom smaller than header (need at least 0xC0 bytes)");
  EXPECT_EQ(h.entry_word, 0u);
  EXPECT_TRUE(h.title.empty());
  EXPECT_TRUE(h.game_code.empty());
  EXPECT_EQ(h.save_type, 0u);
  EXPECT_EQ(gba_validate_cartridge_header(nullptr, 0x200).error, h.error);
  EXPECT_TRUE(gba_validate_cartridge_header(image.data(), 0xC0).valid);
}

TEST(CartridgeHeader, EntryBranch) {
  struct Case {
    uint32_t word;
    bool branch;
    uint32_t target;
  };
  const Case cases[] = {
      {0xEA00002E, true, 0x080000C0},  // B just past the header
      {0xEAFFFFFE, true, 0x08000000},  // B to itself
      {0xEB000010, true, 0x08000048},  // BL
      {0x0A00002E, false, 0},          // condition EQ
      {0xE3A00000, false, 0},          // MOV
      {0xEF000000, false, 0},          // SWI
  };
  for (const Case& c : cases) {
    auto image = good_header();
    set_entry(image, c.word);
    const GbaCartridgeHeader h = gba_validate_cartridge_header(image.data(), image.size());
    EXPECT_EQ(h.entry_is_branch, c.branch) << std::hex << c.word;
    EXPECT_EQ(h.entry_target, c.target) << std::hex << c.word;
    EXPECT_EQ(h.valid, c.branch) << std::hex << c.word;
  }
}

TEST(CartridgeHeader, FirstFailingRuleIsReported) {
  struct Case {
    uint32_t entry;
    uint8_t fixed;
    uint8_t unit;
    const char* error;
  };
  const Case cases[] = {
      {0xE3A00000, 0x00, 1, "entry word is not an ARM B/BL"},
      {0xEA00002E, 0x95, 1, "fixed byte 0xB2 != 0x96"},
      {0xEA00002E, 0x96, 1, "main unit code != 0"},
  };
  for (const Case& c : cases) {
    auto image = good_header();
    set_entry(image, c.entry);
    image[0xB2] = c.fixed;
    image[0xB3] = c.unit;
    const GbaCartridgeHeader h = gba_validate_cartridge_header(image.data(), image.size());
    EXPECT_FALSE(h.valid);
    EXPECT_EQ(h.error, c.error);
  }
}

TEST(CartridgeHeader, ComplementAndLogoAreReportedOnly) {
  auto image = good_header();
  image[0xBD] ^= 0x55;
  std::memset(image.data() + 4, 0, 156);
  GbaCartridgeHeader h = gba_validate_cartridge_header(image.data(), image.size());
  EXPECT_TRUE(h.valid);
  EXPECT_FALSE(h.complement_ok);
  EXPECT_FALSE(h.logo_present);

  // Blank means more than 140 of the 156 bytes erased or zero.
  struct Case {
    int erased;
    int zeros;
    bool present;
  };
  const Case cases[] = {{141, 0, false}, {140, 0, true}, {0, 141, false}, {0, 140, true}, {78, 78, true}};
  for (const Case& c : cases) {
    image = good_header();
    for (int i = 0; i < 156; ++i) image[4 + i] = 0x42;
    for (int i = 0; i < c.erased; ++i) image[4 + i] = 0xFF;
    for (int i = 0; i < c.zeros; ++i) image[4 + 155 - i] = 0x00;
    h = gba_validate_cartridge_header(image.data(), image.size());
    EXPECT_EQ(h.logo_present, c.present) << c.erased << " erased, " << c.zeros << " zero";
  }
}

TEST(CartridgeHeader, TextFields) {
  auto image = good_header();
  const uint8_t title[12] = {'A', 'B', 0x00, 'C', 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
  std::memcpy(image.data() + 0xA0, title, 12);
  const uint8_t code[4] = {'A', 0x00, 0x00, 'E'};
  std::memcpy(image.data() + 0xAC, code, 4);
  GbaCartridgeHeader h = gba_validate_cartridge_header(image.data(), image.size());
  EXPECT_EQ(h.title, std::string("AB\0C", 4));
  EXPECT_EQ(h.game_code, std::string("A\0\0E", 4));

  std::memset(image.data() + 0xA0, 0x20, 12);
  h = gba_validate_cartridge_header(image.data(), image.size());
  EXPECT_EQ(h.title, "");
}

}  // namespace
