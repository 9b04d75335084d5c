// Function discovery: one worklist over a finder context, from its seeds to
// every function they reach, sorted, with each end clipped at the next
// function's entry and every function given its resume points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "selfheal/finder_context.h"

namespace selfheal {

// The caller's seeds are always analysed; beyond them at most `cap`
// functions are, so the cost of one discovery is bounded by the cap.
void find_functions(FinderContext& context, size_t cap);

// Keeps only named functions in a discovery's result.
void name_address(FinderContext& context, uint32_t address, const std::string& name);

inline constexpr size_t kWorklistBrake = 2000000;

}  // namespace selfheal
