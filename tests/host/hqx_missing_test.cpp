// Without the smoothing library beside the program the picture stays
// unsmoothed and the player is told once per scale.
#include <gtest/gtest.h>

#include <string>

#include "host/hqx_loader.h"

namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(HqxMissing, FramesPassUnscaledWithOneNoticePerScale) {
  HqxBuffers buffers;
  std::vector<uint8_t> frame(16 * 16 * 3, 0x55);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(hqx_scale_frame(buffers, frame.data(), 16, 16, 3), nullptr);
    EXPECT_EQ(hqx_scale_frame(buffers, frame.data(), 16, 16, 2), nullptr);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(err, "HQ2x: cannot load "), 1u) << err;
  EXPECT_EQ(count(err, "Pixel smoothing: HQ3x is unavailable; using normal pixels.\n"), 1u) << err;
  EXPECT_EQ(count(err, "Pixel smoothing: HQ2x is unavailable; using normal pixels.\n"), 1u) << err;
}

}  // namespace
