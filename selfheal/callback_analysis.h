// Code reached only through values: which registers a guest function keeps
// across a call, and a symbolic walk of Thumb code under known argument
// registers that offers the code pointers it sees stored or called through
// a register stub as seeds. Both need the trusted code range.
#pragma once

#include <cstdint>

#include "selfheal/finder_context.h"

namespace selfheal {

// Bit i of `preserved` (i = 0-14): ri holds its entry value at every return.
PreservationResult analyze_register_preservation(FinderContext& context, uint32_t address, uint8_t thumb,
                                                 uint32_t depth);

enum class CallbackKind : uint8_t { CallSite = 0, ByteDomainCallSite = 1, BranchCallSite = 2 };

// `mask` bit i: values[i] is r_i's known value (i = 0-3).
void analyze_callback(FinderContext& context, uint32_t address, uint8_t mask, const uint32_t (&values)[4],
                      uint32_t depth, uint8_t candidate, CallbackKind kind);

}  // namespace selfheal
