// The text of one overlay source file: one guest function, found around its
// entry and emitted as a body, wrapped in the three exports every overlay
// shared object has (overlay_abi, overlay_init and func_XXXXXXXX).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace selfheal {

// Bumped whenever the emitted text of some instruction or the code of the
// overlay header changes, so that a cached object built by an older emitter
// is never loaded again.
constexpr uint32_t kOverlayEmitterVersion = 9;

struct OverlaySourceResult {
  std::string text;  // empty: no function at (pc, thumb)
  uint32_t end = 0;  // exclusive end of the function's main range
  std::vector<std::pair<uint32_t, uint32_t>> further_ranges;  // {start, end}
};

OverlaySourceResult write_overlay_source(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size,
                                         uint32_t base);

}  // namespace selfheal
