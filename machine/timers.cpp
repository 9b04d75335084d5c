// The four 16-bit timers: prescaled counting, count-up cascades, reloads,
// overflow interrupts and the sound FIFO clock of timers 0 and 1.
#include "audio/apu.h"
#include "machine/io.h"

namespace gba {

namespace {

// Cycles per tick by control bits 0-1, as shifts: 1, 64, 256, 1024.
constexpr uint32_t kPrescaleShift[4] = {0, 6, 8, 10};

// Overflows of a prescaled timer in its first `h` cycles from the state
// given (a count-up timer started behind the clock does not see those).
uint32_t overflows_within(uint32_t h, uint16_t counter, uint16_t reload, uint16_t control, uint32_t acc,
                          uint32_t hold) {
  const uint32_t counted = h - (h < hold ? h : hold);
  const uint64_t ticks = (uint64_t(acc) + counted) >> kPrescaleShift[control & 3];
  const uint32_t d = 0x10000u - counter;
  if (ticks < d) return 0;
  return static_cast<uint32_t>(1 + (ticks - d) / (0x10000u - reload));
}

}  // namespace

uint32_t GbaIo::overflows_in_first(uint32_t j, uint32_t h) const {
  if (!((timers_running_ >> j) & 1)) return 0;
  const uint16_t control = timer_control[j];
  if (j == 0 || !(control & 0x04))
    return overflows_within(h, timer_counter[j], timer_reload[j], control, timer_prescale_acc[j], timer_hold[j]);
  // A count-up timer steps on its predecessor's overflows after its own
  // start.
  uint32_t steps = overflows_in_first(j - 1, h);
  if (timer_hold[j] != 0) {
    const uint32_t before = overflows_in_first(j - 1, h < timer_hold[j] ? h : timer_hold[j]);
    steps -= steps < before ? steps : before;
  }
  const uint32_t d = 0x10000u - timer_counter[j];
  if (steps < d) return 0;
  return 1 + (steps - d) / (0x10000u - timer_reload[j]);
}

void GbaIo::write_timer_control(uint32_t i, uint16_t v) {
  uint16_t old = timer_control[i];
  const uint32_t lag = lag_cycles();
  if ((old & 0x80) && lag != 0 && !(i > 0 && (old & 0x04))) {
    // A running timer takes the change at the clock: it is brought there,
    // and the device cycles still to come before the write do not count.
    const uint32_t shift = kPrescaleShift[old & 3];
    const uint64_t acc = uint64_t(timer_prescale_acc[i]) + (lag - (lag < timer_hold[i] ? lag : timer_hold[i]));
    timer_counter[i] = live_timer_counter(i);
    timer_prescale_acc[i] = static_cast<uint32_t>(acc & ((1u << shift) - 1));
    timer_hold[i] = lag;
    store16(io_reg::kTimerBase + 4 * i, timer_counter[i]);
  }
  timer_control[i] = v;
  store16(io_reg::kTimerBase + 4 * i + 2, v);
  if (!(old & 0x80) && (v & 0x80)) {
    timer_counter[i] = timer_reload[i];
    // It starts at the clock, the devices' lag after their own time, and
    // counts from its start delay on.
    timer_hold[i] = lag + kTimerStartDelay;
    store16(io_reg::kTimerBase + 4 * i, timer_reload[i]);
  }
  if ((v & 0x80) && !(i > 0 && (v & 0x04))) {
    // The four timers share one clock divider that runs from the reset: a
    // prescaled timer started or changed ticks where the divider does, not
    // a whole period after its own start.
    const uint32_t mask = (1u << kPrescaleShift[v & 3]) - 1;
    timer_prescale_acc[i] = static_cast<uint32_t>((device_cycles + timer_hold[i]) & mask);
  }
  timer_controls_changed();
}

uint16_t GbaIo::live_timer_counter(uint32_t i) const {
  const uint32_t lag = lag_cycles();
  if (lag == 0 || !((timers_running_ >> i) & 1)) return timer_counter[i];
  // advance_timers over the lag, for timers 0..i, on copies.
  uint32_t previous_overflows = 0, previous = 4;
  uint16_t counter = timer_counter[i];
  for (uint32_t j = 0; j <= i; ++j) {
    if (!((timers_running_ >> j) & 1)) continue;
    const uint16_t control = timer_control[j];
    uint64_t ticks;
    if (j > 0 && (control & 0x04)) {
      ticks = previous == j - 1 ? previous_overflows : 0;
      if (timer_hold[j] != 0 && previous == j - 1) {
        const uint32_t early = overflows_in_first(j - 1, lag < timer_hold[j] ? lag : timer_hold[j]);
        ticks -= ticks < early ? ticks : early;
      }
    } else {
      const uint32_t counted = lag - (lag < timer_hold[j] ? lag : timer_hold[j]);
      ticks = (uint64_t(timer_prescale_acc[j]) + counted) >> kPrescaleShift[control & 3];
    }
    previous = j;
    counter = timer_counter[j];
    const uint32_t d = 0x10000u - counter;
    if (ticks >= d) {
      const uint32_t period = 0x10000u - timer_reload[j];
      previous_overflows = static_cast<uint32_t>(1 + (ticks - d) / period);
      counter = static_cast<uint16_t>(timer_reload[j] + (ticks - d) % period);
    } else {
      previous_overflows = 0;
      counter = static_cast<uint16_t>(counter + ticks);
    }
  }
  return counter;
}

void GbaIo::timer_controls_changed() {
  uint32_t running = 0, seen = 0;
  for (uint32_t j = 4; j-- > 0;) {
    const uint16_t control = timer_control[j];
    if (!(control & 0x80)) continue;
    running |= 1u << j;
    // A count-up timer that is seen is stepped by this timer's overflows.
    if ((control & 0x40) || (j < 3 && (seen & (2u << j)) && (timer_control[j + 1] & 0x04))) {
      seen |= 1u << j;
    }
  }
  timers_running_ = static_cast<uint8_t>(running);
  timers_irq_seen_ = static_cast<uint8_t>(seen);
  seen_wait_timers_ = kNoSeenWait;
}

void GbaIo::timer_fifo_step(uint32_t t) {
  // With the sound unit switched off its FIFOs neither play nor ask for data.
  if (!apu->master_enable) return;
  uint16_t soundcnt_h = reg16(io_reg::kSoundcntH);
  bool a = ((soundcnt_h >> 10) & 1) == t;
  bool b = ((soundcnt_h >> 14) & 1) == t;
  // Both FIFOs are asked before the sample is taken.
  bool need_a = a && apu->fifo_wants_refill(0);
  bool need_b = b && apu->fifo_wants_refill(1);
  apu->on_timer_overflow(static_cast<int>(t));
  if (need_a) request_fifo_dma(1);
  if (need_b) request_fifo_dma(2);
}

void GbaIo::advance_running_timers(uint32_t n) {
  // Until one of them overflows, the seen timers' wait shrinks by the
  // cycles that pass (a wait of "never" stays so).
  if (seen_wait_timers_ != kNoSeenWait && seen_wait_ != 0xFFFFFFFFu) {
    if (n < seen_wait_) {
      seen_wait_ -= n;
    } else {
      seen_wait_timers_ = kNoSeenWait;
    }
  }
  // A count-up timer started behind the clock does not count its
  // predecessor's overflows in the cycles before its start: those are
  // worked out from the state before any timer moves, through a chain of
  // count-up timers as well.
  uint32_t early[4] = {0, 0, 0, 0};
  if ((timer_hold[1] | timer_hold[2] | timer_hold[3]) != 0) [[unlikely]] {
    for (uint32_t i = 1; i < 4; ++i)
      if (timer_hold[i] != 0 && (timer_control[i] & 0x84) == 0x84)
        early[i] = overflows_in_first(i - 1, n < timer_hold[i] ? n : timer_hold[i]);
  }
  uint32_t previous_overflows = 0;  // of the timer before, for a count-up timer
  uint32_t previous = 4;            // that timer's index, when it runs
  for (uint32_t running = timers_running_; running != 0; running &= running - 1) {
    const uint32_t i = static_cast<uint32_t>(__builtin_ctz(running));
    const uint16_t control = timer_control[i];
    uint32_t ticks;
    if (i > 0 && (control & 0x04)) {
      ticks = previous == i - 1 ? previous_overflows : 0;
      if (timer_hold[i] != 0) [[unlikely]] {
        const uint32_t held = n < timer_hold[i] ? n : timer_hold[i];
        timer_hold[i] -= held;
        ticks -= ticks < early[i] ? ticks : early[i];
      }
    } else {
      uint32_t shift = kPrescaleShift[control & 3];
      uint32_t counted = n;
      if (timer_hold[i] != 0) [[unlikely]] {
        const uint32_t held = n < timer_hold[i] ? n : timer_hold[i];
        timer_hold[i] -= held;
        counted -= held;
      }
      uint64_t acc = uint64_t(timer_prescale_acc[i]) + counted;
      timer_prescale_acc[i] = static_cast<uint32_t>(acc & ((1u << shift) - 1));
      ticks = static_cast<uint32_t>(acc >> shift);
    }
    previous = i;
    previous_overflows = 0;
    if (ticks == 0) continue;
    if (ticks < 0x10000u - timer_counter[i]) {
      // Most steps end before the overflow: the count alone moves.
      timer_counter[i] = static_cast<uint16_t>(timer_counter[i] + ticks);
      store16(io_reg::kTimerBase + 4 * i, timer_counter[i]);
      continue;
    }
    previous_overflows = count_overflowing(i, control, ticks);
  }
}

uint32_t GbaIo::count_overflowing(uint32_t i, uint16_t control, uint32_t ticks) {
  uint32_t overflows = 0;
  uint32_t d = 0x10000u - timer_counter[i];
  if (!(control & 0x40) && !(i < 2 && apu)) {
    // Nothing acts on each overflow of this timer by itself: they are
    // counted at once, and a count-up timer after it takes the count.
    const uint32_t period = 0x10000u - timer_reload[i];
    ticks -= d;
    overflows = 1 + ticks / period;
    timer_counter[i] = static_cast<uint16_t>(timer_reload[i] + ticks % period);
    ticks = 0;
  }
  while (ticks >= d) {
    timer_counter[i] = timer_reload[i];
    ticks -= d;
    ++overflows;
    if (control & 0x40) request_irq(static_cast<uint16_t>(kIrqTimer0 << i));
    if (i < 2 && apu) timer_fifo_step(i);
    d = 0x10000u - timer_counter[i];
    if (ticks == 0) break;
  }
  timer_counter[i] = static_cast<uint16_t>(timer_counter[i] + ticks);
  store16(io_reg::kTimerBase + 4 * i, timer_counter[i]);
  return overflows;
}

uint32_t GbaIo::timers_seen_at_overflow() const { return seen_timers(); }

// Inline in this unit, so that the event horizon makes one call.
inline uint32_t GbaIo::seen_timers() const {
  uint32_t seen = timers_irq_seen_;
  if (apu) {
    // Timers 0 and 1 clock the sound FIFOs (the refill follows SOUNDCNT_H,
    // the sample the unit's own choice); timer 1 counting up on timer 0
    // makes timer 0 seen too.
    const uint32_t soundcnt_h = reg16(io_reg::kSoundcntH);
    const uint32_t fifo = (1u << ((soundcnt_h >> 10) & 1)) | (1u << ((soundcnt_h >> 14) & 1)) |
                          (1u << (apu->fifo_a_timer & 1)) | (1u << (apu->fifo_b_timer & 1));
    seen |= fifo & timers_running_;
    if ((seen & 2) && (timer_control[1] & 0x04)) seen |= timers_running_ & 1;
  }
  return seen;
}

// Inline in this unit, so that the event horizon is one call.
inline uint32_t GbaIo::cycles_to_timer_overflow(uint32_t timers) const {
  uint32_t result = 0xFFFFFFFFu;
  for (timers &= timers_running_; timers != 0; timers &= timers - 1) {
    const uint32_t i = static_cast<uint32_t>(__builtin_ctz(timers));
    uint16_t control = timer_control[i];
    if (i > 0 && (control & 0x04)) continue;  // bounded by its predecessor
    uint32_t need = (0x10000u - timer_counter[i]) << kPrescaleShift[control & 3];
    uint32_t candidate = timer_prescale_acc[i] >= need ? 1 : need - timer_prescale_acc[i];
    candidate = candidate + timer_hold[i] < candidate ? 0xFFFFFFFEu : candidate + timer_hold[i];
    if (candidate < result) result = candidate;
  }
  return result;
}

uint32_t GbaIo::first_timer_overflow(uint32_t i) const {
  if (!((timers_running_ >> i) & 1)) return 0xFFFFFFFFu;
  // A count-up timer about to wrap overflows with its predecessor.
  if (i > 0 && (timer_control[i] & 0x04))
    return timer_counter[i] == 0xFFFF && timer_hold[i] == 0 ? first_timer_overflow(i - 1) : 0xFFFFFFFFu;
  return cycles_to_timer_overflow(1u << i);
}

uint16_t GbaIo::timer_requests_within(uint32_t lag) const {
  uint16_t v = 0;
  for (uint32_t i = 0; i < 4; ++i)
    if ((timer_control[i] & 0x40) && first_timer_overflow(i) <= lag) v |= static_cast<uint16_t>(kIrqTimer0 << i);
  return v;
}

uint32_t GbaIo::fifo_refill_hold() const {
  const uint32_t at = lag_cycles();
  if (at == 0 || !bus || !apu || !apu->master_enable) return 0;
  uint32_t hold = 0;
  for (uint32_t i = 0; i < 2; ++i) {
    // Channel i + 1 enabled for the FIFO (its CNT_H at +10), as the refill
    // itself asks.
    const uint32_t base = io_reg::kDmaBase + 12 * (i + 1);
    if ((reg16(base + 10) & 0xB400) != 0xB400) continue;
    uint32_t start = fifo_dma_wait[i];
    if (start == 0) {
      // Asked for by an overflow of the FIFO's timer still to come before
      // the access (the FIFO wanting data by then as it does now).
      if (at <= kFifoDmaStartCycles || !apu->fifo_wants_refill(int(i))) continue;
      const uint32_t timer = (reg16(io_reg::kSoundcntH) >> (10 + 4 * i)) & 1;
      const uint32_t overflow = cycles_to_timer_overflow(1u << timer);
      if (overflow > at - kFifoDmaStartCycles) continue;
      start = overflow + kFifoDmaStartCycles;
    }
    if (start > at) continue;
    uint32_t src = 0, dst = 0;
    hold += fifo_dma_cost(i + 1, src, dst);
  }
  return hold;
}

void GbaIo::run_refills_before_access() {
  const uint32_t at = lag_cycles();
  if (at == 0 || !fifo_dma_waiting()) return;
  // Channel 1 first: the lower channel has the bus first.
  for (uint32_t i = 0; i < 2; ++i) {
    if (fifo_dma_wait[i] == 0 || fifo_dma_wait[i] > at) continue;
    fifo_dma_wait[i] = 0;
    run_fifo_dma(i + 1);
  }
}

uint32_t GbaIo::cycles_to_timer_event() const {
  const uint32_t t = cycles_to_timer_overflow(0xF);
  return fifo_dma_waiting() ? min_fifo_dma_wait(t) : t;
}

uint32_t GbaIo::cycles_to_seen_running_timer_event() const {
  // The wait is worked out again only when the set of seen timers changes,
  // a timer control is written or a seen timer overflows.
  const uint32_t seen = seen_timers();
  if (seen != seen_wait_timers_) {
    seen_wait_ = cycles_to_timer_overflow(seen);
    seen_wait_timers_ = seen;
  }
  return seen_wait_;
}

}  // namespace gba
