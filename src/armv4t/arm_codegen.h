// The C++ emitter of the run-time translator: turns one guest function (ARM or
// Thumb) into the text of a native function body in the shape of the code
// translated ahead of time. Every guest instruction becomes a block that
// stores the guest pc, polls for a break, works on the global guest state
// (g_cpu, the bus functions) and charges its cycles; the names it writes are
// mapped onto the runtime by the overlay header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "armv4t/decoded_instruction.h"

namespace armv4t {

// (guest entry << 1) | thumb.
using FunctionKey = uint64_t;
constexpr FunctionKey function_key(uint32_t pc, bool thumb) { return (uint64_t(pc) << 1) | (thumb ? 1u : 0u); }

using AddressSet = std::unordered_set<uint32_t>;
using FunctionNameMap = std::unordered_map<FunctionKey, std::string>;
using FunctionKeySet = std::unordered_set<FunctionKey>;
// The pcs at which each function of an object may be resumed.
using ResumePointMap = std::unordered_map<FunctionKey, AddressSet>;

// What the emitter needs of a found function.
struct EmitterFunction {
  uint32_t entry = 0;
  uint32_t image_entry = 0;  // where the entry's bytes lie in the image; 0: same as entry
  uint8_t thumb = 0;
  uint32_t end = 0;  // exclusive
  std::vector<uint32_t> resume_points;
  std::vector<std::pair<uint32_t, uint32_t>> further_ranges;  // {start, end}
};

// The code image: bytes, their length and the guest address of the first.
struct CodeImage {
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  uint32_t base = 0;
};

// Reads the instruction at guest address `pc` of a function whose entry lies
// at `image_entry` in the image; false when its bytes are not all there.
struct FunctionReader {
  const CodeImage& image;
  uint32_t entry;
  uint32_t image_entry;
  bool thumb;

  bool read(uint32_t pc, DecodedInstruction& out) const;
  uint32_t raw(uint32_t pc) const {
    DecodedInstruction d;
    return read(pc, d) ? d.raw : 0;
  }
};

// State of one emission, shared by the skeleton and every instruction,
// branch and expression emitter.
struct EmitterState {
  const FunctionNameMap* function_names = nullptr;
  uint32_t base_pc = 0;
  uint32_t end_pc = 0;
  uint8_t thumb = 0;
  uint8_t is_return = 0;
  std::string pc_base;  // empty for fixed addresses
  uint8_t live_immediate = 0;
  const AddressSet* idle_backedges = nullptr;
  const AddressSet* stop_pcs = nullptr;
  const std::unordered_map<uint32_t, uint32_t>* bl_jumps = nullptr;
  const std::unordered_map<uint32_t, uint32_t>* bl_pair_targets = nullptr;
  const AddressSet* labels = nullptr;
  const ResumePointMap* resume_points = nullptr;
  uint8_t in_native_region = 0;
  // Targets in another range of the function that its branches jump to in
  // place while nothing watches function entries (see emit_direct_branch).
  const AddressSet* range_jumps = nullptr;
  // The branches that make those jumps (where two ranges touch and are
  // emitted as one, they still jump between ranges).
  const AddressSet* range_jump_sites = nullptr;
  // A call of a short leaf in the cartridge may run in place although the
  // leaf is not among function_names (see EmitOptions::inline_leaves).
  uint8_t inline_leaves = 0;
};

// Operand 2 of a data-processing instruction as text.
struct ShifterOperandText {
  std::string prelude;
  std::string value;
  std::string carry;
};

struct InstructionRunText {
  std::string text;
  bool missing_lowering = false;
  uint64_t count = 0;
};

struct EmitOptions {
  const FunctionNameMap* function_names = nullptr;  // null: no direct calls
  const AddressSet* stop_pcs = nullptr;
  const FunctionKeySet* hook_keys = nullptr;
  // Where the functions named above resume: a callee whose every
  // instruction resumes may run in place inside a caller's batched run.
  const ResumePointMap* resume_points = nullptr;
  bool ram_code = false;
  bool native_regions = false;
  // Straight runs of instructions that reach nothing but registers, flags
  // and at most one plain memory access each keep their cycles in a local
  // and charge them with one tick, while nothing can happen between their
  // ticks (overlay_batch_ready); they run instruction by instruction
  // otherwise, and from the instruction whose tick reaches an event or whose
  // access is not plain memory. The guest registers, the flags and each
  // access's window of plain memory stay in locals; a run that loops goes
  // round with one check a pass while the whole pass ends before the next
  // event.
  bool batch_ticks = false;
  // Batched runs of cartridge code also get a copy that times each
  // instruction by the prefetch buffer, for while it is on (they run one by
  // one then otherwise). Asked for where the buffer was on: most games turn
  // it on once, and the copy costs compile time where it never runs.
  bool buffered_runs = false;
  // A call of a short leaf in the cartridge (registers and flags only, up to
  // its return) runs in place inside the caller's batched run, wherever the
  // leaf's own object lies: the leaf is read again from the image, and its
  // size bounds what each call adds. Where runs get a copy for the buffer
  // on, only a call whose leaf that copy times too.
  bool inline_leaves = false;
};

// ---- the function skeleton ----

// The body text (no head, no closing brace). Throws std::invalid_argument for
// instruction shapes an option cannot carry.
std::string emit_function(const EmitterFunction& function, const CodeImage& image, const EmitOptions& options);
// The same, written to `out`, always at fixed addresses.
void emit_function_to_file(std::FILE* out, const EmitterFunction& function, const CodeImage& image,
                           EmitOptions options);

// One instruction's text split for a batched run; false when the text is
// not of that shape (more than one data access, calls into the runtime,
// reads or writes of the pc, a way out of the function). A branch to a
// label of the function is taken: back to the run's start it ends the run,
// forward it goes on at a later piece of the run or leaves it there. A
// branch into another range of the function leaves the run, either way.
struct BatchPiece {
  uint32_t pc = 0;
  std::string label;    // its label line, if code jumps or resumes there
  std::string comment;  // the disassembly line
  std::string cycles;   // the declaration of its cycle variable
  std::string body;     // its work, without the frame
  std::string body_on;  // the same timed by the prefetch buffer (cartridge code); "" where a run cannot
  std::string text;     // the whole text
  std::string rest;     // the text without the pc store and the poll
  std::string next_pc;  // the pc stored at its end
  std::string cycle_var;
  std::string tick;                  // its own tick statement; "" for runtime_tick of cycle_var
  bool memory = false;               // makes one data access
  bool bails = false;                // may leave for the one-by-one path before its work (see inline_call_for_batch)
  bool bails_timed = false;          // its copy for the buffer on leaves by itself (a callee in place)
  uint32_t loop_to = 0;              // a branch back to this address (the run's start) ends it
  uint32_t jump_to = 0;              // a branch forward to this address, inside the run or out of it
  std::string leave;                 // how a branch out of the run goes on: "" a goto to jump_to's label
  DecodedInstruction instruction{};  // what the text was emitted from
  uint32_t writes = 0xFFFFu;         // the registers it writes, all where not known
};
bool split_for_batch(const std::string& comment, const std::string& text, uint32_t pc, BatchPiece& piece);
// The same for a block transfer (`text` emitted from `insn`), whose words
// all move through one window of plain memory; false for a shape the batched
// form does not take (a condition, the pc in the list or as base, the user
// bank, an empty list, code in RAM). A load of the pc with `return_to` set
// is a return that goes on in place only when the pc's word is that
// address, leaving before any word moves otherwise.
bool split_block_for_batch(const std::string& comment, const std::string& text, const DecodedInstruction& insn,
                           const EmitterState& state, BatchPiece& piece, uint32_t return_to = 0);
// A call (an ARM BL, or the second half of a Thumb BL pair; `text` its
// instruction's text) of `target`, a short function of this object that
// works on registers and flags alone and returns with `bx lr`, as one piece
// whose body is the callee's: the run keeps its registers, flags and
// windows across it. The piece leaves for the call's own text, before any
// of its work, unless the whole call (the branch, the body, the return)
// ends before the next event and nothing watches function entries or the
// call-return stack; false for a callee of another shape.
bool inline_call_for_batch(const std::string& comment, const std::string& text, const DecodedInstruction& call,
                           uint32_t target, const CodeImage& image, const EmitterState& state, BatchPiece& piece);
// A call of `target`, a function of this object made of straight code
// (loads and stores, conditions, calls of leaves as above) that returns with
// `bx` of a register or a load of the pc, as pieces of the caller's run: the call's own piece, then one per
// instruction of the callee. Each checks the next event and its window as
// any piece does; a way out inside the callee leaves the machine as the
// call would have at that instruction (the return pushed, the registers
// stored) and goes on in the callee's own text from there, then after the
// call. False for a callee of another shape or one that does not resume at
// every instruction.
bool inline_call_pieces_for_batch(const std::string& comment, const std::string& text, const DecodedInstruction& call,
                                  uint32_t target, const CodeImage& image, const EmitterState& state,
                                  std::vector<BatchPiece>& pieces);
// The text of a batched run of two or more pieces. A forward branch to a
// later piece jumps there inside the batched form (the pieces it passes over
// add no cycles of their own to the unchecked pass's fixed sum, and their
// accesses lend no window to later ones); one to elsewhere leaves as the
// run's other exits do.
std::string emit_batched_run(const std::vector<BatchPiece>& run, bool buffered = false);
// A function's text with each such line kept where its label is in the
// function (a batched run starts there), dropped where not, and the locals
// the runs pass on declared at its top when any run has them.
std::string resolve_run_chains(std::string text);

// Whether the code at `target` never reads R14 before overwriting it.
bool link_register_dead_at(const CodeImage& image, uint32_t target, bool thumb);

// ---- kind groups ----

bool is_data_processing(unsigned kind);
bool is_compare(unsigned kind);  // tst, teq, cmp, cmn
bool is_single_load(unsigned kind);

// ---- expression and cycle helpers ----

// The poll (and the instruction trace behind it) that opens every
// instruction's frame, after its pc store.
inline constexpr const char* kInstructionPoll = "    if (runtime_poll_stops()) return;\n";

std::string hex_literal(uint32_t value);
// Every `from` in `text` replaced by `to`, in one pass.
void replace_all(std::string& text, const std::string& from, const std::string& to);
// The test after a call that the callee came back to `ret` (a C expression)
// in the caller's state (`thumb`); otherwise the return is given up and the
// caller leaves. A Thumb return by a pop of the pc stays in Thumb state
// whatever the address, so the address alone does not say the caller goes on.
std::string call_returned_check(const std::string& ret, bool thumb, const std::string& indent);
std::string hex_suffix(uint32_t value);
std::string cycle_var_name(uint32_t pc);
// The statement that charges an instruction's cycles (its cycle variable
// `var`) where it goes on to the next one: runtime_tick, or for one that ends
// on internal cycles runtime_tick_internal with their count.
std::string own_tick(const DecodedInstruction& d, const EmitterState& state, const std::string& var);
std::string pc_expr(uint32_t address, const EmitterState& state);
std::string reg_expr(unsigned reg, uint32_t pc, bool thumb, const EmitterState& state);
std::string wait_expr(uint32_t address, bool sixteen_bit, bool sequential);
// Cartridge code's lines that time it by the prefetch buffer while it is
// on (they call the runtime's runtime_buffer_*); a batched run's copy for
// the buffer off drops them, its copy for the buffer on times them at the
// run's own time (OVERLAY_RUN_*).
inline constexpr const char* kBufferTimed = "if (g_runtime_waits.prefetch_enabled) ";
inline constexpr const char* kBufferCall = "runtime_buffer_";
// Where a batched run's piece stores the run's state (a callee in place
// leaving from inside it); the run puts its store there.
inline constexpr const char* kCalleeStore = "    OVERLAY_CALLEE_STORE;\n";
// What the buffer's refill after a taken branch of cartridge code to
// `target` adds while it is on (nothing elsewhere).
std::string emit_buffer_refill(uint32_t pc, const std::string& target, const std::string& thumb_expr,
                               const std::string& indent);
std::string emit_refill_cycles(uint32_t pc, const std::string& target, const std::string& thumb_expr,
                               const std::string& indent);
bool native_region_eligible(const DecodedInstruction& insn);

// ---- instruction emission ----

std::string instruction_cost_expr(int cycles, uint32_t address, bool thumb, bool sequential, const EmitterState& state);
std::string lower_instruction(const DecodedInstruction& insn, const EmitterState& state, bool* missing_lowering);
std::string emit_instruction(const DecodedInstruction& insn, const EmitterState& state, bool* missing_lowering);
InstructionRunText emit_instruction_run(const std::vector<DecodedInstruction>& run, const EmitterState& state);

// Bodies; each appends to `out` and reports whether the kind was its own.
bool emit_branch(std::string& out, const DecodedInstruction& insn, const EmitterState& state,
                 const std::string& indent);
std::string emit_direct_branch(uint32_t target, uint32_t pc, bool link, uint32_t return_address, bool thumb,
                               const EmitterState& state, const std::string& indent);
bool emit_single_transfer(std::string& out, const DecodedInstruction& insn, const EmitterState& state,
                          const std::string& indent);
void emit_block_transfer(std::string& out, const DecodedInstruction& insn, const EmitterState& state,
                         const std::string& indent);
void emit_swap(std::string& out, const DecodedInstruction& insn, const EmitterState& state, const std::string& indent);
bool emit_multiply(std::string& out, const DecodedInstruction& insn, const EmitterState& state,
                   const std::string& indent);
ShifterOperandText emit_shifter_operand(const DecodedInstruction& insn, const EmitterState& state,
                                        const std::string& indent);
bool emit_data_processing(std::string& out, const DecodedInstruction& insn, const EmitterState& state,
                          const std::string& indent);
std::string stored_pc_expr(uint32_t address, bool thumb, const EmitterState& state);

// printf-style append.
void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace armv4t
