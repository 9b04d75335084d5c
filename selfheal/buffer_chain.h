// The prefetch buffer's chain across native code (OverlayBufferChain in the
// overlay header) and the table's entries that keep it: it holds only while
// nothing but native code's own sites touched the buffer, so every table call
// that may, and every entry of native code from outside, breaks it.
#pragma once

struct GbaOverlayCallbacks;

namespace selfheal {

void break_buffer_chain();

// `Call` after the chain is broken: a table entry that may touch the buffer.
template <auto Call, typename R, typename... A>
R chain_broken(A... args) {
  break_buffer_chain();
  return Call(args...);
}

// Fills the table's buffer entries: the runtime's timings of the buffer and
// an exception return's refill (each breaking the chain), the chain, the
// running instruction's lead and the one-by-one sites' kept fetch and
// refill, which work through `table` from then on.
void fill_buffer_entries(GbaOverlayCallbacks& table);

}  // namespace selfheal
