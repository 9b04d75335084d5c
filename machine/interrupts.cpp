// Interrupt requests: IF bits set by the devices; the guest acknowledges by
// writing 1s to IF (see the register writes in io.cpp). The request line's
// rises are noted for the CPU's synchroniser.
#include "machine/io.h"

namespace gba {

void GbaIo::request_irq(uint16_t bits) {
  if (if_acked_ahead.bits != 0) [[unlikely]]
    bits = not_acked_ahead(bits, device_cycles + *device_lag);
  store16(io_reg::kIf, if_flags() | bits);
  note_irq_line(*device_lag);
}

void GbaIo::request_dma_irq(uint32_t channel) {
  uint16_t bits = static_cast<uint16_t>(kIrqDma0 << channel);
  // (A read of IF shows it from the transfer's start, live_if_flags: so
  // does an acknowledgement take it.)
  if (if_acked_ahead.bits != 0) [[unlikely]]
    bits = not_acked_ahead(bits, device_cycles + *device_lag);
  store16(io_reg::kIf, if_flags() | bits);
  note_irq_line(*device_lag + dma_stall_cycles);
}

uint16_t GbaIo::not_acked_ahead(uint16_t bits, uint64_t at) {
  if (at > if_acked_ahead.until) {
    if (device_cycles > if_acked_ahead.until) if_acked_ahead.bits = 0;
    return bits;
  }
  return static_cast<uint16_t>(bits & ~if_acked_ahead.bits);
}

void GbaIo::note_irq_line(uint64_t ahead) {
  const bool up = irq_pending();
  if (up && !irq_line.up) irq_line.raised_at = device_cycles + ahead;
  irq_line.up = up;
}

uint32_t GbaIo::irq_sync_left(uint64_t lag) const {
  // A request standing without a noted rise (registers restored from a
  // snapshot) has passed the synchroniser long since.
  if (!irq_line.up || !irq_pending()) return 0;
  const uint64_t now = device_cycles + lag;
  const uint64_t seen = irq_line.raised_at + kIrqSyncCycles;
  return seen > now ? static_cast<uint32_t>(seen - now) : 0;
}

}  // namespace gba
