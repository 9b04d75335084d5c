// Event time base, output ring, history and the direct-sound FIFOs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/audio/apu_driver.h"

using audio_test::ApuDriver;
using audio_test::left_of;

TEST(ApuTiming, EventsCommitAtTheirRate) {
  ApuDriver d;
  EXPECT_EQ(d.apu.cycles_to_next_event(), 1u);
  d.apu.advance(1);
  // The completed event may wait; the next is counted from it.
  EXPECT_EQ(d.apu.cycles_to_next_event(), 1023u);
  d.apu.settle();
  EXPECT_EQ(d.apu.samples_generated, 2u);
  EXPECT_EQ(d.apu.cycles_to_next_event(), 1023u);
  d.apu.advance(1022);
  EXPECT_EQ(d.apu.cycles_to_next_event(), 1u);
  d.apu.advance(1);
  EXPECT_EQ(d.apu.cycles_to_next_event(), 1024u);
  d.apu.settle();
  EXPECT_EQ(d.apu.samples_generated, 4u);
  EXPECT_EQ(d.apu.cycles_to_next_event(), 1024u);
  EXPECT_EQ(gba_apu_cycles_to_next_event(&d.apu), 1024u);
  uint32_t buf[8], rate = 0;
  ASSERT_EQ(d.apu.pull_frames(buf, 8, &rate), 4u);
  EXPECT_EQ(rate, 32768u);

  // Each resolution: slots per event and the tagged rate.
  const struct {
    uint16_t bias;
    uint32_t slots, rate;
  } modes[] = {{0x0200, 2, 32768}, {0x4200, 4, 65536}, {0x8200, 8, 131072}, {0xC200, 16, 262144}};
  for (const auto& m : modes) {
    ApuDriver e;
    e.w16(0x88, m.bias);
    EXPECT_EQ(e.apu.samples_per_event(), m.slots);
    e.sync();
    e.drain();
    e.run(1024 * 10);
    uint32_t out[256];
    EXPECT_EQ(e.apu.pull_frames(out, 256, &rate), 10 * m.slots);
    EXPECT_EQ(rate, m.rate);
  }
}

TEST(ApuTiming, CatchUpProducesOnlyPastSlots) {
  ApuDriver d;
  d.w16(0x88, 0x4000);  // 65,536 Hz: 4 slots of 256 cycles
  d.sync();
  d.apu.advance(600);
  d.w8(0x80, 0x77);  // any catching-up register write
  EXPECT_EQ(d.apu.slot_position, 2u);
  // SOUNDCNT_H does not catch up.
  d.apu.advance(300);
  d.w8(0x82, 0x02);
  EXPECT_EQ(d.apu.slot_position, 2u);
}

TEST(ApuTiming, EventsInOneStepMatchSlotBySlotProduction) {
  // Many events in one step (as the machine runs the time base now) against
  // every slot made at its own time; with the unit off, on, and switched
  // off again with its FIFO samples left, at each resolution.
  for (uint16_t bias : {0x0200, 0x4200, 0x8200, 0xC200}) {
    ApuDriver batched, slots;
    for (ApuDriver* d : {&batched, &slots}) {
      d->w16(0x88, bias);
      d->w32(0xA0, 0x40302010);
    }
    const auto both = [&](auto&& f) {
      f(batched);
      f(slots);
    };
    for (int phase = 0; phase < 3; ++phase) {
      if (phase == 1) {
        both([](ApuDriver& d) {
          d.power_on();
          d.w16(0x62, 0xF080);  // square 1: duty 50 %, full volume
          d.w16(0x64, 0x8700);  // and started
        });
      }
      if (phase == 2) both([](ApuDriver& d) { d.w8(0x84, 0x00); });
      batched.apu.advance(5 * 1024 + 300);
      for (uint32_t left = 5 * 1024 + 300; left != 0;) {
        const uint32_t step = std::min(left, slots.apu.cycles_per_sample);
        slots.apu.advance(step);
        slots.apu.catch_up();
        left -= step;
      }
      batched.apu.catch_up();
      std::vector<uint8_t> a, b;
      batched.apu.save_state(a);
      slots.apu.save_state(b);
      ASSERT_EQ(a, b) << "bias " << bias << " phase " << phase;
      ASSERT_EQ(batched.apu.samples_generated, slots.apu.samples_generated);
      ASSERT_EQ(0, std::memcmp(batched.apu.ring_tags.get(), slots.apu.ring_tags.get(), gba::GbaApu::kRingSize));
      std::vector<gba::SampleHistoryRecord> ha(4096), hb(4096);
      uint64_t start_a = 0, start_b = 0;
      ASSERT_EQ(batched.apu.copy_history(0, ha.size(), ha.data(), &start_a),
                slots.apu.copy_history(0, hb.size(), hb.data(), &start_b));
      ASSERT_EQ(0, std::memcmp(ha.data(), hb.data(), ha.size() * sizeof ha[0])) << "history, phase " << phase;
    }
  }
}

// Long silence of an unsound unit, in one step and event by event, from
// sound left in the ring and with the reader midway: both wrap the ring and
// the history at other points and must leave the same bytes, a ring of the
// last 16,383 entries, all silence of the bias's tag.
TEST(ApuTiming, LongSilenceWrapsRingAndHistoryAsEventByEvent) {
  // Sound for `cycles`, `pulled` samples read, then the unit off.
  const auto sound_then_off = [](ApuDriver& d, uint16_t bias, uint32_t cycles, size_t pulled) {
    d.w16(0x88, bias);
    d.power_on();
    d.w16(0x62, 0xF080);
    d.w16(0x64, 0x8700);
    d.run(cycles);
    std::vector<uint32_t> out(pulled);
    d.apu.pull_raw(out.data(), pulled);
    d.w8(0x84, 0x00);
  };
  for (uint16_t bias : {0x0200, 0xC200}) {
    ApuDriver batched, events;
    for (ApuDriver* d : {&batched, &events}) sound_then_off(*d, bias, 3 * 1024 + 200, 300);
    const uint32_t slots_per_event = batched.apu.samples_per_event();
    // Past the history's end: 262,144 slots and then some.
    const uint64_t cycles = (gba::GbaApu::kHistorySize / slots_per_event + 37) * 1024ull + 500;
    for (uint64_t left = cycles; left != 0;) {
      const uint32_t step = uint32_t(std::min<uint64_t>(left, 3'000'001));
      batched.apu.advance(step);
      left -= step;
    }
    events.run(cycles);
    batched.apu.settle();
    events.apu.settle();
    ASSERT_EQ(batched.apu.samples_generated, events.apu.samples_generated) << bias;
    EXPECT_EQ(batched.apu.ring_write, events.apu.ring_write) << bias;
    EXPECT_EQ(batched.apu.ring_read, events.apu.ring_read) << bias;
    EXPECT_EQ(batched.apu.ring_available(), gba::GbaApu::kRingSize - 1) << bias;
    const uint8_t tag = uint8_t((bias >> 14) + 1);
    for (uint32_t i = 0; i < gba::GbaApu::kRingSize; ++i) {
      ASSERT_EQ(batched.apu.ring_samples[i], 0u) << i;
      ASSERT_EQ(batched.apu.ring_tags[i], tag) << i;
    }
    ASSERT_EQ(0, std::memcmp(batched.apu.history.get(), events.apu.history.get(),
                             gba::GbaApu::kHistorySize * sizeof(gba::SampleHistoryRecord)));
    const std::vector<gba::SampleHistoryRecord> zero(gba::GbaApu::kHistorySize);
    EXPECT_EQ(0, std::memcmp(batched.apu.history.get(), zero.data(), zero.size() * sizeof zero[0]));

    // A short silence from a part-read ring keeps what was unread.
    ApuDriver a, b;
    for (ApuDriver* d : {&a, &b}) sound_then_off(*d, bias, 20 * 1024 + 100, 100);
    a.apu.advance(40 * 1024);
    b.run(40 * 1024);
    EXPECT_EQ(a.apu.ring_read, b.apu.ring_read);
    EXPECT_EQ(a.apu.ring_write, b.apu.ring_write);
    EXPECT_EQ(
        0, std::memcmp(a.apu.ring_samples.get(), b.apu.ring_samples.get(), gba::GbaApu::kRingSize * sizeof(uint32_t)));
    EXPECT_EQ(0, std::memcmp(a.apu.ring_tags.get(), b.apu.ring_tags.get(), gba::GbaApu::kRingSize));
  }
}

TEST(ApuTiming, ResolutionChangeWithinAnEvent) {
  ApuDriver d;
  d.sync();
  d.drain();
  d.apu.advance(700);
  d.w16(0x88, 0xC200);  // catch-up makes slot 0 at 32,768 Hz first
  EXPECT_EQ(d.apu.slot_position, 1u);
  d.apu.advance(324);
  uint32_t out[32], rate = 0;
  EXPECT_EQ(d.apu.pull_frames(out, 32, &rate), 1u);
  EXPECT_EQ(rate, 32768u);
  EXPECT_EQ(d.apu.pull_frames(out, 32, &rate), 15u);
  EXPECT_EQ(rate, 262144u);
  EXPECT_EQ(d.apu.pull_frames(out, 32, &rate), 0u);
}

TEST(ApuRing, PullsAndOverflow) {
  ApuDriver d;
  d.sync();
  d.drain();
  d.run(1500 * 1024);  // 3,000 samples
  std::vector<uint32_t> buf(4096);
  uint32_t rate = 0;
  EXPECT_EQ(d.apu.pull_frames(buf.data(), 2048, &rate), 2048u);
  EXPECT_EQ(d.apu.pull_frames(buf.data(), 2048, &rate), 952u);
  EXPECT_EQ(d.apu.pull_frames(buf.data(), 2048, &rate), 0u);
  EXPECT_EQ(d.apu.pull_frames(nullptr, 2048, &rate), 0u);

  // 16,384 commits without a pull: 16,383 readable, the first lost.
  ApuDriver o;
  o.power_on();
  o.sync();
  o.drain();
  const uint64_t first = o.apu.samples_generated;
  o.run(8192 * 1024);
  EXPECT_EQ(o.apu.samples_generated - first, 16384u);
  EXPECT_EQ(o.apu.ring_available(), 16383u);

  // Mono pulls average the sides, truncating toward zero.
  ApuDriver m;
  m.apu.ring_samples[0] = (uint32_t(uint16_t(-3)) << 16) | uint16_t(0);
  m.apu.ring_tags[0] = 2;
  m.apu.ring_write = 1;
  int16_t mono = 7;
  ASSERT_EQ(m.apu.pull_mono(&mono, 1), 1u);
  EXPECT_EQ(mono, -1);
}

// Silence pushed over a ring and a history known to hold silence only moves
// the positions. Against a unit that is never let know it (every entry
// written each time), after what ends such a run: a new rate's tag, sound,
// a reset.
TEST(ApuTiming, SilenceOverSilenceLeavesTheBytesOfSilenceWritten) {
  const uint64_t past_ring = (gba::GbaApu::kRingSize / 2 + 5) * 1024ull;  // two slots an event
  const auto steps = [&](ApuDriver& d, bool written, int stop) {
    const auto advance = [&](uint64_t cycles) {
      for (; cycles != 0; cycles -= std::min<uint64_t>(cycles, 1024)) {
        if (written) d.apu.ring_silent_entries = d.apu.history_silent_records = 0;
        d.apu.advance(uint32_t(std::min<uint64_t>(cycles, 1024)));
      }
    };
    advance(past_ring);
    if (stop == 0) return;
    d.w16(0x88, 0xC200);  // tag 4, sixteen slots an event
    advance(100 * 1024);
    if (stop == 1) return;
    d.power_on();
    d.w16(0x62, 0xF080);
    d.w16(0x64, 0x8700);
    d.run(6 * 1024);
    d.w8(0x84, 0x00);
    advance(3 * 1024);
    if (stop == 2) return;
    advance(past_ring);
    d.apu.reset();
    advance(50 * 1024);
  };
  for (int stop = 0; stop < 4; ++stop) {
    ApuDriver fast, written;
    steps(fast, false, stop);
    steps(written, true, stop);
    ASSERT_EQ(fast.apu.ring_write, written.apu.ring_write) << stop;
    ASSERT_EQ(fast.apu.ring_read, written.apu.ring_read) << stop;
    EXPECT_EQ(0, std::memcmp(fast.apu.ring_samples.get(), written.apu.ring_samples.get(),
                             gba::GbaApu::kRingSize * sizeof(uint32_t)))
        << stop;
    EXPECT_EQ(0, std::memcmp(fast.apu.ring_tags.get(), written.apu.ring_tags.get(), gba::GbaApu::kRingSize)) << stop;
    EXPECT_EQ(0, std::memcmp(fast.apu.history.get(), written.apu.history.get(),
                             gba::GbaApu::kHistorySize * sizeof(gba::SampleHistoryRecord)))
        << stop;
  }
}

TEST(ApuRing, TaggedPullsStopAtATagChangeAcrossTheRingEnd) {
  // Pulls from near the ring's end, through it, up to a change of rate or
  // the write position, against the same walk made one entry at a time.
  constexpr uint32_t kSize = gba::GbaApu::kRingSize;
  struct Case {
    uint32_t read, write, change_at;  // change_at: entries from `read` until tag 3 starts
    size_t max;
  };
  for (Case c :
       {Case{kSize - 3, 5, 6, 100}, Case{kSize - 3, 5, 2, 100}, Case{kSize - 3, 5, 3, 100}, Case{kSize - 3, 5, 6, 4},
        Case{kSize - 1, kSize - 2, 9, 12}, Case{10, 40, 50, 100}, Case{10, 10, 5, 100}, Case{0, 3, 1, 1},
        // runs found eight tags at a time: a change inside such a
        // block, at its edge, and a block cut short by `max`
        Case{100, 300, 13, 100}, Case{100, 300, 16, 100}, Case{100, 300, 40, 21}, Case{kSize - 20, 300, 35, 100}}) {
    gba::GbaApu apu;
    for (uint32_t i = 0; i < kSize; ++i) {
      const uint32_t from_read = (i + kSize - c.read) % kSize;
      apu.ring_samples[i] = i * 7 + 1;
      apu.ring_tags[i] = from_read < c.change_at ? 2 : 3;
    }
    apu.ring_read = c.read;
    apu.ring_write = c.write;
    std::vector<uint32_t> expected;
    uint64_t rd = c.read;
    while (expected.size() < c.max && rd != c.write && apu.ring_tags[rd] == 2) {
      expected.push_back(apu.ring_samples[rd]);
      rd = (rd + 1) % kSize;
    }
    std::vector<uint32_t> got(c.max);
    uint32_t rate = 0;
    got.resize(apu.pull_frames(got.data(), c.max, &rate));
    EXPECT_EQ(got, expected) << "read " << c.read << " change " << c.change_at << " max " << c.max;
    EXPECT_EQ(apu.ring_read, rd) << "read " << c.read << " change " << c.change_at << " max " << c.max;
    if (c.read != c.write) {
      EXPECT_EQ(rate, 65536u);
    }
    // Mono pulls take the same run.
    apu.ring_read = c.read;
    std::vector<int16_t> mono(c.max);
    mono.resize(apu.pull_mono_rate(mono.data(), c.max, &rate));
    ASSERT_EQ(mono.size(), expected.size()) << "read " << c.read << " change " << c.change_at;
    for (size_t i = 0; i < mono.size(); ++i) {
      EXPECT_EQ(mono[i], (int16_t(expected[i]) + int16_t(expected[i] >> 16)) / 2) << i;
    }
    EXPECT_EQ(apu.ring_read, rd);
  }
}

TEST(ApuRing, UntaggedEntriesAreSkippedByTaggedPulls) {
  ApuDriver d;
  for (int i = 0; i < 5; ++i) {
    d.apu.ring_samples[i] = uint32_t(i);
    d.apu.ring_tags[i] = i < 3 ? 0 : 1;
  }
  d.apu.ring_write = 5;
  uint32_t out[8], rate = 0;
  EXPECT_EQ(d.apu.pull_frames(out, 8, &rate), 2u);
  EXPECT_EQ(out[0], 3u);
  d.apu.ring_read = 0;
  d.apu.ring_tags[3] = d.apu.ring_tags[4] = 0;
  EXPECT_EQ(d.apu.pull_frames(out, 8, &rate), 0u);
  EXPECT_EQ(d.apu.ring_available(), 0u);
}

TEST(ApuHistory, CopyClampsToWhatIsHeld) {
  ApuDriver d;
  d.sync();
  // 300,000 samples at 32,768 Hz: 150,000 events.
  for (int i = 0; i < 150000; ++i) {
    d.apu.advance(1024);
    if ((i & 4095) == 0) d.drain();
  }
  d.apu.settle();
  const uint64_t total = d.apu.samples_generated;
  ASSERT_EQ(total, 300002u);  // two from the first cycle after construction
  std::vector<gba::SampleHistoryRecord> h(10);
  uint64_t start = 0;
  EXPECT_EQ(d.apu.copy_history(0, 10, h.data(), &start), 10u);
  EXPECT_EQ(start, total - gba::GbaApu::kHistorySize);
  EXPECT_EQ(d.apu.copy_history(total, 10, h.data(), &start), 0u);
  EXPECT_EQ(start, total);
  EXPECT_EQ(d.apu.copy_history(total - 3, 10, h.data(), &start), 3u);
}

TEST(ApuFifo, PushPopAndSlots) {
  // The FIFO holds seven words: an eighth write makes it read as empty (the
  // handheld's sound FIFO cartridges see a refill asked for then), and the
  // writes after it fill it from there, over the oldest.
  struct Fill {
    uint32_t writes;
    uint8_t count;
    int8_t played;  // the first sample an overflow then takes
  };
  for (const Fill f : {Fill{7, 7, 1}, Fill{8, 0, 0}, Fill{9, 1, 9}}) {
    ApuDriver d;
    for (uint32_t i = 1; i <= f.writes; ++i) d.w32(0xA0, i);
    EXPECT_EQ(d.apu.fifo_a.count, f.count) << f.writes << " writes";
    EXPECT_EQ(d.apu.fifo_wants_refill(0), f.count < 4) << f.writes << " writes";
    d.apu.on_timer_overflow(0);
    EXPECT_EQ(d.apu.fifo_a.samples[d.apu.samples_per_event() - 1], f.played) << f.writes << " writes";
  }

  // Refill is wanted below four words.
  ApuDriver r;
  for (int i = 0; i < 3; ++i) r.w32(0xA4, 0);
  EXPECT_TRUE(r.apu.fifo_wants_refill(1));
  r.w32(0xA4, 0);
  EXPECT_FALSE(r.apu.fifo_wants_refill(1));

  // Bytes play least significant first; an empty FIFO then plays 0.
  ApuDriver b;
  b.w32(0xA0, 0x80402010);
  const int8_t expected[] = {16, 32, 64, -128, 0};
  const uint32_t last = b.apu.samples_per_event() - 1;
  for (int8_t e : expected) {
    b.apu.on_timer_overflow(0);
    EXPECT_EQ(b.apu.fifo_a.samples[last], e);
  }

  // A pop at accumulator 300 with 4 slots writes slots 1-3; when the event
  // is due it writes only the last slot.
  ApuDriver s;
  s.w16(0x88, 0x4000);
  s.sync();
  s.apu.advance(300);
  s.w32(0xA0, 0x05050505);
  s.apu.on_timer_overflow(0);
  EXPECT_EQ(s.apu.fifo_a.samples[0], 0);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(s.apu.fifo_a.samples[k], 5);
  ApuDriver due;
  due.w16(0x88, 0x4000);
  due.w32(0xA0, 0x07070707);
  due.apu.on_timer_overflow(0);
  EXPECT_EQ(due.apu.fifo_a.samples[2], 0);
  EXPECT_EQ(due.apu.fifo_a.samples[3], 7);
  // The event's last slot carries into the next event.
  due.apu.advance(1);
  due.apu.settle();
  for (int k = 0; k < 16; ++k) EXPECT_EQ(due.apu.fifo_a.samples[k], 7);
}

TEST(ApuFifo, TimerSelectAndReset) {
  ApuDriver d;
  d.w16(0x82, 0x4000);  // A on timer 0, B on timer 1
  d.w32(0xA0, 0x01010101);
  d.w32(0xA4, 0x02020202);
  d.apu.on_timer_overflow(0);
  EXPECT_EQ(d.apu.fifo_a.count, 0);
  EXPECT_EQ(d.apu.fifo_b.count, 1);
  d.w16(0x82, 0x0000);  // both on timer 0: one overflow pops both
  d.apu.on_timer_overflow(0);
  EXPECT_EQ(d.apu.fifo_b.count, 0);
  d.apu.on_timer_overflow(2);  // other timers pop nothing
  EXPECT_EQ(d.apu.fifo_a.bytes_remaining, 2);

  // A reset during the second byte of a word: bytes three and four still play.
  ApuDriver r;
  r.w32(0xA0, 0x04030201);
  r.w32(0xA0, 0x55555555);
  const uint32_t last = r.apu.samples_per_event() - 1;
  r.apu.on_timer_overflow(0);
  r.apu.on_timer_overflow(0);
  r.w16(0x82, 0x0800);
  EXPECT_EQ(r.apu.fifo_a.count, 0);
  const int8_t expected[] = {3, 4, 0, 0};
  for (int8_t e : expected) {
    r.apu.on_timer_overflow(0);
    EXPECT_EQ(r.apu.fifo_a.samples[last], e);
  }
}

TEST(ApuFifo, SamplesReachTheRingAtTheTimerRate) {
  // A timer overflowing every 2,048 cycles (8,192 Hz) against 32,768 Hz output:
  // each FIFO byte holds for four output samples.
  ApuDriver d;
  d.power_on();
  d.w16(0x82, 0x0B0E);  // PSG full, FIFO A full volume both sides, timer 0
  d.sync();
  d.drain();
  for (uint32_t w = 0; w < 4; ++w) d.w32(0xA0, 0x04030201u + 0x04040404u * w);
  for (int t = 0; t < 16; ++t) {
    d.run(2048);
    d.apu.on_timer_overflow(0);
  }
  d.run(2048);
  const auto s = d.drain();
  ASSERT_EQ(s.size(), 68u);
  for (size_t i = 4; i < s.size(); ++i) {
    const int byte = int((i - 4) / 4) + 1;
    ASSERT_EQ(left_of(s[i]), byte * 4 * 48) << i;
  }
}

// Completed events that wait and are made together when the unit is next
// looked at or written leave every byte the unit holds (state, ring,
// history) as making each event as it completes does: random register
// stores (tone channels, mix, SOUNDCNT_H, the bias), FIFO pops, and steps
// from one cycle to past the longest wait.
TEST(ApuTiming, EventsThatWaitLeaveWhatEventsMadeAtOnceLeave) {
  uint32_t seed = 2024;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  constexpr uint32_t kRegisters[] = {0x60, 0x62, 0x63, 0x64, 0x65, 0x68, 0x69, 0x6C, 0x6D, 0x70, 0x72, 0x73, 0x74,
                                     0x75, 0x78, 0x79, 0x7C, 0x7D, 0x80, 0x81, 0x82, 0x83, 0x84, 0x89, 0x90, 0x97};
  for (int round = 0; round < 40; ++round) {
    ApuDriver at_once, waiting;
    const auto both = [&](auto&& f) {
      f(at_once);
      f(waiting);
    };
    both([](ApuDriver& d) { d.power_on(); });
    for (int op = 0; op < 120; ++op) {
      const uint32_t what = next() % 8;
      if (what < 4) {
        const uint32_t off = kRegisters[next() % std::size(kRegisters)];
        uint8_t v = uint8_t(next());
        if (off == 0x84) v |= 0x80;  // mostly on
        if (off == 0x89) v = uint8_t((v & 0xC0) | 0x02);
        both([&](ApuDriver& d) { d.w8(off, v); });
      } else if (what == 4) {
        const uint32_t word = next() ^ (next() << 16);
        const int timer = int(next() & 1);
        both([&](ApuDriver& d) {
          d.w32(0xA0 + 4 * uint32_t(timer), word);
          d.apu.on_timer_overflow(timer);
        });
      } else {
        const uint32_t cycles = what == 5 ? 1 + next() % 3000 : 1 + next() % (80 * 1024);
        // One event at most a step, each made as it completes.
        for (uint32_t left = cycles; left != 0;) {
          const uint32_t step = std::min(left, at_once.apu.cycles_to_next_event());
          at_once.apu.advance(step);
          at_once.apu.settle();
          left -= step;
        }
        waiting.apu.advance(cycles);
      }
    }
    both([](ApuDriver& d) { d.apu.settle(); });
    std::vector<uint8_t> a, b;
    at_once.apu.save_state(a);
    waiting.apu.save_state(b);
    ASSERT_EQ(a, b) << "round " << round;
    ASSERT_EQ(at_once.apu.samples_generated, waiting.apu.samples_generated) << round;
    ASSERT_EQ(at_once.drain(), waiting.drain()) << "ring, round " << round;
    std::vector<gba::SampleHistoryRecord> ha(8192), hb(8192);
    uint64_t start_a = 0, start_b = 0;
    const uint64_t from = at_once.apu.samples_generated > ha.size() ? at_once.apu.samples_generated - ha.size() : 0;
    ASSERT_EQ(at_once.apu.copy_history(from, ha.size(), ha.data(), &start_a),
              waiting.apu.copy_history(from, hb.size(), hb.data(), &start_b));
    ASSERT_EQ(0, std::memcmp(ha.data(), hb.data(), ha.size() * sizeof ha[0])) << "history, round " << round;
  }
}

// Whole events made in one pass, and each event's slots in runs, against
// every slot made at its own time (through render_sample, all but the last
// of each event), with all four tone channels sounding and a FIFO playing:
// outputs that hold over runs of slots and channels whose envelope, length
// or sweep changes them midway through a pass, at each resolution and PSG
// volume code.
TEST(ApuTiming, PassesOfBusyEventsMatchSlotBySlot) {
  struct Program {
    const char* what;
    uint16_t square1_duty_envelope, square2_duty_envelope, noise_envelope;
    uint8_t sweep;
    uint16_t square1_start;  // frequency and length enable, with the start bit
  };
  const Program programs[] = {
      {"steady", 0xF080, 0xA340, 0xF100, 0x00, 0x8000 | 1750},
      {"envelopes step", 0xF180, 0x3940, 0x7A00, 0x00, 0x8000 | 1900},
      {"lengths stop midway", 0xF0BE, 0xA37C, 0xF13F, 0x00, 0xC000 | 1800},
      {"sweep lowers square 1", 0xF080, 0xA340, 0xF100, 0x1B, 0x8000 | 1400},
      {"sweep raises square 1", 0xF080, 0xA340, 0xF100, 0x27, 0x8000 | 1100},
      {"sweep overflows", 0xF080, 0xA340, 0xF100, 0x10, 0x8000 | 1100},
  };
  for (uint16_t bias : {0x0200, 0x4200, 0x8200, 0xC200}) {
    for (uint8_t psg : {0, 1, 2, 3}) {
      for (const Program& p : programs) {
        ApuDriver by_slots, passes;
        const auto both = [&](auto&& f) {
          f(by_slots);
          f(passes);
        };
        both([&](ApuDriver& d) {
          d.power_on();
          d.w16(0x88, bias);
          d.w16(0x80, 0xBE73);  // mixed sides and master volumes
          d.w16(0x82, uint16_t(0x0B04 | psg));
          d.w8(0x60, p.sweep);
          d.w16(0x62, p.square1_duty_envelope);
          d.w16(0x64, p.square1_start);
          d.w16(0x68, p.square2_duty_envelope);
          d.w16(0x6C, 0xC000 | 1900);
          d.w8(0x70, 0x40);
          for (int i = 0; i < 16; ++i) d.w8(0x90 + i, uint8_t(i * 29));
          d.w8(0x70, 0x80);
          d.w16(0x72, 0x20F0);
          d.w16(0x74, 0xC000 | 1800);
          d.w16(0x78, p.noise_envelope);
          d.w16(0x7C, 0x8000 | 0x31);
        });
        uint32_t word = 0x80F0107F;
        for (int chunk = 0; chunk < 12; ++chunk) {
          both([&](ApuDriver& d) {
            d.w32(0xA0, word);
            d.apu.on_timer_overflow(0);
          });
          word = word * 1664525u + 1013904223u;
          const uint32_t cycles = 63 * 1024 - 100 * uint32_t(chunk);
          for (uint32_t left = cycles; left != 0;) {
            const uint32_t step = std::min(left, by_slots.apu.cycles_per_sample);
            by_slots.apu.advance(step);
            by_slots.apu.catch_up();
            left -= step;
          }
          passes.apu.advance(cycles);
        }
        both([](ApuDriver& d) { d.apu.catch_up(); });
        std::vector<uint8_t> a, b;
        by_slots.apu.save_state(a);
        passes.apu.save_state(b);
        ASSERT_EQ(a, b) << p.what << " bias " << bias << " psg " << int(psg);
        ASSERT_EQ(by_slots.drain(), passes.drain()) << p.what << " bias " << bias << " psg " << int(psg);
        std::vector<gba::SampleHistoryRecord> ha(16384), hb(16384);
        uint64_t start_a = 0, start_b = 0;
        const uint64_t made = by_slots.apu.samples_generated;
        const uint64_t from = made > ha.size() ? made - ha.size() : 0;
        ASSERT_EQ(by_slots.apu.copy_history(from, ha.size(), ha.data(), &start_a),
                  passes.apu.copy_history(from, hb.size(), hb.data(), &start_b));
        ASSERT_EQ(0, std::memcmp(ha.data(), hb.data(), ha.size() * sizeof ha[0]))
            << p.what << " bias " << bias << " psg " << int(psg);
      }
    }
  }
}
