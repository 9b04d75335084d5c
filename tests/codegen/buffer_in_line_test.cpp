// The opcode fetches emitted code decides in line against the runtime's
// fast form of the buffer (itself pinned to the general form in
// tests/machine/wait_states_test.cpp): where it decides one, the same
// cycles and the same buffer after; where it does not, nothing changed.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>

#include "machine/wait_states.h"
#include "runtime/cpu_state.h"

#define OVERLAY_RUNTIME_ARM_HOST
#include "runtime/include/overlay_runtime_arm.h"

namespace {

static_assert(offsetof(OverlayWaitStateTable, buffer_clock) == offsetof(gba::WaitStateTable, buffer) &&
                  offsetof(OverlayWaitStateTable, buffer_after_store) ==
                      offsetof(gba::WaitStateTable, buffer) + offsetof(gba::CartridgePrefetch, after_store),
              "the buffer's fields agree");

bool same_buffer(const gba::CartridgePrefetch& a, const gba::CartridgePrefetch& b) {
  return a.clock == b.clock && a.head == b.head && a.bus_next == b.bus_next && a.count == b.count && a.left == b.left &&
         a.running == b.running && a.after_store == b.after_store;
}

struct InLineCases {
  uint64_t in_line = 0, held = 0, left = 0;
};

// runtime_buffer_opcode()'s answer (form: 1 an ARM opcode, 2 a new access
// after it, 4 a skipped instruction) against the in-line one.
bool in_line_agrees(const gba::WaitStateTable& t, uint64_t now, uint32_t fetch, uint32_t form, InLineCases& seen) {
  gba::WaitStateTable want = t, got = t;
  const bool skipped = (form & 4u) != 0;
  const uint32_t expected =
      want.buffer_fetch_fast(now, fetch, (form & 1u) != 0, skipped || want.buffer.after_store == 0);
  if (!skipped) want.buffer.after_store = (form & 2u) ? 1 : 0;
  const uint32_t cost = overlay_buffer_fetch_in_line(reinterpret_cast<OverlayWaitStateTable*>(&got), now, fetch, form);
  const gba::CartridgePrefetch& b = t.buffer;
  const bool agrees =
      cost == 0 ? same_buffer(got.buffer, t.buffer) : cost == expected && same_buffer(got.buffer, want.buffer);
  if (!agrees) {
    const gba::CartridgePrefetch &g = got.buffer, &w = want.buffer;
    ADD_FAILURE() << std::hex << "fetch of " << fetch << " form " << form << " with head " << b.head << std::dec
                  << " count " << b.count << " left " << b.left << " running " << b.running << " after_store "
                  << b.after_store << " bus_next " << std::hex << b.bus_next << std::dec << " after "
                  << int64_t(now - b.clock) << " cycles: got " << cost << " (head " << std::hex << g.head << std::dec
                  << " count " << g.count << " left " << g.left << " clock +" << int64_t(g.clock - b.clock)
                  << "), want " << expected << " (head " << std::hex << w.head << std::dec << " count " << w.count
                  << " left " << w.left << " clock +" << int64_t(w.clock - b.clock) << ")";
    return false;
  }
  if (cost == 0)
    ++seen.left;
  else if (cost == 1)
    ++seen.held;
  else
    ++seen.in_line;
  return true;
}

TEST(BufferInLine, EmittedFetchMatchesTheRuntimesFastForm) {
  std::mt19937_64 rng(0x1d11e5u);
  const auto pick = [&](uint64_t n) { return rng() % n; };
  const auto random_table = [&](gba::WaitStateTable& t) {
    t.reset();
    if (pick(8) == 0) {
      for (int r = 0; r < 16; ++r) t.n16[r] = uint8_t(pick(20)), t.s16[r] = uint8_t(pick(20));
    } else {
      t.apply_waitcnt(uint16_t(pick(0x10000)) | 0x4000);
    }
  };
  // Near a 128 KiB block's start or anywhere in the cartridge area.
  const auto pick_head = [&]() -> uint32_t {
    if (pick(2)) return 0x08000000u + uint32_t(pick(0x06000000u / 2)) * 2;
    return 0x08000000u + uint32_t(pick(0x30)) * 0x20000u + uint32_t(pick(24)) * 2 - 24;
  };
  const uint32_t forms[] = {0u, 1u, 2u, 3u, 4u, 5u};
  InLineCases seen;
  // Any state: the fields drawn one by one, the fetch at or near what the
  // buffer holds.
  for (int i = 0; i < 1'000'000; ++i) {
    gba::WaitStateTable t{};
    random_table(t);
    gba::CartridgePrefetch& b = t.buffer;
    b.clock = pick(2) ? pick(1000) : (uint64_t(1) << 40) + pick(1u << 20);
    b.head = pick_head();
    b.count = uint32_t(pick(gba::CartridgePrefetch::kRoom + 1));
    b.left = uint32_t(pick(4) == 0 ? 0 : pick(24));
    // The in-line fetch's own waits often.
    if (pick(3) == 0) b.left = uint32_t(t.s16[(b.head >> 24) & 15u]) + 1;
    b.running = uint32_t(pick(6) != 0);
    b.after_store = uint32_t(pick(3) == 0);
    const uint32_t form = forms[pick(6)];
    uint32_t fetch = pick(8) == 0 ? pick_head() : b.head - 2 * b.count + 2 * uint32_t(pick(12)) - 4;
    if (form & 1u) fetch &= ~3u;
    b.bus_next = pick(2) ? fetch : pick(2) ? b.head : uint32_t(rng());
    uint64_t now;
    switch (pick(4)) {
      case 0: now = b.clock; break;
      case 1: now = b.clock - pick(4); break;
      default: now = b.clock + pick(30); break;
    }
    if (!in_line_agrees(t, now, fetch, form, seen)) return;
  }
  // States code reaches: a run of fetches from a reset buffer, with
  // internal cycles, stores, data accesses, branches and block starts.
  for (int run = 0; run < 2'000; ++run) {
    gba::WaitStateTable t{};
    random_table(t);
    t.buffer.clock = pick(1000);
    const uint32_t word = uint32_t(pick(2));
    uint32_t pc = pick(3) == 0 ? 0x08000000u + uint32_t(pick(0x30)) * 0x20000u - uint32_t(pick(32)) * 2 : pick_head();
    pc &= word ? ~3u : ~1u;
    uint64_t now = t.buffer.clock;
    for (int step = 0; step < 400; ++step) {
      const uint32_t form = word | (pick(8) == 0 ? 2u : 0u) | (pick(10) == 0 ? 4u : 0u);
      if (!in_line_agrees(t, now, pc, form, seen)) return;
      const bool skipped = (form & 4u) != 0;
      now += t.buffer_fetch_fast(now, pc, word != 0, skipped || t.buffer.after_store == 0);
      if (!skipped) t.buffer.after_store = (form & 2u) ? 1 : 0;
      now += pick(3) == 0 ? pick(6) : 0;  // internal cycles, accesses elsewhere
      if (pick(16) == 0) {
        t.buffer_data_access(now, 0x08000000u + uint32_t(pick(0x01000000u)) * 2, pick(2) ? 2 : 4);
        now += 1 + pick(8);
      }
      if (pick(12) == 0) {
        // A branch: back, over a few, or on; the refill fetches its target.
        const uint32_t target = pc + 2 * (uint32_t(pick(16)) - 8) * (word ? 2 : 1);
        now += t.buffer_fetch_fast(now, target, word != 0, false);
        pc = target + (word ? 4 : 2);
      } else {
        pc += word ? 4 : 2;
      }
    }
  }
  // The draws reach both in-line cases and the runtime's often.
  EXPECT_GT(seen.in_line, 50'000u);
  EXPECT_GT(seen.held, 50'000u);
  EXPECT_GT(seen.left, 50'000u);
}

}  // namespace
