/*
 * Puts the runtime's prefetch buffer calls into an overlay table behind wrappers that first clear
 * the shared chain's last pointer. The two kept-site entries go in unwrapped and work on the chain
 * the table points to.
 */
#include "selfheal/buffer_chain.h"

#include "runtime/cpu_state.h"
#include "runtime/exceptions.h"
#include "runtime/memory_interface.h"
#include "selfheal/buffer_kept_sites.h"

#define OVERLAY_RUNTIME_ARM_HOST
#include "runtime/include/overlay_runtime_arm.h"

namespace selfheal {

namespace {
OverlayBufferChain g_buffer_chain{nullptr, 0};
}  // namespace

// Only last is cleared; a null there is what marks the chain as broken.
void break_buffer_chain() { g_buffer_chain.last = nullptr; }

void fill_buffer_entries(GbaOverlayCallbacks& t) {
  t.runtime_buffer_opcode = chain_broken<runtime_buffer_opcode, uint32_t, uint32_t, uint32_t>;
  t.runtime_buffer_opcode_at = chain_broken<runtime_buffer_opcode_at, uint32_t, uint64_t, uint32_t, uint32_t>;
  t.runtime_buffer_data_access_at = chain_broken<runtime_buffer_data_access_at, uint32_t, uint64_t, uint32_t, uint32_t>;
  t.runtime_buffer_refill_at = chain_broken<runtime_buffer_refill_at, uint32_t, uint64_t, uint32_t, uint32_t, uint32_t>;
  t.runtime_buffer_data_access = chain_broken<runtime_buffer_data_access, uint32_t, uint32_t, uint32_t>;
  t.runtime_buffer_refill = chain_broken<runtime_buffer_refill, uint32_t, uint32_t, uint32_t, uint32_t>;
  t.runtime_exception_return_refill = chain_broken<runtime_exception_return_refill, uint32_t, uint32_t>;
  t.buffer_chain = &g_buffer_chain;
  t.buffer_lead = runtime_buffer_lead();
  t.runtime_buffer_kept_fetch = buffer_kept_fetch;
  t.runtime_buffer_kept_refill = buffer_kept_refill;
  // The sites keep this pointer, not a copy, so the table must outlive the kept fetches and
  // refills that work through it.
  buffer_kept_sites_bind(&t);
}

}  // namespace selfheal
