// The handheld's sound unit: two square channels, a wave channel, a noise
// channel, the two direct-sound FIFOs, the 1,024-cycle event time base and the
// tagged output ring the audio pump pulls from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/sound_channels.h"

#include "audio/mp2k_detect.h"
#include "platform/snapshot_cursor.h"

namespace gba {

struct Mp2kShadowState;

// Signed 8-bit PCM queue fed by 32-bit stores to 0xA0 / 0xA4.
struct DirectSoundFifo {
  uint32_t words[8];
  uint8_t write;
  uint8_t read;
  uint8_t count;
  uint32_t shift_word;
  uint8_t bytes_remaining;
  int8_t samples[16];  // sample in effect at each output slot of the event
};

// One history entry: mono mix, the four tone outputs, FIFO A and B samples.
struct SampleHistoryRecord {
  int16_t mono;
  int16_t ch[4];
  int16_t fifo_a;
  int16_t fifo_b;
};
static_assert(sizeof(SampleHistoryRecord) == 14);

// One traced FIFO pop, laid out as its 32 little-endian bytes.
struct FifoTraceRecord {
  uint64_t base;  // samples generated so far
  uint8_t fifo;   // 0 = A, 1 = B
  uint8_t reserved0[3];
  uint32_t until;     // cycles to the end of the current event
  uint32_t start;     // first slot written
  uint32_t slots;     // samples per event
  uint8_t count;      // words queued after the load step
  uint8_t remaining;  // bytes remaining after the load step
  int8_t sample;      // the sample played
  uint8_t reserved1[5];
};
static_assert(sizeof(FifoTraceRecord) == 32);

// Debug report of one FIFO.
struct FifoStateReport {
  uint8_t write;
  uint8_t read;
  uint8_t count;
  uint32_t shift_word;
  uint8_t bytes_remaining;
  int8_t samples[16];
};

// Second-order 8 kHz low-pass applied to the tone channels while the shadow
// mix is live.
struct LowPassBiquad {
  uint32_t rate;
  float b0, b1, b2, a1, a2;
  float x1, x2;
  float y1, y2;
  uint8_t primed;
};

class GbaApu {
 public:
  static constexpr uint32_t kEventCycles = 1024;
  static constexpr uint32_t kRingSize = 16384;
  static constexpr uint32_t kHistorySize = 262144;
  static constexpr uint32_t kFifoTraceSize = 1024;
  static constexpr size_t kStateBodySize = 65926;
  // The shadow mixer runs at 65,536 slots a second of the 16 MiHz clock.
  static constexpr uint32_t kShadowCyclesPerSample = 256;

  GbaApu();
  ~GbaApu();
  GbaApu(const GbaApu&) = delete;
  GbaApu& operator=(const GbaApu&) = delete;

  void reset();

  // Register writes from the I/O block (offsets 0x60-0xAF).
  void write_register_u8(uint32_t offset, uint8_t value);
  void write_register_u16(uint32_t offset, uint16_t value);
  void write_register_u32(uint32_t offset, uint32_t value);

  // Time base. Ends every 1,024-cycle event that the cycles complete. While
  // no shadow mixer reads guest memory, completed events wait (up to
  // kDeferredEvents of them) and are made in one pass when anything reads
  // the unit or changes what its slots are made of: every such reader and
  // writer settles first, so the unit then holds what it would hold had each
  // event been made as it completed.
  static constexpr uint32_t kDeferredEvents = 64;
  // Slots made in one pass by finish_whole_events(): a multiple of every
  // event's slot count (16 at most).
  static constexpr uint32_t kRunSlots = 256;
  void advance(uint32_t cycles) {
    cycle_accumulator += cycles;
    if (cycle_accumulator < kEventCycles) return;
    if (cycle_accumulator < kDeferredEvents * kEventCycles && !shadow_armed()) {
      events_deferred = true;
      return;
    }
    events_deferred = false;
    finish_events();
  }
  // Makes the events that wait.
  void settle() {
    if (!events_deferred) return;
    events_deferred = false;
    finish_events();
  }
  void catch_up();
  uint32_t samples_per_event() const;
  uint32_t cycles_to_next_event() const;
  // Whether the machine must stop at each event of the time base. Only the
  // shadow mixer's slots read guest memory; every other slot depends on the
  // unit's own state alone, which register writes bring up to date first,
  // so those slots may be made at any later point of the same event.
  bool needs_event_stops() const { return cycles_per_sample == kShadowCyclesPerSample && shadow_armed(); }
  void set_soundbias(uint16_t value);

  // Mixing of one slot; returns (right << 16) | (left & 0xFFFF).
  uint32_t render_sample(uint32_t slot, bool include_fifos, int16_t* record);
  void trigger_square1();
  void trigger_square2();
  void trigger_wave();
  void trigger_noise();

  // Direct sound.
  void fifo_push(DirectSoundFifo& fifo, uint32_t word);
  void fifo_pop(DirectSoundFifo& fifo, int which);
  bool fifo_wants_refill(int which) const;
  void on_timer_overflow(int timer);
  static void fifo_clear_counts(DirectSoundFifo& fifo);
  static void fifo_reset(DirectSoundFifo& fifo);
  FifoStateReport fifo_state(int which) const;
  // Counts from the oldest record kept; all zero when out of range or when
  // nothing was traced.
  FifoTraceRecord fifo_trace_record(uint32_t index) const;

  // Output ring.
  size_t pull_frames(uint32_t* dst, size_t max, uint32_t* rate_out);
  size_t pull_mono(int16_t* dst, size_t max);
  size_t pull_stereo_or_mono(void* dst, size_t max, bool stereo, uint32_t* rate_out);
  size_t pull_mono_rate(int16_t* dst, size_t max, uint32_t* rate_out);
  size_t pull_raw(uint32_t* dst, size_t max);
  void empty_ring() {
    settle();
    ring_read = ring_write;
  }
  size_t ring_available() {
    settle();
    return static_cast<size_t>((ring_write + kRingSize - ring_read) % kRingSize);
  }
  size_t copy_history(uint64_t start, size_t max, SampleHistoryRecord* dst, uint64_t* actual_start);

  // Snapshot body ("AUD0").
  // Settles first: a saved state holds no event that waits.
  void save_state(std::vector<uint8_t>& out);
  void load_state(SnapshotCursor& cursor);

  // Shadow mixer of the cartridge's sound driver.
  Mp2kShadowState& mp2k_shadow() { return *shadow; }
  const Mp2kShadowState& mp2k_shadow() const { return *shadow; }
  void arm_mp2k_shadow(const std::vector<Mp2kSignature>& detections, const uint8_t* rom, size_t rom_size,
                       const uint8_t* ewram, size_t ewram_size, const uint8_t* iwram, size_t iwram_size,
                       bool default_on);
  void report_mp2k_shadow(const char* label) const;
  size_t mp2k_shadow_watch_addresses(uint32_t* out, size_t max) const;
  void mp2k_shadow_driver_tick(uint32_t pc, bool thumb);
  void set_mp2k_shadow_enabled(bool on);
  int16_t lowpass_step(int16_t value, LowPassBiquad& filter);

  // Out-of-line steps of the time base.
  void produce_slot(uint32_t k);
  void finish_event();
  void finish_events();
  // `events` whole events after the first of finish_events(), in one pass.
  void finish_whole_events(uint32_t events);

  // --- State (read directly by the debug server and the snapshot code) ---
  SquareChannel square1{};
  SquareChannel square2{};
  WaveChannel wave{};
  uint8_t wave_ram[32]{};
  NoiseChannel noise{};

  uint8_t master_enable = 0;
  uint8_t master_volume_left = 7;
  uint8_t master_volume_right = 7;
  // ch1 L, ch1 R, ch2 L, ch2 R, ch3 L, ch3 R, ch4 L, ch4 R
  uint8_t channel_enable[8]{};
  uint8_t psg_volume_code = 1;

  DirectSoundFifo fifo_a{};
  DirectSoundFifo fifo_b{};
  uint8_t fifo_a_left = 0, fifo_a_right = 0, fifo_a_timer = 0, fifo_a_full = 0;
  uint8_t fifo_b_left = 0, fifo_b_right = 0, fifo_b_timer = 0, fifo_b_full = 0;

  uint16_t soundbias = 0x200;
  uint32_t cycles_per_sample = 512;
  uint32_t cycle_accumulator = kEventCycles;
  uint32_t slot_position = 0;
  // Whether completed events wait to be made (see advance()); never part of
  // a saved state, which is taken settled.
  bool events_deferred = false;

  uint32_t event_samples[16]{};
  uint8_t event_tags[16]{};
  SampleHistoryRecord event_history[16]{};

  // The large arrays start zeroed from the allocator (fresh pages): nothing
  // is written to them before the unit makes sound.
  struct FreeArray {
    void operator()(void* p) const { std::free(p); }
  };
  template <class T>
  using ZeroedArray = std::unique_ptr<T[], FreeArray>;
  ZeroedArray<uint32_t> ring_samples;
  ZeroedArray<uint8_t> ring_tags;
  uint64_t ring_write = 0;
  uint64_t ring_read = 0;
  uint64_t samples_generated = 0;
  ZeroedArray<SampleHistoryRecord> history;
  // How many of the newest ring entries are known to be silence of tag
  // ring_silent_tag, and of the newest history records known to be zero (at
  // most the array's size: then the whole array is): a silent unit pushing
  // silence over silence only moves the positions. Writers other than the
  // unit's own (tests, a loaded state) leave these at 0.
  uint32_t ring_silent_entries = 0;
  uint8_t ring_silent_tag = 0;
  uint32_t history_silent_records = kHistorySize;

  std::unique_ptr<FifoTraceRecord[]> fifo_trace;  // kFifoTraceSize records
  uint32_t fifo_trace_next = 0;
  uint32_t fifo_trace_count = 0;

  LowPassBiquad lowpass[2]{};
  std::unique_ptr<Mp2kShadowState> shadow;

 private:
  void write_square_duty_length(SquareChannel& ch, uint8_t value);
  void write_envelope(uint8_t& step, uint8_t& increase, uint8_t& initial, uint8_t value);
  void produce_shadow_slot(uint32_t k);
  // Slots [from, to) of the event, as produce_slot makes each, while the
  // unit is on and no shadow mix runs.
  void produce_slots(uint32_t from, uint32_t to);
  // The shadow mix makes the slots: it is on and the rate is its own.
  bool shadow_mixing() const;
  // Off, with no shadow mix: every slot is silence.
  bool silent() const;
  // `slots` silent slots into the history and the ring.
  void push_silence(uint64_t slots);
  // The ring's positions `slots` entries on, as slot-by-slot writes leave them.
  void move_ring(uint64_t slots);
  // The bytes of those slots where the history and the ring do not hold
  // silence of `tag` already (push_silence moves the positions).
  [[gnu::noinline]] void write_silence(uint64_t slots, uint8_t tag);
  bool shadow_armed() const;
  // `out(at, from, count)` takes each run of samples of one rate.
  template <typename Out>
  size_t pull_tagged(Out out, size_t max, uint32_t* rate_out);
  template <typename Out>
  size_t pull_untagged(Out out, size_t max);
};

}  // namespace gba

// C-callable bound for the machine-time advance: never 0.
uint32_t gba_apu_cycles_to_next_event(const gba::GbaApu* apu);

// VELMORANT_AUDIO_FIFO_TRACE, read once per process.
bool gba_audio_fifo_trace_enabled();

namespace gba {
using ::gba_apu_cycles_to_next_event;
using ::gba_audio_fifo_trace_enabled;
}  // namespace gba
