// Direct-sound FIFOs A and B and their pop trace.
#include <algorithm>
#include <cstring>

#include "audio/apu.h"
#include "platform/switches.h"

namespace gba {
// The FIFO's fill is the distance of its 3-bit write and read positions, so
// it holds at most seven words: a write always stores and moves on, and an
// eighth makes the FIFO read as empty (the handheld's sound FIFO cartridges
// see a refill asked for after eight words were written).
void GbaApu::fifo_push(DirectSoundFifo& f, uint32_t word) {
  f.words[f.write & 7] = word;
  f.write = static_cast<uint8_t>((f.write + 1) & 7);
  f.count = static_cast<uint8_t>((f.write - f.read) & 7);
}

void GbaApu::fifo_pop(DirectSoundFifo& f, int which) {
  if (f.bytes_remaining == 0 && f.count > 0) {
    f.shift_word = f.words[f.read & 7];
    f.read = static_cast<uint8_t>((f.read + 1) & 7);
    --f.count;
    f.bytes_remaining = 4;
  }
  const int8_t sample = static_cast<int8_t>(f.shift_word & 0xFF);
  const uint32_t s = samples_per_event();
  const uint32_t p = cycles_per_sample;
  const uint32_t d = cycle_accumulator < kEventCycles ? kEventCycles - cycle_accumulator : 1;
  const uint32_t e = std::min(s, (p + d - 1) / p);
  const uint32_t first = s - e;
  for (uint32_t k = first; k < s; ++k) f.samples[k] = sample;

  if (gba_audio_fifo_trace_enabled()) {
    if (!fifo_trace) fifo_trace.reset(new FifoTraceRecord[kFifoTraceSize]());
    FifoTraceRecord& r = fifo_trace[fifo_trace_next];
    r = FifoTraceRecord{};
    r.base = samples_generated;
    r.fifo = static_cast<uint8_t>(which);
    r.until = d;
    r.start = first;
    r.slots = s;
    r.count = f.count;
    r.remaining = f.bytes_remaining;
    r.sample = sample;
    fifo_trace_next = (fifo_trace_next + 1) % kFifoTraceSize;
    if (fifo_trace_count < kFifoTraceSize) ++fifo_trace_count;
  }

  if (f.bytes_remaining > 0) {
    --f.bytes_remaining;
    f.shift_word >>= 8;
  }
}

bool GbaApu::fifo_wants_refill(int which) const { return (which == 0 ? fifo_a : fifo_b).count < 4; }

void GbaApu::on_timer_overflow(int timer) {
  // The sample popped goes to the slots of the event under way.
  settle();
  if (timer == fifo_a_timer) fifo_pop(fifo_a, 0);
  if (timer == fifo_b_timer) fifo_pop(fifo_b, 1);
}

void GbaApu::fifo_clear_counts(DirectSoundFifo& f) { f.write = f.read = f.count = 0; }

void GbaApu::fifo_reset(DirectSoundFifo& f) { f = {}; }

FifoStateReport GbaApu::fifo_state(int which) const {
  const DirectSoundFifo& f = which == 0 ? fifo_a : fifo_b;
  FifoStateReport r{};
  r.write = f.write;
  r.read = f.read;
  r.count = f.count;
  r.shift_word = f.shift_word;
  r.bytes_remaining = f.bytes_remaining;
  std::memcpy(r.samples, f.samples, sizeof r.samples);
  return r;
}

FifoTraceRecord GbaApu::fifo_trace_record(uint32_t index) const {
  if (!fifo_trace || index >= fifo_trace_count) return FifoTraceRecord{};
  const uint32_t at = (fifo_trace_next + kFifoTraceSize + index - fifo_trace_count) % kFifoTraceSize;
  return fifo_trace[at];
}

}  // namespace gba

bool gba_audio_fifo_trace_enabled() { return platform::switches().audio_fifo_trace; }
