// The block runner's record of prefetch-buffer fetches: a long random run of
// blocks (steps whose cycles between fetches change from run to run,
// conditions failing, cartridge data accesses, branches to several targets
// and blocks that run on into the next) gives every fetch the cycles the
// buffer works out, and leaves the buffer in the state it works out, as a
// second buffer worked out fetch by fetch without any record.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/wait_states.h"
#include "runtime/block_cache.h"
#include "runtime/buffer_replay.h"

namespace {

struct Step {
  bool skipped;   // its condition fails
  bool then_new;  // a store or a multiply: the next fetch is a new access
};

struct Block {
  uint32_t address;
  bool thumb;
  std::vector<Step> steps;
};

// The fetches through a record, as the timed loop asks for them.
struct Recorded {
  gba::WaitStateTable& w;
  BufferReplayCursor cursor;

  uint32_t step(uint64_t now, uint32_t address, bool word, const Step& s) {
    const uint32_t what = s.skipped ? buffer_replay_what(kReplaySkipFetch, word, false)
                                    : buffer_replay_what(kReplayOwnFetch, word, s.then_new);
    if (const BufferReplayEvent* e = cursor.take(w.buffer, now, address, what)) return e->cost;
    return cursor.worked_out(w.buffer, now, address, what, [&] {
      return s.skipped ? w.buffer_fetch_own(now, address, word, true)
                       : w.buffer_fetch_step(now, address, word, s.then_new);
    });
  }
  uint32_t refill(uint64_t now, uint32_t target, bool thumb) {
    const uint32_t what = buffer_replay_what(kReplayRefill, !thumb, false);
    if (const BufferReplayEvent* e = cursor.take(w.buffer, now, target, what)) return e->cost;
    return cursor.worked_out(w.buffer, now, target, what, [&] { return w.buffer_refill(now, target, !thumb); });
  }
};

gba::WaitStateTable buffered_waits() {
  gba::WaitStateTable w{};
  w.reset();
  w.apply_waitcnt(0x4317);
  w.buffer.reset();
  return w;
}

TEST(BufferReplay, RecordedFetchesTakeTheCyclesAndLeaveTheStateTheBufferWorksOut) {
  const std::vector<Block> blocks = {
      {0x08000100, true, {{false, false}, {false, false}, {true, false}, {false, true}, {false, false}}},
      {0x08000200, true, {{false, false}, {false, true}}},
      {0x08000300, false, {{false, false}, {true, false}, {false, false}}},
      {0x08000400, true, {{false, false}, {false, false}, {false, false}, {false, false}}},
      {0x0801FFF8, true, {{false, false}, {false, false}, {false, false}, {false, false}}},
  };
  gba::WaitStateTable tested = buffered_waits(), worked = buffered_waits();
  Recorded recorded{tested, {}};
  uint32_t seed = 12345;
  const auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  uint64_t now = 1000;
  size_t at = 0;
  uint32_t replayed_runs = 0;
  for (int run = 0; run < 20000; ++run) {
    const Block& b = blocks[at];
    const RuntimeBlock* slot = &runtime_blocks_detail::g_blocks[at * 7 + 3];
    recorded.cursor.enter(tested, slot, now);
    if (recorded.cursor.record && recorded.cursor.record->count > 0) ++replayed_runs;
    const uint32_t size = b.thumb ? 2 : 4;
    for (size_t i = 0; i < b.steps.size(); ++i) {
      const uint32_t address = b.address + uint32_t(i + 2) * size;
      const uint32_t cost = recorded.step(now, address, !b.thumb, b.steps[i]);
      const Step& s = b.steps[i];
      const uint32_t expected = s.skipped ? worked.buffer_fetch_own(now, address, !b.thumb, true)
                                          : worked.buffer_fetch_step(now, address, !b.thumb, s.then_new);
      ASSERT_EQ(cost, expected) << "run " << run << " step " << i;
      // The step's other cycles: its data access and internal cycles,
      // which now and then change with its operands.
      now += cost + (next(8) == 0 ? next(4) : 0);
      if (next(16) == 0) {
        const uint32_t data = 0x08001000 + 4 * next(8);
        recorded.cursor.settle(tested.buffer);
        const uint32_t waited = tested.buffer_data_access(now, data, 4);
        ASSERT_EQ(waited, worked.buffer_data_access(now, data, 4)) << "run " << run;
        now += waited + 5;
      }
    }
    if (next(3) == 0) {
      // On into the next block, as far on as the last step's cycles went.
      at = (at + 1) % blocks.size();
    } else {
      // A branch (a return to one of three callers, say) after its own
      // other cycles.
      at = next(blocks.size());
      const Block& to = blocks[at];
      now += next(8) == 0 ? 1 : 0;
      const uint32_t cost = recorded.refill(now, to.address, to.thumb);
      ASSERT_EQ(cost, worked.buffer_refill(now, to.address, !to.thumb)) << "run " << run;
      now += cost;
    }
    if (run % 100 == 99) {
      recorded.cursor.end(tested.buffer);
      ASSERT_EQ(std::memcmp(&tested.buffer, &worked.buffer, sizeof tested.buffer), 0) << "run " << run;
    }
  }
  // Many runs went by a record they had kept.
  EXPECT_GT(replayed_runs, 5000u);
}

}  // namespace
