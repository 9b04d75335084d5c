// Per-frame phase timings (guest, render, present, audio, pump, pacer,
// compile) kept in a ring of the last 16,384 frames and written as CSV when
// the run ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmorant {

struct PhaseEntry {
  uint64_t frame = 0;
  uint32_t guest_us = 0;
  uint32_t render_us = 0;
  uint32_t present_us = 0;
  uint32_t audio_us = 0;
  uint32_t pump_us = 0;
  uint32_t pacer_us = 0;
  uint32_t compile_us = 0;
};
static_assert(sizeof(PhaseEntry) == 40, "phase records are 40 bytes");

class PhaseRing {
 public:
  static constexpr uint64_t kCapacity = 16384;

  // Room for every entry is taken here, so appending never allocates.
  explicit PhaseRing(bool enabled);

  bool enabled() const { return enabled_; }
  uint64_t count() const { return count_; }

  // Times are steady-clock nanoseconds; `compile_total_ns` is the translator's
  // running compile total.
  void append(uint64_t frame, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4, uint64_t t5,
              uint64_t compile_total_ns);

  // The held entries, oldest first.
  std::vector<PhaseEntry> oldest_first() const;

  // Writes the CSV; the number of entries written, or -1 when the file
  // could not be opened.
  int64_t write_csv(const std::string& path, std::string* error = nullptr) const;

 private:
  bool enabled_;
  std::vector<PhaseEntry> entries_;
  uint64_t count_ = 0;
  uint64_t previous_end_ = 0;
  uint64_t previous_compile_ = 0;
};

}  // namespace velmorant
