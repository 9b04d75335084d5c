// The four 16-bit timers: prescaled counting, count-up cascades, reloads,
// overflow interrupts and the sound FIFO clock of timers 0 and 1.
#include "audio/apu.h"
#include "machine/io.h"

namespace gba {

namespace {

// Cycles per tick by control bits 0-1, as shifts: 1, 64, 256, 1024.
constexpr uint32_t kPrescaleShift[4] = {0, 6, 8, 10};

}  // namespace

void GbaIo::write_timer_control(uint32_t i, uint16_t v) {
  uint16_t old = timer_control[i];
  timer_control[i] = v;
  store16(io_reg::kTimerBase + 4 * i + 2, v);
  if (!(old & 0x80) && (v & 0x80)) {
    timer_counter[i] = timer_reload[i];
    timer_prescale_acc[i] = 0;
    store16(io_reg::kTimerBase + 4 * i, timer_reload[i]);
  }
}

void GbaIo::timer_fifo_step(uint32_t t) {
  uint16_t soundcnt_h = reg16(io_reg::kSoundcntH);
  bool a = ((soundcnt_h >> 10) & 1) == t;
  bool b = ((soundcnt_h >> 14) & 1) == t;
  // Both FIFOs are asked before the sample is taken.
  bool need_a = a && apu->fifo_wants_refill(0);
  bool need_b = b && apu->fifo_wants_refill(1);
  apu->on_timer_overflow(static_cast<int>(t));
  if (need_a) run_fifo_dma(1);
  if (need_b) run_fifo_dma(2);
}

void GbaIo::advance_timers(uint32_t n) {
  uint32_t overflows[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < 4; ++i) {
    uint16_t control = timer_control[i];
    if (!(control & 0x80)) continue;
    uint32_t ticks;
    if (i > 0 && (control & 0x04)) {
      ticks = overflows[i - 1];
    } else {
      uint32_t shift = kPrescaleShift[control & 3];
      uint64_t acc = uint64_t(timer_prescale_acc[i]) + n;
      timer_prescale_acc[i] = static_cast<uint32_t>(acc & ((1u << shift) - 1));
      ticks = static_cast<uint32_t>(acc >> shift);
    }
    if (ticks == 0) continue;
    uint32_t d = 0x10000u - timer_counter[i];
    while (ticks >= d) {
      timer_counter[i] = timer_reload[i];
      ticks -= d;
      ++overflows[i];
      if (control & 0x40) request_irq(static_cast<uint16_t>(kIrqTimer0 << i));
      if (i < 2 && apu) timer_fifo_step(i);
      d = 0x10000u - timer_counter[i];
      if (ticks == 0) break;
    }
    timer_counter[i] = static_cast<uint16_t>(timer_counter[i] + ticks);
    store16(io_reg::kTimerBase + 4 * i, timer_counter[i]);
  }
}

uint32_t GbaIo::cycles_to_timer_event() const {
  uint32_t result = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < 4; ++i) {
    uint16_t control = timer_control[i];
    if (!(control & 0x80)) continue;
    if (i > 0 && (control & 0x04)) continue;  // bounded by its predecessor
    uint32_t need = (0x10000u - timer_counter[i]) << kPrescaleShift[control & 3];
    uint32_t candidate = timer_prescale_acc[i] >= need ? 1 : need - timer_prescale_acc[i];
    if (candidate < result) result = candidate;
  }
  return result;
}

}  // namespace gba
