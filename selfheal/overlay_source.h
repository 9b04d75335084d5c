// The text of one overlay source file: one guest function, found around its
// entry and emitted as a body, wrapped in the three exports every overlay
// shared object has (overlay_abi, overlay_init and func_XXXXXXXX).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace selfheal {

// Bumped whenever the emitted text of some instruction or the code of the
// overlay header changes, so that a cached object built by an older emitter
// is never loaded again.
constexpr uint32_t kOverlayEmitterVersion = 32;

struct OverlaySourceResult {
  std::string text;  // empty: no function at (pc, thumb), or not asked for
  uint32_t end = 0;  // exclusive end of the function's main range; 0: none found
  // {start, end}: the rest of the bytes the object is built from (the
  // function's other ranges and the helpers it copies)
  std::vector<std::pair<uint32_t, uint32_t>> further_ranges;
  // The targets of the direct calls with a link that the main range always
  // makes (see FoundFunction::calls), in the order of their sites, each once.
  std::vector<uint32_t> calls;
};

// Whether the instruction at (pc, thumb) already runs in another object
// (its function's, or one that resumes there).
using BuiltCode = std::function<bool(uint32_t pc, bool thumb)>;

// Without `with_text`, only the ranges: what an object in the cache is
// looked up by, without the cost of emitting it. `found`, when given, is
// told the entries of the other functions the finder found around pc
// (those a compile may build beside it). `built`, when given, ends the
// function's stretch at the first later instruction that already runs in
// another object, so that no instruction is emitted into two objects: the
// way on from there is a dispatch into that object, which resumes there.
// `buffered`: the cartridge's prefetch buffer is on, and cartridge code's
// batched runs get a copy timed by it (see armv4t::EmitOptions).
OverlaySourceResult write_overlay_source(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size, uint32_t base,
                                         bool with_text = true, std::vector<std::pair<uint32_t, bool>>* found = nullptr,
                                         const BuiltCode& built = nullptr, bool buffered = false);

}  // namespace selfheal
