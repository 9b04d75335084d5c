#include "audio/apu.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <type_traits>

#include "audio/mp2k_shadow.h"
#include "platform/env.h"

namespace gba {
namespace {

constexpr uint32_t kClockHz = 16777216;
// Slots of an event below which produce_slot one at a time costs less.
constexpr uint32_t kFewSlots = 4;

inline int16_t clamp_side(int v) { return static_cast<int16_t>(std::clamp(v, -32767, 32767)); }

inline uint32_t pack(int left, int right) {
  return (static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16) | static_cast<uint16_t>(left);
}

// Register bytes that are decoded after a catch-up (SOUNDCNT_H and the FIFOs
// are handled apart); every other byte of 0x60-0xAF is ignored.
constexpr auto kCatchUpRegister = [] {
  std::array<bool, 0x50> t{};
  for (uint32_t off : {0x60, 0x62, 0x63, 0x64, 0x65, 0x68, 0x69, 0x6C, 0x6D, 0x70, 0x72, 0x73,
                       0x74, 0x75, 0x78, 0x79, 0x7C, 0x7D, 0x80, 0x81, 0x84, 0x88, 0x89})
    t[off - 0x60] = true;
  for (uint32_t off = 0x90; off <= 0x9F; ++off) t[off - 0x60] = true;
  return t;
}();

inline int16_t mono_of(uint32_t s) {
  const int l = static_cast<int16_t>(s & 0xFFFF);
  const int r = static_cast<int16_t>(s >> 16);
  return static_cast<int16_t>((l + r) / 2);
}

}  // namespace

namespace {
template <class T>
T* zeroed(size_t count) {
  static_assert(std::is_trivial_v<T>);
  void* p = std::calloc(count, sizeof(T));
  if (!p) throw std::bad_alloc();
  return static_cast<T*>(p);
}
}  // namespace

GbaApu::GbaApu()
    : ring_samples(zeroed<uint32_t>(kRingSize)),
      ring_tags(zeroed<uint8_t>(kRingSize)),
      history(zeroed<SampleHistoryRecord>(kHistorySize)),
      shadow(std::make_unique<Mp2kShadowState>()) {
  reset();
}

GbaApu::~GbaApu() = default;

void GbaApu::reset() {
  events_deferred = false;
  square1 = {};
  square2 = {};
  wave = {};
  noise = {};
  std::memset(wave_ram, 0, sizeof wave_ram);
  square1.duty = square2.duty = 2;
  square1.length = square2.length = 64;
  wave.length = 256;
  noise.length = 64;
  noise.lfsr = 0x7FFF;
  master_enable = 0;
  master_volume_left = master_volume_right = 7;
  std::memset(channel_enable, 0, sizeof channel_enable);
  psg_volume_code = 1;
  fifo_a = {};
  fifo_b = {};
  fifo_a_left = fifo_a_right = fifo_a_timer = fifo_a_full = 0;
  fifo_b_left = fifo_b_right = fifo_b_timer = fifo_b_full = 0;
  fifo_trace_next = fifo_trace_count = 0;
  soundbias = 0x200;
  cycles_per_sample = 512;
  cycle_accumulator = kEventCycles;
  slot_position = 0;
  std::memset(event_samples, 0, sizeof event_samples);
  std::memset(event_tags, 0, sizeof event_tags);
  std::memset(event_history, 0, sizeof event_history);
  ring_write = ring_read = 0;
  samples_generated = 0;
  // The arrays keep their bytes; only a run that covers a whole array still
  // holds from the new positions.
  if (ring_silent_entries < kRingSize) ring_silent_entries = 0;
  if (history_silent_records < kHistorySize) history_silent_records = 0;
  lowpass[0] = {};
  lowpass[1] = {};
}

// ---------------------------------------------------------------------------
// Register decode

void GbaApu::write_square_duty_length(SquareChannel& ch, uint8_t value) {
  ch.duty = static_cast<uint8_t>(value >> 6);
  ch.length = static_cast<uint8_t>(64 - (value & 63));
}

void GbaApu::write_envelope(uint8_t& step, uint8_t& increase, uint8_t& initial, uint8_t value) {
  step = value & 7;
  increase = (value >> 3) & 1;
  initial = value >> 4;
}

void GbaApu::trigger_square1() {
  SquareChannel& ch = square1;
  ch.active = 1;
  if (ch.length == 0) ch.length = 64;
  ch.phase = 0;
  ch.duty_position = 0;
  ch.volume = ch.envelope_initial;
  ch.envelope_timer = ch.length_timer = ch.sweep_timer = 0;
  if (ch.envelope_initial == 0 && ch.envelope_increase == 0) ch.active = 0;
}

void GbaApu::trigger_square2() {
  SquareChannel& ch = square2;
  ch.active = 1;
  if (ch.length == 0) ch.length = 64;
  ch.phase = 0;
  ch.duty_position = 0;
  ch.volume = ch.envelope_initial;
  ch.envelope_timer = ch.length_timer = 0;
  if (ch.envelope_initial == 0 && ch.envelope_increase == 0) ch.active = 0;
}

void GbaApu::trigger_wave() {
  if (wave.playback_enable) {
    wave.active = 1;
    if (wave.length == 0) wave.length = 256;
    wave.position = 0;
    wave.phase = 0;
    wave.length_timer = 0;
  } else {
    wave.active = 0;
  }
}

void GbaApu::trigger_noise() {
  NoiseChannel& ch = noise;
  ch.active = 1;
  if (ch.length == 0) ch.length = 64;
  ch.phase = 0;
  ch.envelope_timer = 0;
  ch.lfsr = 0x7FFF;
  ch.volume = ch.envelope_initial;
  ch.length_timer = 0;
  if (ch.envelope_initial == 0 && ch.envelope_increase == 0) ch.active = 0;
}

void GbaApu::write_register_u8(uint32_t offset, uint8_t v) {
  // SOUNDCNT_H applies to samples not yet produced, so no catch-up first;
  // the events that wait were made under the old settings.
  if (offset == 0x82 || offset == 0x83) settle();
  if (offset == 0x82) {
    psg_volume_code = v & 3;
    fifo_a_full = (v >> 2) & 1;
    fifo_b_full = (v >> 3) & 1;
    return;
  }
  if (offset == 0x83) {
    fifo_a_right = v & 1;
    fifo_a_left = (v >> 1) & 1;
    fifo_a_timer = (v >> 2) & 1;
    if (v & 0x08) fifo_clear_counts(fifo_a);
    fifo_b_right = (v >> 4) & 1;
    fifo_b_left = (v >> 5) & 1;
    fifo_b_timer = (v >> 6) & 1;
    if (v & 0x80) fifo_clear_counts(fifo_b);
    return;
  }
  if (offset < 0x60 || offset > 0xAF || !kCatchUpRegister[offset - 0x60]) return;
  catch_up();
  switch (offset) {
    case 0x60:
      square1.sweep_shift = v & 7;
      square1.sweep_decrease = (v >> 3) & 1;
      square1.sweep_time = (v >> 4) & 7;
      break;
    case 0x62: write_square_duty_length(square1, v); break;
    case 0x63: write_envelope(square1.envelope_step, square1.envelope_increase, square1.envelope_initial, v); break;
    case 0x64: square1.frequency = static_cast<uint16_t>((square1.frequency & 0x700) | v); break;
    case 0x65:
      square1.frequency = static_cast<uint16_t>((square1.frequency & 0xFF) | ((v & 7) << 8));
      square1.length_enable = (v >> 6) & 1;
      if (v & 0x80) trigger_square1();
      break;
    case 0x68: write_square_duty_length(square2, v); break;
    case 0x69: write_envelope(square2.envelope_step, square2.envelope_increase, square2.envelope_initial, v); break;
    case 0x6C: square2.frequency = static_cast<uint16_t>((square2.frequency & 0x700) | v); break;
    case 0x6D:
      square2.frequency = static_cast<uint16_t>((square2.frequency & 0xFF) | ((v & 7) << 8));
      square2.length_enable = (v >> 6) & 1;
      if (v & 0x80) trigger_square2();
      break;
    case 0x70:
      wave.two_banks = (v >> 5) & 1;
      wave.bank = (v >> 6) & 1;
      wave.playback_enable = (v >> 7) & 1;
      if (!wave.playback_enable) wave.active = 0;
      break;
    case 0x72: wave.length = static_cast<uint16_t>(256 - v); break;
    case 0x73:
      wave.volume_code = (v >> 5) & 3;
      wave.force75 = (v >> 7) & 1;
      break;
    case 0x74: wave.frequency = static_cast<uint16_t>((wave.frequency & 0x700) | v); break;
    case 0x75:
      wave.frequency = static_cast<uint16_t>((wave.frequency & 0xFF) | ((v & 7) << 8));
      wave.length_enable = (v >> 6) & 1;
      if (v & 0x80) trigger_wave();
      break;
    case 0x78: noise.length = static_cast<uint8_t>(64 - (v & 63)); break;
    case 0x79: write_envelope(noise.envelope_step, noise.envelope_increase, noise.envelope_initial, v); break;
    case 0x7C:
      noise.divisor_code = v & 7;
      noise.short_mode = (v >> 3) & 1;
      noise.clock_shift = v >> 4;
      break;
    case 0x7D:
      noise.length_enable = (v >> 6) & 1;
      if (v & 0x80) trigger_noise();
      break;
    case 0x80:
      master_volume_right = v & 7;
      master_volume_left = (v >> 4) & 7;
      break;
    case 0x81:
      for (int c = 0; c < 4; ++c) {
        channel_enable[c * 2 + 1] = (v >> c) & 1;
        channel_enable[c * 2] = (v >> (c + 4)) & 1;
      }
      break;
    case 0x84:
      master_enable = (v >> 7) & 1;
      if (!master_enable) {
        square1.active = square2.active = wave.active = noise.active = 0;
        fifo_reset(fifo_a);
        fifo_reset(fifo_b);
      }
      break;
    case 0x88: set_soundbias(static_cast<uint16_t>((soundbias & 0xFF00) | v)); break;
    case 0x89: set_soundbias(static_cast<uint16_t>((soundbias & 0x00FF) | (v << 8))); break;
    default:
      // Wave memory: the bank not selected for playback takes the byte.
      wave_ram[(wave.bank ? 0 : 16) + (offset - 0x90)] = v;
      break;
  }
}

void GbaApu::write_register_u16(uint32_t offset, uint16_t value) {
  write_register_u8(offset, static_cast<uint8_t>(value));
  write_register_u8(offset + 1, static_cast<uint8_t>(value >> 8));
}

void GbaApu::write_register_u32(uint32_t offset, uint32_t value) {
  if (offset == 0xA0) {
    fifo_push(fifo_a, value);
    return;
  }
  if (offset == 0xA4) {
    fifo_push(fifo_b, value);
    return;
  }
  for (uint32_t i = 0; i < 4; ++i) write_register_u8(offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

// ---------------------------------------------------------------------------
// Mix

uint32_t GbaApu::render_sample(uint32_t slot, bool include_fifos, int16_t* record) {
  if (!master_enable) return 0;
  const uint32_t p = cycles_per_sample;
  const uint32_t rate = kClockHz / p;
  // A channel that is off gives 0 and keeps its state: no call for it.
  const int c[4] = {sounds(square1) ? step_square(square1, true, p, rate) : 0,
                    sounds(square2) ? step_square(square2, false, p, rate) : 0,
                    sounds(wave) ? step_wave(wave, wave_ram, p, rate) : 0,
                    sounds(noise) ? step_noise(noise, p, rate) : 0};
  int lsum = 0, rsum = 0;
  for (int i = 0; i < 4; ++i) {
    if (channel_enable[i * 2]) lsum += c[i];
    if (channel_enable[i * 2 + 1]) rsum += c[i];
  }
  int left = 0, right = 0;
  static constexpr int kPsgDivisor[3] = {4, 2, 1};
  if (psg_volume_code < 3) {
    const int div = kPsgDivisor[psg_volume_code];
    left = ((lsum * master_volume_left) / 7) / div * 600;
    right = ((rsum * master_volume_right) / 7) / div * 600;
  }
  int fa = 0, fb = 0;
  if (include_fifos) {
    const uint32_t s = slot & 15;
    fa = fifo_a.samples[s];
    fb = fifo_b.samples[s];
    const int a = fa * (fifo_a_full ? 4 : 2);
    const int b = fb * (fifo_b_full ? 4 : 2);
    left += ((fifo_a_left ? a : 0) + (fifo_b_left ? b : 0)) * 48;
    right += ((fifo_a_right ? a : 0) + (fifo_b_right ? b : 0)) * 48;
  }
  left = clamp_side(left);
  right = clamp_side(right);
  if (record) {
    for (int i = 0; i < 4; ++i) record[i] = static_cast<int16_t>(c[i]);
    record[4] = static_cast<int16_t>(fa);
    record[5] = static_cast<int16_t>(fb);
  }
  return pack(left, right);
}

// ---------------------------------------------------------------------------
// Time base

uint32_t GbaApu::samples_per_event() const { return std::min<uint32_t>(16, kEventCycles / cycles_per_sample); }

uint32_t GbaApu::cycles_to_next_event() const {
  // An event that completed and waits is behind; the next is the one after.
  if (cycle_accumulator >= kEventCycles && !events_deferred) return 1;
  return kEventCycles - cycle_accumulator % kEventCycles;
}

void GbaApu::set_soundbias(uint16_t value) {
  soundbias = value;
  cycles_per_sample = 512u >> (value >> 14);
}

bool GbaApu::shadow_mixing() const { return shadow->enabled && kClockHz / cycles_per_sample == 65536; }

void GbaApu::produce_slot(uint32_t k) {
  if (shadow_mixing()) {
    produce_shadow_slot(k);
    return;
  }
  int16_t rec[6] = {};
  const uint32_t sample = render_sample(k, true, rec);
  lowpass[0].primed = lowpass[1].primed = 0;
  event_samples[k] = sample;
  event_tags[k] = static_cast<uint8_t>((soundbias >> 14) + 1);
  event_history[k] = {mono_of(sample), {rec[0], rec[1], rec[2], rec[3]}, rec[4], rec[5]};
  slot_position = k + 1;
}

void GbaApu::catch_up() {
  settle();
  const uint32_t due = std::min(samples_per_event(), cycle_accumulator / cycles_per_sample);
  for (uint32_t k = slot_position; k < due; ++k) produce_slot(k);
}

namespace {

// One entry into the ring, on local copies of its two positions: a full
// ring drops its oldest entry.
inline void ring_put(uint32_t* samples, uint8_t* tags, uint64_t& w, uint64_t& r, uint32_t sample, uint8_t tag) {
  const uint32_t at = static_cast<uint32_t>(w % GbaApu::kRingSize);
  samples[at] = sample;
  tags[at] = tag;
  w = (w + 1) % GbaApu::kRingSize;
  if (w == r) r = (r + 1) % GbaApu::kRingSize;
}

}  // namespace

void GbaApu::write_silence(uint64_t slots, uint8_t tag) {
  // Silent records and ring entries in contiguous runs: the same bytes as
  // slot-by-slot ring_put and history writes.
  const uint64_t end = (ring_write % kRingSize + slots) % kRingSize;
  if (ring_silent_tag != tag) ring_silent_entries = 0;
  if (history_silent_records < kHistorySize) {
    SampleHistoryRecord* const records = history.get();
    if (slots >= kHistorySize) {
      std::memset(records, 0, size_t(kHistorySize) * sizeof records[0]);
    } else {
      const uint64_t at = samples_generated % kHistorySize;
      const uint64_t head = std::min<uint64_t>(slots, kHistorySize - at);
      std::memset(records + at, 0, size_t(head) * sizeof records[0]);
      // The parts past the wrap are empty but at a wrap: no call for them.
      if (slots != head) std::memset(records, 0, size_t(slots - head) * sizeof records[0]);
    }
    history_silent_records = uint32_t(std::min<uint64_t>(uint64_t(history_silent_records) + slots, kHistorySize));
  }
  if (ring_silent_entries < kRingSize) {
    uint32_t* const samples = ring_samples.get();
    uint8_t* const tags = ring_tags.get();
    const uint64_t filled = std::min<uint64_t>(slots, kRingSize);
    // Only the last kRingSize entries survive; they end where the writes end.
    const uint64_t start = (end + kRingSize - filled % kRingSize) % kRingSize;
    const uint64_t head = std::min<uint64_t>(filled, kRingSize - start);
    std::memset(samples + start, 0, size_t(head) * sizeof samples[0]);
    std::memset(tags + start, tag, size_t(head));
    if (filled != head) {
      std::memset(samples, 0, size_t(filled - head) * sizeof samples[0]);
      std::memset(tags, tag, size_t(filled - head));
    }
    ring_silent_entries = uint32_t(std::min<uint64_t>(uint64_t(ring_silent_entries) + filled, kRingSize));
    ring_silent_tag = tag;
  }
}

inline void GbaApu::push_silence(uint64_t slots) {
  if (slots == 0) return;
  const uint8_t tag = static_cast<uint8_t>((soundbias >> 14) + 1);
  // Silence over silence, the usual case of a unit that is off, writes
  // nothing: every record and entry holds these bytes already, and only the
  // positions move.
  if (ring_silent_tag != tag || ring_silent_entries < kRingSize || history_silent_records < kHistorySize) {
    write_silence(slots, tag);
  }
  move_ring(slots);
  samples_generated += slots;
}

void GbaApu::move_ring(uint64_t slots) {
  // The ring keeps at most kRingSize - 1 entries: a full ring drops its
  // oldest for each new one.
  const uint64_t end = (ring_write % kRingSize + slots) % kRingSize;
  const uint64_t held = (ring_write + kRingSize - ring_read) % kRingSize;
  const uint64_t now_held = std::min<uint64_t>(held + slots, kRingSize - 1);
  ring_write = end;
  ring_read = (end + kRingSize - now_held) % kRingSize;
}

bool GbaApu::silent() const { return !master_enable && !shadow_mixing(); }

void GbaApu::finish_event() {
  const uint32_t s = samples_per_event();
  // While the unit is off and no shadow mix runs, every slot not yet made is
  // silence (the FIFO samples left out of its record), as produce_slot would
  // make it; those go to the ring and the history without the event arrays.
  // A few slots cost less one at a time than in runs, whose loops each
  // channel and the mix set up once.
  if (!silent() && slot_position + kFewSlots <= s && !shadow_mixing()) {
    produce_slots(slot_position, s);
  } else if (!silent()) {
    for (uint32_t k = slot_position; k < s; ++k) produce_slot(k);
  }
  const uint32_t made = std::min(slot_position, s);
  // The event's slots go to the history and the ring in one pass, each
  // slot's record at its count of samples made.
  uint64_t w = ring_write;
  uint64_t r = ring_read;
  for (uint32_t i = 0; i < made; ++i) {
    history[(samples_generated + i) % kHistorySize] = event_history[i];
    ring_put(ring_samples.get(), ring_tags.get(), w, r, event_samples[i], event_tags[i]);
  }
  ring_write = w;
  ring_read = r;
  samples_generated += made;
  if (made != 0) {
    ring_silent_entries = 0;
    history_silent_records = 0;
  }
  if (made < s) {
    lowpass[0].primed = lowpass[1].primed = 0;
    std::memset(event_samples + made, 0, (s - made) * sizeof event_samples[0]);
    push_silence(s - made);
  }
  slot_position = 0;
  const int8_t ha = fifo_a.samples[s - 1];
  const int8_t hb = fifo_b.samples[s - 1];
  std::memset(fifo_a.samples, ha, sizeof fifo_a.samples);
  std::memset(fifo_b.samples, hb, sizeof fifo_b.samples);
}

namespace {

// The mix of render_sample over a run of slots that all take the same FIFO
// samples, with the PSG divisor fixed (4, 2 or 1; 0 for the PSG muted):
// each slot's sample and its history record. A slot's mix depends on its
// four channel outputs alone, which hold over runs of slots (a channel's
// output changes at its edges only): a slot whose outputs are those of the
// slot before takes that slot's sample and record.
template <int kDivisor>
void mix_run(const GbaApu& a, const int16_t (*c)[GbaApu::kRunSlots], uint32_t n, int8_t fifo_a, int8_t fifo_b,
             uint32_t* samples, SampleHistoryRecord* records) {
  int left_on[4], right_on[4];
  for (int i = 0; i < 4; ++i) {
    left_on[i] = a.channel_enable[i * 2] ? 1 : 0;
    right_on[i] = a.channel_enable[i * 2 + 1] ? 1 : 0;
  }
  const int volume_left = a.master_volume_left, volume_right = a.master_volume_right;
  const int ga = fifo_a * (a.fifo_a_full ? 4 : 2), gb = fifo_b * (a.fifo_b_full ? 4 : 2);
  const int fifo_left = ((a.fifo_a_left ? ga : 0) + (a.fifo_b_left ? gb : 0)) * 48;
  const int fifo_right = ((a.fifo_a_right ? ga : 0) + (a.fifo_b_right ? gb : 0)) * 48;
  // Where any channel's output differs from the slot before's.
  uint16_t changed[GbaApu::kRunSlots];
  changed[0] = 1;
  for (uint32_t i = 1; i < n; ++i)
    changed[i] = static_cast<uint16_t>((c[0][i] ^ c[0][i - 1]) | (c[1][i] ^ c[1][i - 1]) | (c[2][i] ^ c[2][i - 1]) |
                                       (c[3][i] ^ c[3][i - 1]));
  for (uint32_t i = 0; i < n;) {
    const int lsum = left_on[0] * c[0][i] + left_on[1] * c[1][i] + left_on[2] * c[2][i] + left_on[3] * c[3][i];
    const int rsum = right_on[0] * c[0][i] + right_on[1] * c[1][i] + right_on[2] * c[2][i] + right_on[3] * c[3][i];
    int l = 0, r = 0;
    if constexpr (kDivisor != 0) {
      l = ((lsum * volume_left) / 7) / kDivisor * 600;
      r = ((rsum * volume_right) / 7) / kDivisor * 600;
    }
    const int left = std::clamp(l + fifo_left, -32767, 32767);
    const int right = std::clamp(r + fifo_right, -32767, 32767);
    const uint32_t sample = (static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16) | static_cast<uint16_t>(left);
    const SampleHistoryRecord record = {
        static_cast<int16_t>((left + right) / 2), {c[0][i], c[1][i], c[2][i], c[3][i]}, fifo_a, fifo_b};
    // The run of slots this one's outputs hold for, four flags at a time.
    uint32_t end = i + 1;
    for (uint64_t four; end + 4 <= n; end += 4) {
      std::memcpy(&four, changed + end, sizeof four);
      if (four != 0) break;
    }
    while (end < n && changed[end] == 0) ++end;
    std::fill(samples + i, samples + end, sample);
    std::fill(records + i, records + end, record);
    i = end;
  }
}

// `n` slots (at most kRunSlots) that take the same FIFO samples: each
// channel steps them in a loop of its own (a channel's output depends on
// its own state alone), then the mix goes over them at once.
void run_and_mix(GbaApu& a, uint32_t n, int8_t fifo_a, int8_t fifo_b, uint32_t* samples, SampleHistoryRecord* records) {
  const uint32_t p = a.cycles_per_sample;
  const uint32_t rate = kClockHz / p;
  int16_t c[4][GbaApu::kRunSlots];
  run_square(a.square1, true, p, rate, c[0], n);
  run_square(a.square2, false, p, rate, c[1], n);
  run_wave(a.wave, a.wave_ram, p, rate, c[2], n);
  run_noise(a.noise, p, rate, c[3], n);
  switch (a.psg_volume_code) {
    case 0: mix_run<4>(a, c, n, fifo_a, fifo_b, samples, records); break;
    case 1: mix_run<2>(a, c, n, fifo_a, fifo_b, samples, records); break;
    case 2: mix_run<1>(a, c, n, fifo_a, fifo_b, samples, records); break;
    default: mix_run<0>(a, c, n, fifo_a, fifo_b, samples, records); break;
  }
}

}  // namespace

void GbaApu::produce_slots(uint32_t from, uint32_t to) {
  // The slots as produce_slot makes them one by one (the unit on, no shadow
  // mix), in runs of slots that take the same FIFO samples.
  for (uint32_t k = from; k < to;) {
    const int8_t fa = fifo_a.samples[k & 15];
    const int8_t fb = fifo_b.samples[k & 15];
    uint32_t end = k + 1;
    while (end < to && fifo_a.samples[end & 15] == fa && fifo_b.samples[end & 15] == fb) ++end;
    run_and_mix(*this, end - k, fa, fb, event_samples + k, event_history + k);
    k = end;
  }
  std::memset(event_tags + from, (soundbias >> 14) + 1, to - from);
  lowpass[0].primed = lowpass[1].primed = 0;
  slot_position = to;
}

void GbaApu::finish_whole_events(uint32_t events) {
  // Each event as finish_event() makes it from slot 0: every slot rendered
  // with the FIFO samples the event before left held in all of them, then
  // the history and the ring in order.
  const uint32_t s = samples_per_event();
  const uint64_t slots = uint64_t(events) * s;
  const uint8_t tag = static_cast<uint8_t>((soundbias >> 14) + 1);
  const int8_t fa = fifo_a.samples[s - 1];
  const int8_t fb = fifo_b.samples[s - 1];
  uint32_t samples[kRunSlots];
  SampleHistoryRecord records[kRunSlots];
  for (uint64_t done = 0; done < slots;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kRunSlots, slots - done));
    run_and_mix(*this, n, fa, fb, samples, records);
    // The records and the ring entries in at most two spans each (n is
    // below both sizes): the bytes and positions of slot-by-slot writes.
    const uint64_t at = samples_generated % kHistorySize;
    const uint64_t head = std::min<uint64_t>(n, kHistorySize - at);
    std::memcpy(&history[at], records, head * sizeof records[0]);
    std::memcpy(&history[0], records + head, (n - head) * sizeof records[0]);
    const uint64_t ring_at = ring_write % kRingSize;
    const uint64_t ring_head = std::min<uint64_t>(n, kRingSize - ring_at);
    std::memcpy(&ring_samples[ring_at], samples, ring_head * sizeof samples[0]);
    std::memset(&ring_tags[ring_at], tag, ring_head);
    std::memcpy(&ring_samples[0], samples + ring_head, (n - ring_head) * sizeof samples[0]);
    std::memset(&ring_tags[0], tag, n - ring_head);
    move_ring(n);
    samples_generated += n;
    done += n;
    // The last event's slots stay in the event's arrays, as finish_event()
    // leaves them.
    if (done == slots) {
      for (uint32_t k = 0; k < s; ++k) {
        event_samples[k] = samples[n - s + k];
        event_tags[k] = tag;
        event_history[k] = records[n - s + k];
      }
    }
  }
  ring_silent_entries = 0;
  history_silent_records = 0;
  lowpass[0].primed = lowpass[1].primed = 0;
  slot_position = 0;
}

void GbaApu::finish_events() {
  if (cycle_accumulator < kEventCycles) return;
  const uint32_t events = cycle_accumulator / kEventCycles;
  cycle_accumulator -= events * kEventCycles;
  uint32_t silent_events = events;
  if (slot_position != 0 || !silent()) {
    // An event with slots made, or one of a unit that sounds, goes through
    // finish_event; the events after it are silent ones if the unit is
    // silent once it is through.
    finish_event();
    if (!silent()) {
      if (shadow_mixing()) {
        for (uint32_t e = 1; e < events; ++e) finish_event();
      } else if (events > 1) {
        finish_whole_events(events - 1);
      }
      return;
    }
    silent_events = events - 1;
    if (silent_events == 0) return;
  }
  // Whole events of a silent unit from slot 0: each is finish_event with
  // every slot silence. The FIFO samples all take the event's last one, which
  // later events then keep: the same once as for every event.
  const uint32_t s = samples_per_event();
  lowpass[0].primed = lowpass[1].primed = 0;
  std::memset(event_samples, 0, s * sizeof event_samples[0]);
  push_silence(uint64_t(silent_events) * s);
  const int8_t ha = fifo_a.samples[s - 1];
  const int8_t hb = fifo_b.samples[s - 1];
  std::memset(fifo_a.samples, ha, sizeof fifo_a.samples);
  std::memset(fifo_b.samples, hb, sizeof fifo_b.samples);
}

// Armed as well as on: the player may switch it on between two events.
bool GbaApu::shadow_armed() const { return shadow->enabled || shadow->entry_count > 0; }

static_assert(kClockHz / GbaApu::kShadowCyclesPerSample == 65536);

// ---------------------------------------------------------------------------
// Pulls

template <typename Out>
size_t GbaApu::pull_tagged(Out out, size_t max, uint32_t* rate_out) {
  settle();
  if (max == 0) return 0;
  while (ring_read != ring_write) {
    const uint8_t tag = ring_tags[ring_read];
    if (tag >= 1 && tag <= 4) {
      if (rate_out) *rate_out = 32768u << (tag - 1);
      // Span by span up to the ring's end or the write position, each as
      // far as the tag holds.
      size_t n = 0;
      uint64_t rd = ring_read;
      while (n < max && rd != ring_write) {
        const uint64_t end = ring_write > rd ? ring_write : kRingSize;
        const size_t span = static_cast<size_t>(std::min<uint64_t>(end - rd, max - n));
        // The run of the tag first, eight tags at a time, then its samples
        // in one block.
        const uint8_t* const tags = &ring_tags[rd];
        const uint64_t eight = 0x0101010101010101ull * tag;
        size_t k = 0;
        for (uint64_t word; k + 8 <= span; k += 8) {
          std::memcpy(&word, tags + k, 8);
          if (word != eight) break;
        }
        while (k < span && tags[k] == tag) ++k;
        out(n, &ring_samples[rd], k);
        n += k;
        rd = (rd + k) % kRingSize;
        if (k < span) break;
      }
      ring_read = rd;
      return n;
    }
    ring_read = (ring_read + 1) % kRingSize;
  }
  return 0;
}

template <typename Out>
size_t GbaApu::pull_untagged(Out out, size_t max) {
  settle();
  size_t n = 0;
  while (n < max && ring_read != ring_write) {
    out(n++, ring_samples[ring_read]);
    ring_read = (ring_read + 1) % kRingSize;
  }
  return n;
}

size_t GbaApu::pull_frames(uint32_t* dst, size_t max, uint32_t* rate_out) {
  if (!dst) return 0;
  return pull_tagged(
      [dst](size_t at, const uint32_t* from, size_t count) { std::memcpy(dst + at, from, count * sizeof *from); }, max,
      rate_out);
}

size_t GbaApu::pull_mono(int16_t* dst, size_t max) {
  if (!dst) return 0;
  return pull_untagged([dst](size_t i, uint32_t s) { dst[i] = mono_of(s); }, max);
}

size_t GbaApu::pull_mono_rate(int16_t* dst, size_t max, uint32_t* rate_out) {
  if (!dst) return 0;
  return pull_tagged(
      [dst](size_t at, const uint32_t* from, size_t count) {
        for (size_t i = 0; i < count; ++i) dst[at + i] = mono_of(from[i]);
      },
      max, rate_out);
}

size_t GbaApu::pull_raw(uint32_t* dst, size_t max) {
  if (!dst) return 0;
  return pull_untagged([dst](size_t i, uint32_t s) { dst[i] = s; }, max);
}

size_t GbaApu::pull_stereo_or_mono(void* dst, size_t max, bool stereo, uint32_t* rate_out) {
  if (!dst) return 0;
  if (stereo) {
    auto* d = static_cast<uint32_t*>(dst);
    return rate_out ? pull_frames(d, max, rate_out) : pull_raw(d, max);
  }
  auto* d = static_cast<int16_t*>(dst);
  return rate_out ? pull_mono_rate(d, max, rate_out) : pull_mono(d, max);
}

size_t GbaApu::copy_history(uint64_t start, size_t max, SampleHistoryRecord* dst, uint64_t* actual_start) {
  settle();
  uint64_t dummy = 0;
  if (!actual_start) actual_start = &dummy;
  if (!history || max == 0 || !dst) {
    *actual_start = start;
    return 0;
  }
  const uint64_t oldest = samples_generated >= kHistorySize ? samples_generated - kHistorySize : 0;
  const uint64_t s = std::max(start, oldest);
  *actual_start = s;
  if (s >= samples_generated) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(max, samples_generated - s));
  for (size_t i = 0; i < n; ++i) dst[i] = history[(s + i) % kHistorySize];
  return n;
}

}  // namespace gba

uint32_t gba_apu_cycles_to_next_event(const gba::GbaApu* apu) { return apu ? apu->cycles_to_next_event() : 1; }
