// The prefetch buffer's one-by-one sites in native code that keep what they
// found (their two memos each, in the chain across native code): the
// fetch and the refill every object calls through its table, compiled once
// here rather than into every object.
#pragma once

#include <cstdint>

struct GbaOverlayCallbacks;
struct OverlayRunMemo;

namespace selfheal {

// The table the sites work through (its waits, clock, chain, lead and the
// runtime's timings): the one the filler hands to every object.
void buffer_kept_sites_bind(const GbaOverlayCallbacks* table);

uint32_t buffer_kept_fetch(OverlayRunMemo* memos, uint32_t fetch_address, uint32_t form);
uint32_t buffer_kept_refill(OverlayRunMemo* memos, uint32_t target, uint32_t thumb, uint32_t owed);

}  // namespace selfheal
