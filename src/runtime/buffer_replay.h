// The prefetch buffer's fetches over a block of cartridge code, remembered
// per state the block was entered in, so that a run of the block from the
// same state takes them as recorded instead of working each one out.
//
// Each of the timed loop's buffer fetches (a step's own fetch, the fetch of
// a step whose condition failed, a branch's refill) is a pure function of
// the buffer's state relative to the fetch's cycle, the fetch's own inputs
// and the cartridge's waits. A remembered fetch is taken only where the
// state before it is the recorded one: the block was entered in the
// recorded state at the same waits, every fetch since was taken from the
// record with nothing else touching the buffer (the bus ends the replay at
// anything that may: a general access, a fetch the interpreter's way; a
// cartridge data access stops the buffer, which the next fetch compares),
// and its inputs (kind, address, cycle from the entry, whether the buffer
// runs) are those recorded. Anything else is worked out as usual and
// recorded in place of what the record held from there on. (A record
// depends on nothing else, so none is ever dropped but for a newer one.)
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/wait_states.h"

struct RuntimeBlock;

// The buffer's state with its clock relative to a cycle.
struct BufferSnapshot {
  int32_t clock;
  uint32_t head;
  uint32_t bus_next;
  uint32_t count;
  uint32_t left;
  uint32_t running;
  uint32_t after_store;
  bool operator==(const BufferSnapshot& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
static_assert(sizeof(BufferSnapshot) == 28);

// The buffer set to `s`, relative to `now`.
[[gnu::always_inline]] inline void buffer_restore(gba::CartridgePrefetch& b, uint64_t now, const BufferSnapshot& s) {
  b.clock = now + int64_t(s.clock);
  b.head = s.head;
  b.bus_next = s.bus_next;
  b.count = s.count;
  b.left = s.left;
  b.running = s.running;
  b.after_store = s.after_store;
}

struct BufferReplayRecord;

// One fetch: its inputs, its cycles and the state it left (relative to the
// fetch's cycle).
struct BufferReplayEvent {
  uint32_t address;  // the opcode's, or a refill's target
  uint32_t at;       // cycles from the block's entry to the fetch
  uint32_t what;     // kind, word, the step's own note and the run (buffer_replay_what(), _running())
  uint32_t cost;
  BufferSnapshot after;
  // The record the block entered after this fetch was last entered by (at
  // its version), `next_gap` cycles on: entered as far on again, nothing
  // else between, the buffer is in that record's entry state.
  BufferReplayRecord* next = nullptr;
  uint32_t next_version = 0;
  uint32_t next_gap = 0;
};

// A block's fetches from one entry state: its steps', their conditions
// failed or not, and the refill of the branch that ends it.
inline constexpr uint32_t kBufferReplayEvents = 20;
// Where the inputs of a fetch differ from run to run (a return's refill
// goes back to its caller), the event it replaced at the same place stays
// beside the record as its alternate: from the same state, so as good as
// the record's own.
inline constexpr uint32_t kBufferReplayNoAlternate = ~0u;
struct BufferReplayRecord {
  BufferSnapshot entry;  // relative to the entry's cycle
  uint32_t count;        // events held
  uint64_t n16;          // the cartridge area's waits (entries 8-15) recorded with
  uint64_t s16;
  BufferReplayEvent event[kBufferReplayEvents];
  uint32_t alternate_pos;  // the alternate's place (held where below count), or kBufferReplayNoAlternate
  BufferReplayEvent alternate;
  uint32_t version;           // counts the entry states it was kept for
  const RuntimeBlock* block;  // whose records it is one of
};

enum BufferReplayKind : uint32_t { kReplayOwnFetch = 0, kReplaySkipFetch = 1, kReplayRefill = 2 };
constexpr uint32_t buffer_replay_what(BufferReplayKind kind, bool word, bool then_new) {
  return uint32_t(kind) | (uint32_t(word) << 2) | (uint32_t(then_new) << 3);
}
// The buffer's run as an input of a fetch, beside its `what`: every fetch
// through the buffer leaves it running, and a cartridge data access stops
// it, so a replayed fetch after one (which is no recorded event) is told
// apart by it.
inline uint32_t buffer_replay_running(const gba::CartridgePrefetch& b) { return (b.running != 0) << 4; }

// Where a run of the timed loop stands in the record of the running block:
// no record (`record` null), or the next event to take or record at `pos()`.
struct BufferReplayCursor {
  BufferReplayRecord* record = nullptr;
  // The next event (at `pos()`) and the end of the events the record holds,
  // both null without a record: a take compares them alone.
  BufferReplayEvent* next_event = nullptr;
  const BufferReplayEvent* held_end = nullptr;
  uint64_t entry = 0;  // machine time the block was entered at
  // The buffer is as the record says it is at `pos()` (the state its last
  // event taken left, or at 0 its entry state) but not yet set so: a run
  // of replayed fetches writes the buffer's fields once, where anything
  // reads them (settle()), not at every fetch. (Only with a record; a
  // fetch worked out, which rewrites the record from `pos()` on, settles
  // first.)
  bool owed = false;

  uint32_t pos() const;
  // The record `r` held from event `at` on, or none.
  void hold(BufferReplayRecord* r, uint32_t at);
  void drop() { hold(nullptr, 0); }

  // The block `block` is entered at machine time `now`: its record for the
  // buffer's state now, or a fresh one (none where the state's clock is far
  // from now). In line where the block before went on into this one as far
  // on the last time (its record then is the one for this state), which is
  // most entries; the rest look the state up.
  [[gnu::always_inline]] void enter(gba::WaitStateTable& waits, const RuntimeBlock* block, uint64_t now) {
    if (owed && next_event != record->event) [[likely]] {  // (owed: a record is kept)
      const BufferReplayEvent& last = next_event[-1];
      BufferReplayRecord* next = last.next;
      if (next && next->block == block && last.next_version == next->version &&
          uint64_t(last.next_gap) == now - (entry + last.at)) [[likely]] {
        hold(next, 0);
        entry = now;
        return;
      }
    }
    enter_state(waits, block, now);
  }
  void enter_state(gba::WaitStateTable& waits, const RuntimeBlock* block, uint64_t now);
  // Something other than a recorded fetch may touch the buffer `b`.
  void end(gba::CartridgePrefetch& b) {
    settle(b);
    drop();
  }
  // Something reads the buffer `b`: it is set as the record says.
  [[gnu::always_inline]] void settle(gba::CartridgePrefetch& b) {
    if (!owed) [[likely]]
      return;
    owed = false;
    if (next_event == record->event) return buffer_restore(b, entry, record->entry);
    const BufferReplayEvent& e = next_event[-1];
    buffer_restore(b, entry + e.at, e.after);
  }

  // The fetch with inputs `what` at `address`, machine time `now`: taken
  // from the record (its cycles; the buffer owed as it left it) when the
  // record holds it, else null (always without a record: nothing is held).
  [[gnu::always_inline]] const BufferReplayEvent* take(const gba::CartridgePrefetch& b, uint64_t now, uint32_t address,
                                                       uint32_t what) {
    const BufferReplayEvent* e = next_event;
    if (e >= held_end || !holds(*e, b, now, address, what)) return nullptr;
    ++next_event;
    owed = true;
    return e;
  }
  // Whether the event `e` is the fetch with inputs `what` at `address`,
  // machine time `now`, from the buffer `b` as it stands (or is owed).
  [[gnu::always_inline]] bool holds(const BufferReplayEvent& e, const gba::CartridgePrefetch& b, uint64_t now,
                                    uint32_t address, uint32_t what) const {
    // Every recorded fetch leaves the buffer running (note()), so an owed
    // buffer runs (an entry state owed is the last event's of the block
    // before).
    const uint32_t running = owed ? 1u << 4 : buffer_replay_running(b);
    return e.address == address && e.at == uint32_t(now - entry) && e.what == (what | running);
  }
  // take() for a fetch the record does not hold: its alternate at `pos()`,
  // where it holds the fetch, taken in place of the event there (the
  // events after that one, which followed it, go), else null.
  const BufferReplayEvent* take_alternate(const gba::CartridgePrefetch& b, uint64_t now, uint32_t address,
                                          uint32_t what);
  // A fetch take() did not give: the alternate's, else worked out by
  // `work_out` (which reads and sets the buffer `b`, set first) and kept in
  // the record where one goes on. Its cycles.
  template <typename WorkOut>
  [[gnu::always_inline]] uint32_t worked_out(gba::CartridgePrefetch& b, uint64_t now, uint32_t address, uint32_t what,
                                             WorkOut work_out) {
    if (const BufferReplayEvent* e = take_alternate(b, now, address, what)) return e->cost;
    settle(b);
    if (record) before_live(b);
    const uint32_t cost = work_out();
    if (record) note(b, now, address, what, cost);
    return cost;
  }
  // Before the fetch is worked out (the buffer set, see settle()): the
  // record goes on only where the buffer is as its last event left it.
  void before_live(const gba::CartridgePrefetch& b);
  // After it: the fetch, `cost` cycles, recorded at `pos()` (what the
  // record held from there on goes).
  void note(const gba::CartridgePrefetch& b, uint64_t now, uint32_t address, uint32_t what, uint32_t cost);
};

inline uint32_t BufferReplayCursor::pos() const { return uint32_t(next_event - record->event); }
inline void BufferReplayCursor::hold(BufferReplayRecord* r, uint32_t at) {
  record = r;
  next_event = r ? r->event + at : nullptr;
  held_end = r ? r->event + r->count : nullptr;
}
