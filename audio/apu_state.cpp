// The sound unit's snapshot body ("AUD0"): channels, FIFOs, timing, the output
// ring and the event in progress. Tags, history and shadow state stay out.
#include <cstring>

#include "audio/apu.h"

namespace gba {
namespace {

constexpr size_t kSquareBytes = 36;
constexpr size_t kSquare2Bytes = 28;
constexpr size_t kWaveBytes = 24;
constexpr size_t kNoiseBytes = 24;
constexpr size_t kFifoBytes = 60;
// Bytes after the ring length field: samples, two indices, count, event, slot.
constexpr size_t kRingTailBytes = 65536 + 8 + 8 + 8 + 64 + 4;

inline void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
template <typename T>
void append_le(std::vector<uint8_t>& out, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}

void encode_square(const SquareChannel& c, uint8_t* r) {
  std::memset(r, 0, kSquareBytes);
  r[0] = c.active;
  r[1] = c.duty;
  r[2] = c.length;
  r[3] = c.length_enable;
  r[4] = c.envelope_initial;
  r[5] = c.envelope_increase;
  r[6] = c.envelope_step;
  r[7] = c.volume;
  put16(r + 8, c.frequency);
  put32(r + 12, c.phase);
  r[16] = c.duty_position;
  put32(r + 20, c.envelope_timer);
  put32(r + 24, c.length_timer);
  r[28] = c.sweep_shift;
  r[29] = c.sweep_decrease;
  r[30] = c.sweep_time;
  put32(r + 32, c.sweep_timer);
}

SquareChannel decode_square(const uint8_t* r, bool with_sweep) {
  SquareChannel c{};
  c.active = r[0];
  c.duty = r[1];
  c.length = r[2];
  c.length_enable = r[3];
  c.envelope_initial = r[4];
  c.envelope_increase = r[5];
  c.envelope_step = r[6];
  c.volume = r[7];
  c.frequency = get16(r + 8);
  c.phase = get32(r + 12);
  c.duty_position = r[16];
  c.envelope_timer = get32(r + 20);
  c.length_timer = get32(r + 24);
  if (with_sweep) {
    c.sweep_shift = r[28];
    c.sweep_decrease = r[29];
    c.sweep_time = r[30];
    c.sweep_timer = get32(r + 32);
  }
  return c;
}

void encode_wave(const WaveChannel& c, uint8_t* r) {
  std::memset(r, 0, kWaveBytes);
  r[0] = c.active;
  r[1] = c.playback_enable;
  r[2] = c.two_banks;
  r[3] = c.bank;
  put16(r + 4, c.length);
  r[6] = c.length_enable;
  r[7] = c.volume_code;
  r[8] = c.force75;
  put16(r + 10, c.frequency);
  put32(r + 12, c.phase);
  r[16] = c.position;
  put32(r + 20, c.length_timer);
}

WaveChannel decode_wave(const uint8_t* r) {
  WaveChannel c{};
  c.active = r[0];
  c.playback_enable = r[1];
  c.two_banks = r[2];
  c.bank = r[3];
  c.length = get16(r + 4);
  c.length_enable = r[6];
  c.volume_code = r[7];
  c.force75 = r[8];
  c.frequency = get16(r + 10);
  c.phase = get32(r + 12);
  c.position = r[16];
  c.length_timer = get32(r + 20);
  return c;
}

void encode_noise(const NoiseChannel& c, uint8_t* r) {
  std::memset(r, 0, kNoiseBytes);
  r[0] = c.active;
  r[1] = c.length;
  r[2] = c.length_enable;
  r[3] = c.envelope_initial;
  r[4] = c.envelope_increase;
  r[5] = c.envelope_step;
  r[6] = c.volume;
  r[7] = c.divisor_code;
  r[8] = c.short_mode;
  r[9] = c.clock_shift;
  put16(r + 10, c.lfsr);
  put32(r + 12, c.phase);
  put32(r + 16, c.envelope_timer);
  put32(r + 20, c.length_timer);
}

NoiseChannel decode_noise(const uint8_t* r) {
  NoiseChannel c{};
  c.active = r[0];
  c.length = r[1];
  c.length_enable = r[2];
  c.envelope_initial = r[3];
  c.envelope_increase = r[4];
  c.envelope_step = r[5];
  c.volume = r[6];
  c.divisor_code = r[7];
  c.short_mode = r[8];
  c.clock_shift = r[9];
  c.lfsr = get16(r + 10);
  c.phase = get32(r + 12);
  c.envelope_timer = get32(r + 16);
  c.length_timer = get32(r + 20);
  return c;
}

void encode_fifo(const DirectSoundFifo& f, uint8_t* r) {
  std::memset(r, 0, kFifoBytes);
  for (int i = 0; i < 8; ++i) put32(r + 4 * i, f.words[i]);
  r[32] = f.write;
  r[33] = f.read;
  r[34] = f.count;
  put32(r + 36, f.shift_word);
  r[40] = f.bytes_remaining;
  std::memcpy(r + 41, f.samples, 16);
}

DirectSoundFifo decode_fifo(const uint8_t* r) {
  DirectSoundFifo f{};
  for (int i = 0; i < 8; ++i) f.words[i] = get32(r + 4 * i);
  f.write = r[32];
  f.read = r[33];
  f.count = r[34];
  f.shift_word = get32(r + 36);
  f.bytes_remaining = r[40];
  std::memcpy(f.samples, r + 41, 16);
  return f;
}

// Indices that the stepping and the FIFOs use to address their tables.
bool records_in_range(const SquareChannel& s1, const SquareChannel& s2, const NoiseChannel& n, const DirectSoundFifo& a,
                      const DirectSoundFifo& b) {
  auto square_ok = [](const SquareChannel& s) { return s.duty <= 3 && s.duty_position <= 7; };
  auto fifo_ok = [](const DirectSoundFifo& f) { return f.write <= 7 && f.read <= 7 && f.count <= 8; };
  return square_ok(s1) && square_ok(s2) && n.divisor_code <= 7 && fifo_ok(a) && fifo_ok(b);
}

}  // namespace

void GbaApu::save_state(std::vector<uint8_t>& out) {
  settle();
  const size_t base = out.size();
  out.resize(base + 298);
  uint8_t* p = out.data() + base;
  encode_square(square1, p);
  uint8_t sq2[kSquareBytes];
  encode_square(square2, sq2);
  std::memcpy(p + 36, sq2, kSquare2Bytes);
  encode_wave(wave, p + 64);
  encode_noise(noise, p + 88);
  std::memcpy(p + 112, wave_ram, 32);
  p[144] = master_enable;
  p[145] = master_volume_left;
  p[146] = master_volume_right;
  std::memcpy(p + 147, channel_enable, 8);
  p[155] = psg_volume_code;
  encode_fifo(fifo_a, p + 156);
  encode_fifo(fifo_b, p + 216);
  const uint8_t flags[8] = {fifo_a_left, fifo_a_right, fifo_a_timer, fifo_a_full,
                            fifo_b_left, fifo_b_right, fifo_b_timer, fifo_b_full};
  std::memcpy(p + 276, flags, 8);
  put16(p + 284, soundbias);
  put32(p + 286, cycles_per_sample);
  put32(p + 290, cycle_accumulator);
  put32(p + 294, kRingSize);
  out.reserve(base + kStateBodySize);
  for (uint32_t i = 0; i < kRingSize; ++i) append_le<uint32_t>(out, ring_samples[i]);
  append_le<uint64_t>(out, ring_write);
  append_le<uint64_t>(out, ring_read);
  append_le<uint64_t>(out, samples_generated);
  for (uint32_t i = 0; i < 16; ++i) append_le<uint32_t>(out, event_samples[i]);
  append_le<uint32_t>(out, slot_position);
}

void GbaApu::load_state(SnapshotCursor& in) {
  // A saved state is taken settled: nothing of the unit before it waits.
  events_deferred = false;
  // The ring is read anew and the positions move.
  ring_silent_entries = 0;
  if (history_silent_records < kHistorySize) history_silent_records = 0;
  // Records: a short record reads as all zero.
  uint8_t sq1[kSquareBytes], sq2[kSquareBytes] = {}, wv[kWaveBytes], nz[kNoiseBytes];
  uint8_t wram[32], fa[kFifoBytes], fb[kFifoBytes];
  in.read_bytes(sq1, kSquareBytes);
  in.read_bytes(sq2, kSquare2Bytes);
  in.read_bytes(wv, kWaveBytes);
  in.read_bytes(nz, kNoiseBytes);
  in.read_bytes(wram, 32);
  const uint8_t me = in.read_le<uint8_t>();
  const uint8_t mvl = in.read_le<uint8_t>();
  const uint8_t mvr = in.read_le<uint8_t>();
  uint8_t enables[8];
  for (auto& e : enables) e = in.read_le<uint8_t>();
  const uint8_t psg = in.read_le<uint8_t>();
  in.read_bytes(fa, kFifoBytes);
  in.read_bytes(fb, kFifoBytes);
  uint8_t flags[8];
  for (auto& f : flags) f = in.read_le<uint8_t>();

  const SquareChannel s1 = decode_square(sq1, true);
  const SquareChannel s2 = decode_square(sq2, false);
  const WaveChannel w = decode_wave(wv);
  const NoiseChannel n = decode_noise(nz);
  const DirectSoundFifo a = decode_fifo(fa);
  const DirectSoundFifo b = decode_fifo(fb);
  // A record whose table indices are out of range would make the stepping read
  // past its tables: refuse the body before anything is applied.
  if (!records_in_range(s1, s2, n, a, b)) {
    in.ok = false;
    return;
  }
  square1 = s1;
  square2 = s2;
  wave = w;
  noise = n;
  std::memcpy(wave_ram, wram, 32);
  master_enable = me ? 1 : 0;
  master_volume_left = mvl;
  master_volume_right = mvr;
  for (int i = 0; i < 8; ++i) channel_enable[i] = enables[i] ? 1 : 0;
  psg_volume_code = psg;
  fifo_a = a;
  fifo_b = b;
  uint8_t* dst[8] = {&fifo_a_left, &fifo_a_right, &fifo_a_timer, &fifo_a_full,
                     &fifo_b_left, &fifo_b_right, &fifo_b_timer, &fifo_b_full};
  for (int i = 0; i < 8; ++i) *dst[i] = flags[i] ? 1 : 0;

  soundbias = in.read_le<uint16_t>();
  cycles_per_sample = in.read_le<uint32_t>();
  cycle_accumulator = in.read_le<uint32_t>();

  const uint32_t ring_length = in.read_le<uint32_t>();
  if (ring_length != kRingSize || !in.ok || in.remaining() < kRingTailBytes) {
    in.ok = false;
    return;
  }
  std::memset(ring_tags.get(), 0, kRingSize);
  for (uint32_t i = 0; i < kRingSize; ++i) ring_samples[i] = in.read_le<uint32_t>();
  const uint64_t wi = in.read_le<uint64_t>();
  const uint64_t ri = in.read_le<uint64_t>();
  if (wi >= kRingSize || ri >= kRingSize) {
    in.ok = false;
    return;
  }
  ring_write = wi;
  ring_read = ri;
  samples_generated = in.read_le<uint64_t>();
  for (auto& s : event_samples) s = in.read_le<uint32_t>();
  slot_position = in.read_le<uint32_t>();
  if (slot_position > 16) {
    in.ok = false;
    std::memset(event_tags, 0, sizeof event_tags);
    return;
  }
  if (master_volume_left > 7 || master_volume_right > 7 || psg_volume_code > 3 ||
      cycles_per_sample != (512u >> (soundbias >> 14)) || cycle_accumulator > kEventCycles) {
    in.ok = false;
  }
  std::memset(event_tags, 0, sizeof event_tags);
}

}  // namespace gba
