// Dispatch misses: the ledger of guest pcs without native code, and the
// interpreter bridge that runs such code until native code can take over.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

struct RuntimeMissEntry {
  uint8_t thumb = 0;
  uint64_t count = 0;
  uint8_t top_level_logged = 0;
};

struct RuntimeMissSnapshotEntry {
  uint32_t pc;
  uint32_t thumb;
  uint64_t count;
};

struct RuntimeMissRun {
  uint64_t start;
  uint64_t end;  // exclusive
  bool candidate;
};

struct RuntimeBridgeTransfer {
  uint32_t from;
  uint32_t to;
  uint64_t index;
  char kind;  // 'B' branch, 'C' call, 'S' software interrupt, 'I' interrupt, 'U' undefined instruction
};

constexpr uint64_t kRuntimeBridgeDefaultBudget = 200000000;

void runtime_dispatch_miss(uint32_t target);
// For a bridge that handed over at pc: true, with the miss there counted as
// runtime_dispatch_miss counts it, when a dispatch of pc could only come back
// into a bridge at pc (nothing acts on the way, the pc missed before, and it
// has no native code and gets none); false when the dispatch may do more.
bool runtime_miss_again(uint32_t pc, uint32_t thumb);
// Interprets from pc until a hand-over point (1) or a caller-given budget
// runs out (0). Instructions run as the CPU fetched them, two ahead. A
// bridge that no native frame waits for (top level outside an interrupt
// handler, or one given its own stop) also leaves where the break poll stops
// generated code: a halted CPU, a frame boundary the host wants, a break
// address; other bridges wait out a HALT in place.
uint32_t runtime_interp_bridge(uint32_t pc, uint32_t thumb, uint32_t stop, uint64_t budget);
// The break poll at a frame boundary for code that waits or runs where it
// cannot hand back: when a present-in-place hook takes the frame's host work
// and the poll acts on the frame, it runs there. True when the poll stops.
bool runtime_frame_poll_stops();

// Records a bridge entered with an empty call-return stack in the ledger
// (refreshing the reports on a new pc) and logs it once per pc.
void runtime_note_top_level_bridge(uint32_t pc, uint32_t thumb, uint32_t stop_pc);
// VELMORANT_SELFHEAL_VERBOSE, read once.
bool runtime_selfheal_verbose();

void runtime_miss_ledger_snapshot(std::vector<RuntimeMissSnapshotEntry>& out);
std::vector<RuntimeMissRun> runtime_find_miss_runs(const std::vector<RuntimeMissSnapshotEntry>& snapshot,
                                                   uint32_t max_gap, uint32_t min_run);
// Empties the ledger and zeroes the interpreted count; the first misses
// after it capture RAM and print the short message again.
void runtime_reset_dispatch_misses();
bool runtime_has_dispatch_misses();
uint32_t runtime_dispatch_miss_count();
uint64_t runtime_interpreted_insn_count();
void runtime_count_interpreted(uint64_t n);
const std::map<uint32_t, RuntimeMissEntry>& runtime_miss_ledger();
