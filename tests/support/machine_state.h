// A snapshot container reduced to what two runs of the same guest must
// agree on: every section but the caller's counters ("META"), the time base
// without its clock (a state load sets it to 0), and the memory section
// without the cartridge clock's current seconds, which follow the wall clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/bus_state.h"
#include "platform/snapshot_cursor.h"

namespace testsupport {

// Where the cartridge clock keeps its current seconds in the memory section.
inline constexpr size_t kClockSecondsAt = gba::bus_state::kArrayBytes + 4 + 1 + 8 + 36;

inline std::vector<uint8_t> comparable_machine_state(const std::vector<uint8_t>& container) {
  std::vector<uint8_t> out;
  if (container.size() < 52) return out;
  SnapshotCursor cur(container.data() + 48, container.size() - 48);
  const uint32_t count = cur.read_u32();
  for (uint32_t i = 0; i < count && cur.ok; ++i) {
    const uint32_t tag = cur.read_u32();
    const uint32_t length = cur.read_u32();
    if (cur.remaining() < length) break;
    const uint8_t* p = cur.cur;
    cur.cur += length;
    if (std::memcmp(&tag, "META", 4) == 0) continue;
    const size_t skip = std::memcmp(&tag, "TIME", 4) == 0 ? 8 : 0;
    const size_t from = out.size();
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&tag), reinterpret_cast<const uint8_t*>(&tag) + 4);
    out.insert(out.end(), p + skip, p + length);
    if (std::memcmp(&tag, "BUS0", 4) == 0 && length >= kClockSecondsAt + 8)
      std::memset(out.data() + from + 4 + kClockSecondsAt, 0, 8);
  }
  return out;
}

}  // namespace testsupport
