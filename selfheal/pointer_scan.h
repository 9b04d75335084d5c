// The whole-image scan for code pointers no instruction walk finds: tables
// of Thumb function addresses, pairs of a RAM-store routine and a handler,
// and routines that install a handler through RAM. Only inside the trusted
// code range.
#pragma once

#include <vector>

#include "selfheal/finder_context.h"

namespace selfheal {

// Thumb probe seeds for discovery; late seeds go to context.late_seeds.
std::vector<FinderSeed> scan_pointer_tables(FinderContext& context);

// Appends a Thumb probe seed at `address` to `seeds` when its key is new to
// `keys`, and enters the key in `keys` and context.late_keys.
void add_thumb_probe_seed(FinderContext& context, uint32_t address, std::unordered_set<FunctionKey>& keys,
                          std::vector<FinderSeed>& seeds);

}  // namespace selfheal
