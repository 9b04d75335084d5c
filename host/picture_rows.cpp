#include "host/picture_rows.h"

#include <cstring>

#include "video/kib_compare.h"

namespace velmorant {

namespace {
// Unchanged rows between two runs that still join them.
constexpr int32_t kJoinedGap = 3;
}  // namespace

const std::vector<RowBand>& KeptPicture::take(const uint8_t* frame, int32_t width, int32_t height) {
  runs_.clear();
  if (width <= 0 || height <= 0) return runs_;
  const size_t row = size_t(width) * 3;
  if (!known_ || width != width_ || height != height_) {
    pixels_.assign(frame, frame + row * size_t(height));
    width_ = width;
    height_ = height;
    known_ = true;
    runs_.push_back({0, height});
    return runs_;
  }
  // The rows before the first that differs are found equal at once, in
  // fewer steps than row by row (all of a still picture).
  const size_t first = gba::ppu_first_difference(pixels_.data(), frame, row * size_t(height)) / row;
  for (int32_t y = int32_t(first); y < height; ++y) {
    uint8_t* kept = &pixels_[size_t(y) * row];
    const uint8_t* now = frame + size_t(y) * row;
    if (std::memcmp(kept, now, row) == 0) continue;
    std::memcpy(kept, now, row);
    if (!runs_.empty() && y - (runs_.back().first + runs_.back().count) <= kJoinedGap)
      runs_.back().count = y - runs_.back().first + 1;
    else
      runs_.push_back({y, 1});
  }
  return runs_;
}

}  // namespace velmorant
