#include "runtime/buffer_replay.h"

#include "runtime/block_cache.h"

#include <utility>

namespace {

// The records of each block slot: a few entry states each, the oldest
// replaced by a new one.
inline constexpr uint32_t kReplayWays = 2;
struct ReplaySet {
  BufferReplayRecord way[kReplayWays];
  uint32_t next;  // the way a new entry state takes
};
ReplaySet g_replays[kRuntimeBlockSlots];

// The buffer's state relative to `now`; false where its clock is too far
// from it to be kept so.
bool snapshot_of(const gba::CartridgePrefetch& b, uint64_t now, BufferSnapshot& s) {
  const int64_t clock = int64_t(b.clock - now);
  if (clock != int64_t(int32_t(clock))) return false;
  s = {int32_t(clock), b.head, b.bus_next, b.count, b.left, b.running, b.after_store};
  return true;
}

void cartridge_waits(const gba::WaitStateTable& w, uint64_t& n16, uint64_t& s16) {
  std::memcpy(&n16, w.n16 + 8, sizeof n16);
  std::memcpy(&s16, w.s16 + 8, sizeof s16);
}

}  // namespace

void BufferReplayCursor::enter_state(gba::WaitStateTable& waits, const RuntimeBlock* block, uint64_t now) {
  ReplaySet& set = g_replays[uint32_t(block - runtime_blocks_detail::g_blocks) & (kRuntimeBlockSlots - 1)];
  // The state now, from the record where the buffer is owed (it is not
  // read, nor written, for it).
  BufferSnapshot s;
  BufferReplayEvent* last = nullptr;
  uint64_t gap = 0;
  if (owed) {
    last = next_event == record->event ? nullptr : next_event - 1;
    gap = now - (entry + (last ? last->at : 0));
    s = last ? last->after : record->entry;
    const int64_t clock = int64_t(s.clock) - int64_t(gap);
    s.clock = int32_t(clock);
    if (clock != int64_t(s.clock) || (gap >> 32) != 0) [[unlikely]] {
      end(waits.buffer);
      return;
    }
  } else if (!snapshot_of(waits.buffer, now, s)) [[unlikely]] {
    drop();
    return;
  }
  uint64_t n16, s16;
  cartridge_waits(waits, n16, s16);
  entry = now;
  BufferReplayRecord* found = nullptr;
  for (BufferReplayRecord& r : set.way) {
    if (r.entry == s && r.n16 == n16 && r.s16 == s16) {
      found = &r;
      break;
    }
  }
  if (!found) {
    BufferReplayRecord& r = set.way[set.next];
    set.next = (set.next + 1) % kReplayWays;
    r.entry = s;
    r.n16 = n16;
    r.s16 = s16;
    r.count = 0;
    r.alternate_pos = kBufferReplayNoAlternate;
    r.block = block;
    ++r.version;
    found = &r;
  }
  hold(found, 0);
  if (last) {
    last->next = found;
    last->next_version = found->version;
    last->next_gap = uint32_t(gap);
  }
}

const BufferReplayEvent* BufferReplayCursor::take_alternate(const gba::CartridgePrefetch& b, uint64_t now,
                                                            uint32_t address, uint32_t what) {
  if (!record) return nullptr;
  BufferReplayRecord& r = *record;
  const uint32_t pos = this->pos();
  if (r.alternate_pos != pos || pos >= r.count || !holds(r.alternate, b, now, address, what)) return nullptr;
  std::swap(r.event[pos], r.alternate);
  r.count = pos + 1;
  hold(record, pos + 1);
  owed = true;
  return &r.event[pos];
}

void BufferReplayCursor::before_live(const gba::CartridgePrefetch& b) {
  // The state the last event left, relative to its cycle.
  const bool first = next_event == record->event;
  const BufferSnapshot& last = first ? record->entry : next_event[-1].after;
  const uint64_t since = first ? entry : entry + next_event[-1].at;
  BufferSnapshot s;
  if (!snapshot_of(b, since, s) || !(s == last)) drop();
}

void BufferReplayCursor::note(const gba::CartridgePrefetch& b, uint64_t now, uint32_t address, uint32_t what,
                              uint32_t cost) {
  BufferReplayRecord& r = *record;
  const uint32_t pos = this->pos();
  const uint64_t at = now - entry;
  BufferSnapshot after;
  // Only fetches that leave the buffer running are kept: a data access
  // between two is told from a replayed fetch by the run alone.
  if (pos >= kBufferReplayEvents || (at >> 32) != 0 || !snapshot_of(b, now, after) || after.running == 0) {
    r.count = pos;
    // (An alternate from here on followed events that go.)
    if (r.alternate_pos >= pos) r.alternate_pos = kBufferReplayNoAlternate;
    drop();
    return;
  }
  // The event this one replaces, from the same state, is kept as the
  // alternate; one further on followed events that go.
  if (pos < r.count) {
    r.alternate = r.event[pos];
    r.alternate_pos = pos;
  } else if (r.alternate_pos >= pos) {
    r.alternate_pos = kBufferReplayNoAlternate;
  }
  BufferReplayEvent& e = r.event[pos];
  e.after = after;
  e.next = nullptr;
  e.address = address;
  e.at = uint32_t(at);
  // (The state before it is the last event's: before_live() saw to it.)
  e.what = what | (uint32_t(pos == 0 ? r.entry.running != 0 : r.event[pos - 1].after.running != 0) << 4);
  e.cost = cost;
  r.count = pos + 1;
  hold(record, pos + 1);
}
