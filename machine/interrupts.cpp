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
  if (up && !irq_line.up) irq_line.raised_at = sync_start(device_cycles + ahead);
  irq_line.up = up;
}

uint64_t GbaIo::sync_start(uint64_t at) const {
  const IrqSyncHold& hold = irq_sync_hold;
  if (at >= hold.until || at + kIrqSyncCycles <= hold.from) return at;
  // Inside the hold it starts at the end; partly through when the hold
  // came, the rest goes on after it.
  return at >= hold.from ? hold.until : at + (hold.until - hold.from);
}

void GbaIo::hold_irq_sync(uint64_t from, uint32_t cycles) {
  if (cycles == 0) return;
  // A rise noted before the hold and still passing the synchroniser at its
  // start waits it out.
  const bool passing = irq_line.up && irq_line.raised_at < from && irq_line.raised_at + kIrqSyncCycles > from;
  // Transfers back to back are one hold.
  if (from != irq_sync_hold.until || from == 0) irq_sync_hold.from = from;
  irq_sync_hold.until = from + cycles;
  if (passing)
    irq_line.raised_at += cycles;
  else if (irq_line.up && irq_line.raised_at == from)
    irq_line.raised_at = irq_sync_hold.until;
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
