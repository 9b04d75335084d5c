// Analysis of one guest function from its entry: how far its code reaches,
// where it branches and calls, and the further code it reaches through jump
// tables; register tracking along the walk finds indirect targets, switch
// dispatches and code pointers in literals and stores.
#pragma once

#include <cstdint>
#include <string>

#include "selfheal/finder_context.h"

namespace selfheal {

// Appends at most one FoundFunction to context.functions; may leave seeds in
// the context's seed lists. `image_address` 0 means the pc translated.
void analyze_function(FinderContext& context, uint32_t pc, uint8_t thumb, const std::string& name,
                      uint32_t image_address, uint8_t probe);

// At most this many instructions are walked per function, over all walks.
inline constexpr uint32_t kFunctionInstructionLimit = 4096;

}  // namespace selfheal
