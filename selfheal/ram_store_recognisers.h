// Small recognisers of Thumb code reached through memory: a stored or passed
// value that points at a function, tiny leaf routines without a prologue,
// routines that store through a RAM address from their literal pool, and the
// RAM bases a short sequence stores through. All of them trust a code
// pointer only inside the context's code range [code_start, code_end).
#pragma once

#include <cstdint>
#include <vector>

#include "selfheal/finder_context.h"

namespace selfheal {

// Queues a Thumb probe seed at `value` - 1 when it looks like a function.
void add_thumb_code_pointer(FinderContext& context, uint32_t value);

bool is_small_leaf_routine(const FinderContext& context, uint32_t address);

// LDR rX, [pc, #n] of a RAM address, a store through it, BX LR; the RAM
// address goes to `ram_address` when given.
bool match_ram_store_stub(const FinderContext& context, uint32_t address, uint32_t* ram_address);

// The RAM base addresses a short Thumb sequence stores through, ascending.
std::vector<uint32_t> collect_ram_store_bases(const FinderContext& context, uint32_t address);

}  // namespace selfheal
