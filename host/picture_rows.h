// The picture a texture holds, kept row by row, so that a present uploads
// only the rows that changed since the last one (often none: a still
// screen, or a few: a game that moves one sprite).
#pragma once

#include <cstdint>
#include <vector>

namespace velmorant {

// A run of rows: `count` rows from `first`.
struct RowBand {
  int32_t first = 0, count = 0;
};

class KeptPicture {
 public:
  // Forgets the picture: the next take reports every row (the texture was
  // made anew, or written by another road).
  void forget() { known_ = false; }
  // Compares the RGB24 `frame` with the kept picture, keeps `frame` and
  // returns the runs of rows that differ, top to bottom (none when nothing
  // did): every row when nothing was known or the size is another. Runs a
  // few rows apart are one run: each run costs an upload and a copy.
  const std::vector<RowBand>& take(const uint8_t* frame, int32_t width, int32_t height);

 private:
  std::vector<uint8_t> pixels_;
  std::vector<RowBand> runs_;
  int32_t width_ = 0, height_ = 0;
  bool known_ = false;
};

}  // namespace velmorant
