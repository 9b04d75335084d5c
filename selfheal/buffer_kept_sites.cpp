#include "selfheal/buffer_kept_sites.h"

// The sites' functions as the overlay header writes them, in an overlay's
// own terms (g_ovl, the table): an object would compile them whole for its
// every one-by-one site, which doubled the compile time of small objects.
// (Its other helpers, emitted code's, go unused here.)
#define OVERLAY_KEPT_SITES
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "runtime/include/overlay_runtime_arm.h"
#pragma GCC diagnostic pop

const GbaOverlayCallbacks* g_ovl = nullptr;

namespace selfheal {

void buffer_kept_sites_bind(const GbaOverlayCallbacks* table) { g_ovl = table; }

uint32_t buffer_kept_fetch(OverlayRunMemo* memos, uint32_t fetch_address, uint32_t form) {
  return overlay_one_fetch(memos, fetch_address, form);
}

uint32_t buffer_kept_refill(OverlayRunMemo* memos, uint32_t target, uint32_t thumb, uint32_t owed) {
  return overlay_one_refill(memos, target, thumb, owed);
}

}  // namespace selfheal
