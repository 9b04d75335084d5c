// Small Thumb images for the finder's tests, and contexts that trust the
// whole image as code.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "selfheal/finder_context.h"

namespace finder_test {

constexpr uint32_t kBase = 0x08000000u;

// The halfwords, padded to a word, then the words.
inline std::vector<uint8_t> thumb_image(std::initializer_list<uint16_t> code,
                                        std::initializer_list<uint32_t> words = {}) {
  std::vector<uint8_t> out;
  for (uint16_t h : code) out.insert(out.end(), {uint8_t(h), uint8_t(h >> 8)});
  while (words.size() && out.size() % 4) out.push_back(0);
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
  return out;
}

inline selfheal::FinderContext ranged(const std::vector<uint8_t>& image) {
  selfheal::FinderContext ctx(image.data(), image.size(), kBase);
  ctx.code_start = kBase;
  ctx.code_end = kBase + uint32_t(image.size());
  return ctx;
}

}  // namespace finder_test
