// Runs of one instruction repeated at consecutive addresses (zero-filled or
// NOP-padded cartridge code) emitted as a loop over the run: one copy of the
// instruction's text, its pc a local, each pass timed and polled exactly as
// the straight text times and polls that instruction. The text of a run of
// thousands stays the size of a few instructions, so its compile does too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "armv4t/arm_codegen.h"
#include "armv4t/decoded_instruction.h"

namespace armv4t {

// The fewest copies that make a looped run: below it the loop's frame and
// resume test cost more text than the copies save.
inline constexpr uint32_t kShortestLoopedRun = 16;
// What a looped run counts for against an object's longest stretch: its
// text is about that of this many straight instructions (the one copy, and
// the loop and resume test around it).
inline constexpr uint32_t kLoopedRunCost = 2;

// Whether an instruction's effect and timing depend on its own address
// through nothing but the pc it stores and the opcode fetch it pays for:
// data processing of registers and flags, with the pc neither read nor
// written.
bool loops_in_place(const DecodedInstruction& d);

// The end (exclusive) of the looped run that begins at `pc`, or `pc` where
// none does: the same opcode repeated from `pc` up to `limit` at most, at
// least kShortestLoopedRun times, in the cartridge. A run ends before an
// instruction whose opcode fetch opens a 128 KiB block of the cartridge
// (that fetch is non-sequential, the others are not), and before a pc in
// `stop_pcs`.
uint32_t looped_run_end(const FunctionReader& reader, uint32_t pc, uint32_t limit,
                        const AddressSet* stop_pcs = nullptr);

struct LoopedRun {
  uint32_t start = 0;
  uint32_t end = 0;  // exclusive
};

// The looped runs of the ranges, in address order.
std::vector<LoopedRun> find_looped_runs(const FunctionReader& reader,
                                        const std::vector<std::pair<uint32_t, uint32_t>>& ranges,
                                        const AddressSet* stop_pcs);

// The name of the function-scope local that holds a looped run's pc, and its
// declaration (in the prologue, before any label).
inline constexpr const char* kLoopedRunPc = "_rpc";
std::string looped_run_pc_declaration();

// The resume test for the run: the resume points inside it (`resume_at` in
// `resume_var`) go on in its loop at that pc. Empty when none lies there.
std::string looped_run_resumes(const LoopedRun& run, const std::vector<uint32_t>& resume_points, bool thumb,
                               const std::string& resume_var, const std::string& indent);

// The loop's text, `first` the run's first instruction, emitted through
// `state` with its pc a local. The labels of the run's later instructions
// are left to add_looped_run_entries.
std::string emit_looped_run(const LoopedRun& run, const DecodedInstruction& first, const EmitterState& state);

// Every `goto L_xxxxxxxx;` in `text` whose target lies inside a looped run
// (past its first instruction) gets its label: a stub that goes on in the
// loop at that pc.
void add_looped_run_entries(std::string& text, const std::vector<LoopedRun>& runs, bool thumb);

}  // namespace armv4t
