#include "persistence/rewind.h"

#include "video/ppu.h"

RewindHistory make_rewind_history(uint32_t seconds, uint32_t interval, uint64_t first_capture_frame) {
  RewindHistory h;
  h.interval = interval ? interval : 1;
  h.capacity = seconds == 0 ? 0 : size_t((uint64_t(seconds) * 60 + h.interval - 1) / h.interval + 1);
  h.next_capture_frame = first_capture_frame;
  return h;
}

bool rewind_capture(RewindHistory& h, uint64_t frame, const SnapshotContext& context, std::string& error) {
  h.next_capture_frame = frame + h.interval;
  // The oldest entry's storage is reused once the history is full, so a
  // running history allocates nothing.
  RewindEntry entry;
  const bool reused = h.entries.size() >= h.capacity && !h.entries.empty();
  if (reused) {
    entry = std::move(h.entries.front());
    h.entries.pop_front();
  }
  // A failed serialise leaves the bytes alone: the oldest entry goes back.
  if (!snapshot_serialize(entry.bytes, context, error)) {
    if (reused) h.entries.push_front(std::move(entry));
    return false;
  }
  entry.frame = frame;
  h.entries.push_back(std::move(entry));
  while (h.entries.size() > h.capacity) h.entries.pop_front();
  return true;
}

RewindResult rewind_step(RewindHistory& h, uint64_t frame, const SnapshotContext& context, uint64_t& restored_frame,
                         std::string& error) {
  const uint64_t target = frame < kRewindStepFrames ? 0 : frame - kRewindStepFrames;
  size_t found = h.entries.size();
  for (size_t i = h.entries.size(); i-- > 0;) {
    if (h.entries[i].frame <= target) {
      found = i;
      break;
    }
  }
  if (found == h.entries.size()) return RewindResult::NotReady;
  const RewindEntry& entry = h.entries[found];
  if (!snapshot_deserialize(entry.bytes.data(), entry.bytes.size(), context, error)) return RewindResult::Failed;
  snapshot_resync_after_load(*context.bus, *context.ppu, context.last_frame);
  h.entries.resize(found + 1);
  restored_frame = context.ppu->frame_counter;
  h.next_capture_frame = restored_frame + h.interval;
  return RewindResult::Restored;
}

void rewind_reset(RewindHistory& h, uint64_t next_capture_frame) {
  h.entries.clear();
  h.next_capture_frame = next_capture_frame;
}
