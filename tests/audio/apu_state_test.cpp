// The sound unit's snapshot body: round trips and refused bodies.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/audio/apu_driver.h"

using audio_test::ApuDriver;

namespace {

std::vector<uint8_t> body_of(gba::GbaApu& apu) {
  std::vector<uint8_t> out;
  apu.save_state(out);
  return out;
}

// Loads like the snapshot reader: ok and the whole section consumed.
bool load(gba::GbaApu& apu, const std::vector<uint8_t>& body) {
  SnapshotCursor c{body.data(), body.data() + body.size(), true};
  apu.load_state(c);
  return c.ok && c.cur == c.end;
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A sound unit in the middle of playing: every channel, both FIFOs, a
// half-produced event and a ring that has wrapped.
void play_something(ApuDriver& d) {
  d.power_on();
  d.w16(0x88, 0x4200);
  d.w8(0x60, 0x2A);
  d.w16(0x62, 0xA7C5);
  d.w16(0x64, 0xC5F3);
  d.w16(0x68, 0x6B41);
  d.w16(0x6C, 0x8123);
  d.w8(0x70, 0x40);
  for (int i = 0; i < 16; ++i) d.w8(0x90 + i, uint8_t(i * 17));
  d.w8(0x70, 0xA0);
  d.w16(0x72, 0x6010);
  d.w16(0x74, 0x8456);
  d.w16(0x78, 0xC233);
  d.w16(0x7C, 0xC05A);
  d.w16(0x82, 0x7B0E);
  for (uint32_t i = 0; i < 6; ++i) d.w32(0xA0 + 4 * (i & 1), 0x11223344u * (i + 1));
  for (int i = 0; i < 20000; ++i) {
    d.run(700);
    if (i % 3 == 0) d.apu.on_timer_overflow(0);
    if (i % 5 == 0) d.apu.on_timer_overflow(1);
    if (d.apu.fifo_wants_refill(0)) d.w32(0xA0, uint32_t(i) * 2654435761u);
  }
  d.apu.advance(300);
  d.w8(0x80, 0x57);  // catch up part of the event
}

}  // namespace

TEST(ApuState, FreshBodyLayout) {
  gba::GbaApu apu;
  const auto body = body_of(apu);
  ASSERT_EQ(body.size(), gba::GbaApu::kStateBodySize);
  EXPECT_EQ(body[294], 0x00);
  EXPECT_EQ(body[295], 0x40);
  EXPECT_EQ(body[296], 0x00);
  EXPECT_EQ(body[297], 0x00);
  EXPECT_EQ(body[290] | body[291] << 8, 1024);
  EXPECT_EQ(body[1], 2);                                  // square 1 duty
  EXPECT_EQ(body[2], 64);                                 // square 1 length
  EXPECT_EQ(body[88 + 10] | body[88 + 11] << 8, 0x7FFF);  // noise lfsr
}

TEST(ApuState, SaveLoadSaveIsIdentical) {
  ApuDriver src;
  play_something(src);
  const auto first = body_of(src.apu);
  gba::GbaApu copy;
  ASSERT_TRUE(load(copy, first));
  EXPECT_EQ(body_of(copy), first);

  // The copy carries on exactly as the original, and tagged pulls skip what
  // the snapshot carried until new events are committed.
  uint32_t out[64], rate = 0;
  {
    gba::GbaApu probe;
    ASSERT_TRUE(load(probe, first));
    EXPECT_EQ(probe.pull_frames(out, 64, &rate), 0u);
    EXPECT_EQ(probe.ring_available(), 0u);
  }
  for (int i = 0; i < 50; ++i) {
    src.apu.advance(700);
    copy.advance(700);
  }
  {
    const auto a = body_of(copy), b = body_of(src.apu);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "offset " << i;
  }
  EXPECT_GT(copy.pull_frames(out, 64, &rate), 0u);
  EXPECT_EQ(rate, 65536u);
}

TEST(ApuState, CorruptBodiesAreRefused) {
  ApuDriver src;
  play_something(src);
  const auto good = body_of(src.apu);

  struct Case {
    const char* what;
    void (*edit)(std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"ring length 8192", [](std::vector<uint8_t>& b) { put32(b, 294, 8192); }},
      {"read index 16384", [](std::vector<uint8_t>& b) { put32(b, 65842, 16384); }},
      {"slot position 17", [](std::vector<uint8_t>& b) { put32(b, 65922, 17); }},
      {"cycles per sample 256 at resolution 0",
       [](std::vector<uint8_t>& b) {
         b[284] = 0x00;
         b[285] = 0x02;
         put32(b, 286, 256);
       }},
      {"accumulator 1025", [](std::vector<uint8_t>& b) { put32(b, 290, 1025); }},
      {"left master volume 8", [](std::vector<uint8_t>& b) { b[145] = 8; }},
      {"PSG volume code 4", [](std::vector<uint8_t>& b) { b[155] = 4; }},
      {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
      {"one byte too long", [](std::vector<uint8_t>& b) { b.push_back(0); }},
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
  };
  for (const Case& c : cases) {
    auto body = good;
    c.edit(body);
    gba::GbaApu apu;
    EXPECT_FALSE(load(apu, body)) << c.what;
  }

  // A bad ring length leaves the ring, its indices and the event untouched.
  ApuDriver target;
  target.sync();
  target.run(5 * 1024);
  const uint64_t w = target.apu.ring_write, r = target.apu.ring_read;
  const uint64_t generated = target.apu.samples_generated;
  auto body = good;
  put32(body, 294, 8192);
  EXPECT_FALSE(load(target.apu, body));
  EXPECT_EQ(target.apu.ring_write, w);
  EXPECT_EQ(target.apu.ring_read, r);
  EXPECT_EQ(target.apu.samples_generated, generated);

  // Flag bytes load as 0 or 1.
  body = good;
  body[144] = 7;
  body[147] = 9;
  gba::GbaApu flags;
  ASSERT_TRUE(load(flags, body));
  EXPECT_EQ(flags.master_enable, 1);
  EXPECT_EQ(flags.channel_enable[0], 1);
}

TEST(ApuState, OutOfRangeTableIndicesLeaveTheUnitUnchanged) {
  ApuDriver src;
  play_something(src);
  const auto good = body_of(src.apu);
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"square 1 duty", 1, 4},           {"square 1 duty position", 16, 8},
      {"square 2 duty", 36 + 1, 200},    {"square 2 duty position", 36 + 16, 9},
      {"noise divisor code", 88 + 7, 8}, {"FIFO A write", 156 + 32, 8},
      {"FIFO A read", 156 + 33, 8},      {"FIFO A count", 156 + 34, 9},
      {"FIFO B read", 216 + 33, 255},
  };
  for (const Case& c : cases) {
    auto body = good;
    body[c.offset] = c.value;
    ApuDriver target;
    target.power_on();
    target.w16(0x62, 0xF040);
    target.w16(0x64, 0x8700);
    const auto before = body_of(target.apu);
    EXPECT_FALSE(load(target.apu, body)) << c.what;
    EXPECT_EQ(body_of(target.apu), before) << c.what;
  }
}
