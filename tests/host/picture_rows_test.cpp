// The window's kept picture: which rows a present uploads.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/picture_rows.h"

namespace {

using velmorant::KeptPicture;
using velmorant::RowBand;

std::vector<std::pair<int32_t, int32_t>> bands(const std::vector<RowBand>& runs) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const RowBand& r : runs) out.emplace_back(r.first, r.count);
  return out;
}

// A 240 x 160 picture taken again with rows changed: the runs are the rows
// that changed (runs a few rows apart joined), also where a change lies in
// the first or the last row or in a row a KiB boundary cuts, and none for a
// still picture; the first take and a new size give every row.
TEST(KeptPicture, RunsAreTheRowsThatChanged) {
  constexpr int32_t kWidth = 240, kHeight = 160;
  constexpr size_t kRow = kWidth * 3;
  std::vector<uint8_t> frame(kRow * kHeight);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7 + (i >> 10));
  KeptPicture kept;
  EXPECT_EQ(bands(kept.take(frame.data(), kWidth, kHeight)), (std::vector<std::pair<int32_t, int32_t>>{{0, 160}}));
  EXPECT_TRUE(kept.take(frame.data(), kWidth, kHeight).empty());
  struct Case {
    std::vector<size_t> bytes;  // changed
    std::vector<std::pair<int32_t, int32_t>> runs;
  };
  const Case cases[] = {
      {{0}, {{0, 1}}},
      {{frame.size() - 1}, {{159, 1}}},
      {{1023, 1024}, {{1, 1}}},
      {{5 * kRow + 3, 7 * kRow, 100 * kRow + 719}, {{5, 3}, {100, 1}}},
      {{2 * kRow, 150 * kRow}, {{2, 1}, {150, 1}}},
  };
  for (const Case& c : cases) {
    for (const size_t b : c.bytes) frame[b] ^= 0x21;
    EXPECT_EQ(bands(kept.take(frame.data(), kWidth, kHeight)), c.runs) << c.bytes.front();
    EXPECT_TRUE(kept.take(frame.data(), kWidth, kHeight).empty()) << c.bytes.front();
  }
  EXPECT_EQ(bands(kept.take(frame.data(), kWidth, kHeight - 1)), (std::vector<std::pair<int32_t, int32_t>>{{0, 159}}));
  kept.forget();
  EXPECT_EQ(bands(kept.take(frame.data(), kWidth, kHeight - 1)), (std::vector<std::pair<int32_t, int32_t>>{{0, 159}}));
}

}  // namespace
