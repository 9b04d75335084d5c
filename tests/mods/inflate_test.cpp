// The program's own inflate against zlib as the oracle, and the streams it
// must refuse.
#include "mods/inflate.h"

#include <gtest/gtest.h>

#include <random>

#include "deflate_oracle.h"

namespace {

// Random bytes drawn from a small alphabet with runs, so the streams use
// literals, short and long matches, and all three block types.
std::vector<uint8_t> sample(std::mt19937& rng, size_t size, int alphabet) {
  std::vector<uint8_t> v;
  while (v.size() < size) {
    if (rng() % 4 == 0 && !v.empty()) {
      const size_t back = 1 + rng() % std::min<size_t>(v.size(), 40000);
      const size_t len = 3 + rng() % 300;
      for (size_t k = 0; k < len && v.size() < size; ++k) v.push_back(v[v.size() - back]);
    } else {
      v.push_back(uint8_t(rng() % alphabet));
    }
  }
  return v;
}

TEST(Inflate, MatchesZlibOnRandomData) {
  std::mt19937 rng(1234);
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
  int streams = 0;
  for (int round = 0; round < 60; ++round) {
    const size_t size = round % 10 == 0 ? 0 : rng() % 200000;
    const std::vector<uint8_t> data = sample(rng, size, 1 + int(rng() % 256));
    const int level = int(rng() % 10);
    const std::vector<uint8_t> packed = modtest::zlib_deflate_raw(data, level, strategies[round % 4]);
    std::vector<uint8_t> out;
    ASSERT_TRUE(inflate_raw(packed.data(), packed.size(), data.size(), out)) << round;
    ASSERT_EQ(out, data) << round;
    // The declared size is a hard limit in both directions.
    if (!data.empty()) {
      EXPECT_FALSE(inflate_raw(packed.data(), packed.size(), data.size() - 1, out)) << round;
      EXPECT_FALSE(inflate_raw(packed.data(), packed.size(), data.size() + 1, out)) << round;
      EXPECT_FALSE(inflate_raw(packed.data(), packed.size() / 2, data.size(), out)) << round;
    }
    ++streams;
  }
  EXPECT_EQ(streams, 60);
}

TEST(Inflate, RefusedStreams) {
  std::vector<uint8_t> out;
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    size_t size;
  };
  const Case cases[] = {
      {"block type 3", {0x07}, 1},
      {"stored NLEN not the complement", {0x01, 0x01, 0x00, 0xFF, 0xFF, 'a'}, 1},
      {"stored block past the end", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a'}, 5},
      // Fixed block: a length-3 match at distance 1 before any output.
      {"distance before the first byte", {0x03, 0x02, 0x00}, 3},
      // Dynamic block whose code-length code holds 0 and 16, and whose first
      // code-length symbol is 16 (repeat the previous length).
      {"repeat with no previous length", {0x05, 0x00, 0x02, 0x24}, 1},
      {"code-length code of zeros", {0x05, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00}, 1},
      {"empty input", {}, 0},
  };
  for (const Case& c : cases) EXPECT_FALSE(inflate_raw(c.stream.data(), c.stream.size(), c.size, out)) << c.what;
  // A stored block of one byte is fine.
  const std::vector<uint8_t> stored{0x01, 0x01, 0x00, 0xFE, 0xFF, 'a'};
  ASSERT_TRUE(inflate_raw(stored.data(), stored.size(), 1, out));
  EXPECT_EQ(out, std::vector<uint8_t>{'a'});
}

TEST(Inflate, TableConstruction) {
  HuffmanTable t;
  const uint8_t none[4] = {0, 0, 0, 0};
  EXPECT_FALSE(inflate_build_table(none, 4, t));
  EXPECT_TRUE(inflate_build_table(none, 4, t, HuffmanKind::distance));
  EXPECT_TRUE(t.symbols.empty());
  const uint8_t over[3] = {1, 1, 1};
  EXPECT_FALSE(inflate_build_table(over, 3, t));
  const uint8_t too_long[1] = {16};
  EXPECT_FALSE(inflate_build_table(too_long, 1, t));
  const uint8_t incomplete[2] = {1, 0};
  ASSERT_TRUE(inflate_build_table(incomplete, 2, t));
  // Canonical order: by length, then by symbol.
  const uint8_t lengths[5] = {3, 3, 3, 3, 2};
  ASSERT_TRUE(inflate_build_table(lengths, 5, t));
  EXPECT_EQ(t.symbols, (std::vector<uint16_t>{4, 0, 1, 2, 3}));
  const uint8_t bits[1] = {0x00};  // code 00: the two-bit symbol 4
  InflateBitReader r{bits, bits + 1, 0, 0};
  uint16_t symbol = 0;
  ASSERT_TRUE(inflate_decode_symbol(r, t, symbol));
  EXPECT_EQ(symbol, 4);
}

}  // namespace
