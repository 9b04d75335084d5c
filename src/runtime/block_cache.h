// Decoded blocks of straight-line guest code for the interpreter bridge's
// block runner, and the bus it runs them on. A block is decoded once from
// plain memory and found again by address and state; each instruction's
// opcode is kept beside its record, so code that changed in RAM is noticed
// at the fetch (the block is then dropped and decoded afresh).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "armv4t/bus.h"
#include "armv4t/cpu_state.h"
#include "armv4t/decoded_instruction.h"
#include "machine/bus.h"
#include "machine/bus_page_table.h"
#include "runtime/block_forms.h"
#include "runtime/buffer_replay.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_time.h"
#include "runtime/memory_interface.h"
#include "runtime/prefetch.h"
#include "runtime/time_base.h"

inline constexpr uint32_t kRuntimeBlockLength = 16;

// Only instructions that write a PSR or move the user bank touch the banked
// register copies; the rest change R0-R15 and the flags.
inline bool runtime_touches_banks(const armv4t::DecodedInstruction& d) {
  return d.kind == armv4t::kind_value(armv4t::InstructionKind::Msr) || d.user_bank;
}
inline constexpr uint32_t kRuntimeBlockSlots = 1u << 11;

struct RuntimeBlock;
namespace runtime_blocks_detail {
// Moves whenever a block is decoded or dropped and when the blocks are
// forgotten: what a link memo found about two blocks holds while it stays.
extern uint64_t g_link_epoch;
}  // namespace runtime_blocks_detail

// A block the block runner went on into from another without the runner's
// set-up, and what its checks found that depends only on the two blocks and
// the run's stop address: valid in its epoch for runs with that stop
// address. The budget and memory (for code in RAM) are looked at each time.
struct RuntimeBlockLink {
  RuntimeBlock* block = nullptr;
  uint64_t epoch = 0;  // none: the epoch starts at 1
  uint32_t target = 1;
  uint32_t stop = 0;
  uint32_t window_bytes = 0;  // for code in RAM: its store window's
  // The record of the branch in the transfer ring ('B', 'C'), or 0 for a
  // branch to the next instruction (nothing noted).
  char note = 0;
  // Also a link of the timed loop: fixed cartridge code up to its last fetch.
  bool timed = false;
};

struct RuntimeBlock {
  uint32_t address = 1;     // odd: matches no block
  uint32_t generation = 0;  // of the cache; blocks of an older one are gone
  uint8_t thumb = 0;
  uint8_t count = 0;
  uint16_t bank_users = 0;  // bit i: instruction i may touch the banked copies
  // Cartridge code in plain memory up to the second opcode past its end (all
  // that its pipeline fetches): its opcodes stay as decoded while the page
  // table is current (the blocks go when it is built again).
  uint8_t fixed = 0;
  // Cartridge code while the prefetch buffer is on, each fetch timed
  // through the buffer. kEveryStepGeneral: every step runs the
  // interpreter's way, which looks at each fetch (code whose last fetches
  // leave the cartridge area); kBuffered: the steps keep their forms for
  // the runner's timed loop, which times their fetches and accesses as the
  // interpreter's timed step does.
  static constexpr uint8_t kEveryStepGeneral = 1, kBuffered = 2;
  uint8_t timed = 0;
  // A wait loop: the block is the whole body of a loop whose branch back to
  // its start ends it, and a pass is one the idle-loop test may measure
  // (armv4t::idle_wait_body), as native code measures such a loop's passes.
  uint8_t idle_wait = 0;
  // The fetch waits the steps' costs were worked out for (none yet: -1).
  armv4t::FetchWaits priced{-1, -1};
  // Code in RAM: the run of the block runner that last found memory holding
  // its opcodes, and that run's count of stores into compared code then.
  uint64_t checked_run = kNoRun;
  uint32_t checked_stores = 0;
  static constexpr uint64_t kNoRun = ~uint64_t(0);
  static_assert(sizeof(armv4t::FetchWaits) == sizeof(uint64_t));
  uint32_t raw[kRuntimeBlockLength] = {};
  // Where memory holds them (valid while the block's generation is: a new
  // page table forgets every block), and a Thumb block's opcodes side by
  // side as there (an ARM block's are raw's), so that code in RAM is
  // compared with memory in one go.
  const uint8_t* host = nullptr;
  uint16_t half[kRuntimeBlockLength] = {};
  // The steps, then the record that ends them.
  RuntimeBlockOp op[kRuntimeBlockLength + 1] = {};
  armv4t::DecodedInstruction insn[kRuntimeBlockLength] = {};
  // The blocks last gone on into by its taken branch and at its end.
  RuntimeBlockLink taken_link, end_link;
  void drop() {
    address = 1;
    ++runtime_blocks_detail::g_link_epoch;
  }
  // Costs at the fetch waits `w`, worked out again when they changed.
  void price(const armv4t::FetchWaits& w) {
    // Both waits compared as one word.
    uint64_t had, now;
    std::memcpy(&had, &priced, sizeof had);
    std::memcpy(&now, &w, sizeof now);
    if (had == now) [[likely]]
      return;
    runtime_price_block_ops(op, count, w);
    priced = w;
  }
  bool keeps_banks(uint32_t i) const { return !((bank_users >> i) & 1); }
  void set_timed(bool on) {
    if (timed == uint8_t(on)) [[likely]]
      return;
    timed = uint8_t(on);
    for (uint32_t i = 0; i < count; ++i) op[i].run = on ? kRuntimeFormGeneral : runtime_block_op_of(insn[i]).run;
  }
  void set_buffered() {
    if (timed == kBuffered) [[likely]]
      return;
    set_buffered_runs();
  }

 private:
  [[gnu::noinline]] void set_buffered_runs();
};

namespace runtime_blocks_detail {
extern RuntimeBlock g_blocks[kRuntimeBlockSlots];
extern uint32_t g_generation;
// Runs of the block runner so far: each run's number is its own.
extern uint64_t g_runs;
inline uint32_t slot_of(uint32_t pc) { return ((pc >> 1) ^ (pc >> 12)) & (kRuntimeBlockSlots - 1); }
RuntimeBlock* decode_block(RuntimeBlock& b, const gba::GbaPageTable& table, uint32_t pc, bool thumb);
}  // namespace runtime_blocks_detail

// The block that starts at `pc` in the given state, decoded now when the
// cache has none (`fresh` then says so); null when the code is not in plain
// memory.
inline RuntimeBlock* runtime_block_at(const gba::GbaPageTable& table, uint32_t pc, bool thumb, bool& fresh) {
  using namespace runtime_blocks_detail;
  RuntimeBlock& b = g_blocks[slot_of(pc)];
  fresh = !(b.address == pc && b.thumb == uint8_t(thumb) && b.generation == g_generation);
  if (!fresh) [[likely]]
    return &b;
  return decode_block(b, table, pc, thumb);
}
// True when memory still holds the opcodes the block (of the current
// generation) was decoded from.
bool runtime_block_matches_memory(const RuntimeBlock& b);

// Forgets every block (a new image or a state load needs none of this).
void runtime_blocks_clear();

// The page table of plain memory of the bound bus, rebuilt when what it
// depends on changed; the blocks are forgotten then and after a state load.
const gba::GbaPageTable& runtime_page_table(gba::GbaBus& bus);

// CPSR bits of each value of the interpreter's flags byte (bits 0-6).
struct RuntimeFlagWords {
  uint32_t cpsr[128];
  constexpr RuntimeFlagWords() : cpsr{} {
    for (uint32_t f = 0; f < 128; ++f)
      cpsr[f] = ((f & 1) << 31) | (((f >> 1) & 1) << 30) | (((f >> 2) & 1) << 29) | (((f >> 3) & 1) << 28) |
                (((f >> 4) & 1) << 7) | (((f >> 5) & 1) << 6) | (((f >> 6) & 1) << 5);
  }
};
inline constexpr RuntimeFlagWords kRuntimeFlagWords{};

// R0-R15 and the status word of the interpreter record into the core
// record; the banked copies travel only when an instruction may have
// changed them.
inline void runtime_copy_live_registers(const armv4t::CpuState& s, uint8_t flags, RuntimeCpuState& d) {
  for (int i = 0; i < 16; ++i) d.R[i] = s.r[i];
  d.cpsr = kRuntimeFlagWords.cpsr[flags & 0x7F] | (s.mode & 0x1Fu);
}
inline void runtime_copy_live_registers(const armv4t::CpuState& s, RuntimeCpuState& d) {
  runtime_copy_live_registers(s, s.flags, d);
}

// The bus a block runs on: plain memory through the page table, everything
// else through the machine's bus. Before a general access the core record
// is brought up to date (the devices and diagnostics it reaches see the
// instruction's pc) and the access is noted, since it may change what the
// block runner relies on.
//
// The bus also keeps the pipeline of the run. While code runs straight the
// pipeline's fetches may wait ("deferred"): the pipeline is then as the fetch
// of the running instruction would have left it, with the opcodes memory
// holds. Before anything can see or change those opcodes (a general access,
// a store into the running block or the two opcodes past it) the fetches are
// made.
class RuntimeBlockBus final : public armv4t::Bus {
 public:
  // Every cycle operation is this bus's own (set_timing_overrides below).
  static constexpr bool kOwnTiming = true;
  // The cartridge's opcode fetches go through the timed buffer's steps while
  // it is on, and pay the area's waits while it is off.
  static constexpr bool kNoPrefetchAdjust = true;

  // The bus's live wait table stays bound while a run lasts.
  RuntimeBlockBus(gba::GbaBus& bus, const gba::GbaPageTable& table, const armv4t::CpuState& cpu,
                  RuntimePrefetch& pipeline)
      : bus_(bus), clock_(bus.clock), table_(table), waits_(*bus.live_waits), cpu_(cpu), pipeline_(pipeline) {
    set_timing_overrides(kOverridesAccessCycles | kOverridesWaitCycles);
  }

  // What ends a run of straight steps: a general access (or a step the
  // runner hands to the general pass), a store into the running code.
  enum Aside : uint8_t { kGeneral = 1, kCodeWritten = 2, kGeneralAccess = 4 };
  bool stepped_aside() const { return aside_ != 0; }
  bool touched_general() const { return aside_ & kGeneral; }
  // Whether memory was reached the general way (not only a step handed on).
  bool made_general_access() const { return aside_ & kGeneralAccess; }
  void mark_general() { aside_ |= kGeneral; }

  // Machine time of fast steps not yet on the clock: it is put there before
  // any general access and whenever the runner hands back.
  void owe_clock(uint32_t cycles) { owed_ += cycles; }
  uint32_t owed_clock() const { return owed_; }
  void set_owed(uint32_t cycles) { owed_ = cycles; }
  void charge_clock() {
    if (owed_) runtime_move_clock_inline(owed_);
    owed_ = 0;
  }

  // The running code, by host address: stores into it end the block. Empty
  // for code that no store reaches.
  void set_code_window(const uint8_t* start, uint32_t bytes) {
    code_start_ = uintptr_t(start);
    code_bytes_ = bytes;
    aside_ &= uint8_t(~kCodeWritten);
    watch();
  }
  bool code_written() const { return aside_ & kCodeWritten; }
  // Code that stores may reach (not fixed), gone on into from another block
  // without the runner's set-up: where it lies in one page with the two
  // opcodes past it (there its fetches may wait) and memory still holds the
  // opcodes it was decoded from, it takes the store window over.
  bool take_block_window(RuntimeBlock& b) {
    const uint32_t bytes = (uint32_t(b.count) + 2u) * (b.thumb ? 2u : 4u);
    if ((b.address & 0x7FFF) + bytes > 0x8000u || !holds_opcodes(b)) return false;
    set_code_window(table_.read_pointer<1>(b.address), bytes);
    return true;
  }
  // take_block_window() for a block whose window (`bytes` long) it took
  // before in this link epoch: one page, where memory holds the block (its
  // host address). Memory that holds it for this run lies in the compared
  // stretch with the window, so the stretch is all that is watched.
  bool take_linked_window(RuntimeBlock& b, uint32_t bytes) {
    if (!holds_opcodes(b)) return false;
    code_start_ = uintptr_t(b.host);
    code_bytes_ = bytes;
    aside_ &= uint8_t(~kCodeWritten);
    watch_start_ = compared_start_;
    watch_bytes_ = compared_end_ - compared_start_;
    return true;
  }
  // The window take_block_window() set.
  const uint8_t* code_window() const { return reinterpret_cast<const uint8_t*>(code_start_); }
  uint32_t code_window_bytes() const { return code_bytes_; }
  // Whether memory still holds the opcodes of code in RAM: compared, unless
  // this run compared them and has stored into no code it compared since
  // (only its own plain stores reach memory while a run lasts: anything
  // else, a general access, a device event, an interrupt, ends it).
  bool holds_opcodes(RuntimeBlock& b) {
    if (b.checked_run == run_ && b.checked_stores == code_stores_) [[likely]]
      return true;
    return compare_opcodes(b);
  }

  // The fetch waits of the running block at `code`, taken again after a
  // general write (the instruction's own fetch is charged after its
  // accesses, as the general pass charges it).
  void set_fetch(RuntimeBlockFetch& fetch, uint32_t code, bool thumb) {
    fetch_ = &fetch;
    fetch_code_ = code;
    fetch_thumb_ = thumb;
    // Each opcode pays for the fetch two on, which never opens a cartridge
    // block inside a block.
    const uint32_t fetched = code + (thumb ? 4 : 8);
    fetch.waits = {waits_.wait_cycles(fetched, thumb, true), waits_.wait_cycles(fetched, thumb, false)};
  }

  // While a block runs its NZCV live apart from the register file's flags
  // byte: a general access reads them there. Null: the byte holds them.
  void set_flags_source(const RuntimeFlags* flags) { flags_ = flags; }

  bool pipeline_deferred() const { return deferred_; }
  void defer_pipeline() { deferred_ = true; }
  // The pipeline after a branch: nothing fetched yet, so nothing waits.
  void flush_pipeline() {
    deferred_ = false;
    pipeline_.flush();
  }
  // Makes the waiting fetches as the instruction at `pc` would have made them.
  void settle_pipeline(uint32_t pc, bool thumb) {
    if (!deferred_) return;
    deferred_ = false;
    pipeline_.fill_after(table_, bus_, pc, thumb);
  }

  uint8_t read_u8(uint32_t a) override { return uint8_t(read<1>(a)); }
  uint16_t read_u16(uint32_t a) override { return uint16_t(read<2>(a)); }
  uint32_t read_u32(uint32_t a) override { return read<4>(a); }
  void write_u8(uint32_t a, uint8_t v) override { write<1>(a, v); }
  void write_u16(uint32_t a, uint16_t v) override { write<2>(a, v); }
  void write_u32(uint32_t a, uint32_t v) override { write<4>(a, v); }

  int32_t access_cycles(uint32_t address, int width, bool sequential) override {
    return waits_.access_cycles(address, width, sequential);
  }
  int32_t wait_cycles(uint32_t address, bool halfword, bool sequential) override {
    return waits_.wait_cycles(address, halfword, sequential);
  }
  // The timed buffer, at the clock with what the run owes on it.
  bool buffer_times(uint32_t address) override { return waits_.buffer_times(address); }
  // (A fetch or a note that reaches the buffer but through the timed loop's
  // buffer steps ends their replay: see buffer_replay.h. A cartridge data
  // access stops the buffer, which the next replayed fetch sees.)
  uint32_t buffer_fetch(uint32_t address, bool word, bool sequential, uint32_t lead) override {
    replay_.end(waits_.buffer);
    return waits_.buffer_fetch_fast(*clock_ + owed_ + lead, address, word, sequential);
  }
  uint32_t buffer_data_access(uint32_t address, uint32_t width) override {
    replay_.settle(waits_.buffer);
    return waits_.buffer_data_access(*clock_ + owed_ + bus_.io.access_lead, address, width);
  }
  void set_access_lead(uint32_t lead) override { bus_.io.access_lead = lead; }
  void set_closing_access(uint32_t cycles) override { bus_.io.cpu_tail.access = cycles; }
  bool buffer_after_store() override {
    replay_.settle(waits_.buffer);
    return waits_.buffer.after_store != 0;
  }
  // The timed loop's block entries and exits: the running block's record of
  // buffer fetches (buffer_replay.h) for the buffer's state now, and none.
  void buffer_replay_enter(const RuntimeBlock* block) { replay_.enter(waits_, block, *clock_ + owed_); }
  void buffer_replay_end() { replay_.end(waits_.buffer); }
  // The buffer's fetch of a step that runs, at `address` (two opcodes on),
  // as the interpreter's timed step makes it: sequential unless a store or
  // a multiply came just before. The step's own note (`then_new`: the fetch
  // after it is a new access) goes after the fetch, which reads the last
  // one (a refill the buffer serves whole). The three buffer steps are
  // out of line: inlined at the timed loop's several hundred call sites they
  // took the file's inline budget from the untimed loops, or, forced in
  // line, made the file take minutes to compile.
  // (Each form its own function, so that its inputs are constants.)
  template <bool kWord, bool kThenNew>
  [[gnu::noinline]] uint32_t buffer_step_fetch(uint32_t address) {
    constexpr bool word = kWord, then_new = kThenNew;
    const uint64_t now = *clock_ + owed_;
    constexpr uint32_t what = buffer_replay_what(kReplayOwnFetch, word, then_new);
    if (const BufferReplayEvent* e = replayed(now, address, what)) [[likely]]
      return e->cost;
    return buffer_step_fetch_live(now, address, word, then_new, what);
  }
  // The fetch of a step whose condition failed: always sequential, and it
  // leaves the note of a store as it was.
  template <bool kWord>
  [[gnu::noinline]] uint32_t buffer_skip_fetch(uint32_t address) {
    constexpr bool word = kWord;
    const uint64_t now = *clock_ + owed_;
    constexpr uint32_t what = buffer_replay_what(kReplaySkipFetch, word, false);
    if (const BufferReplayEvent* e = replayed(now, address, what)) [[likely]]
      return e->cost;
    return buffer_skip_fetch_live(now, address, word, what);
  }
  // The refill after a step `lead` cycles long branched to `target`: the
  // target's opcode and the one after it, through the buffer where it
  // times them, else at the area's waits.
  [[gnu::noinline]] uint32_t buffer_refill(uint32_t lead, uint32_t target, bool thumb) {
    if (waits_.buffer_times(target)) [[likely]] {
      const uint64_t now = *clock_ + owed_ + lead;
      const uint32_t what = buffer_replay_what(kReplayRefill, !thumb, false);
      if (const BufferReplayEvent* e = replayed(now, target, what)) [[likely]]
        return e->cost;
      return buffer_refill_live(now, target, thumb, what);
    }
    const uint32_t next = target + (thumb ? 2 : 4);
    return uint32_t(2 + waits_.wait_cycles(target, thumb, false) + waits_.wait_cycles(next, thumb, true));
  }
  void set_buffer_after_store(bool after) override {
    replay_.end(waits_.buffer);
    waits_.buffer.after_store = after;
  }

 private:
  template <int W>
  uint32_t read(uint32_t a) {
    if (const uint8_t* p = table_.read_pointer<W>(a)) [[likely]]
      return gba::GbaPageTable::load<W>(p);
    enter_general();
    note_general_read(a, W);
    const AccessLead lead(*this);
    if constexpr (W == 1) return bus_.read_u8(a);
    if constexpr (W == 2) return bus_.read_u16(a);
    return bus_.read_u32(a);
  }
  template <int W>
  void write(uint32_t a, uint32_t v) {
    if (uint8_t* p = table_.write_pointer<W>(a)) [[likely]] {
      // Bytes [p, p + W) meet the code this run watches.
      if (uintptr_t(p) + (W - 1) - watch_start_ < watch_bytes_ + (W - 1)) [[unlikely]]
        store_into_code(uintptr_t(p), W);
      gba::GbaPageTable::store<W>(p, v);
      return;
    }
    enter_general();
    {
      const AccessLead lead(*this);
      if constexpr (W == 1) bus_.write_u8(a, uint8_t(v));
      if constexpr (W == 2) bus_.write_u16(a, uint16_t(v));
      if constexpr (W == 4) bus_.write_u32(a, v);
    }
    if (fetch_) set_fetch(*fetch_, fetch_code_, fetch_thumb_);
  }
  // A straight step's general access follows its opcode fetch, a
  // sequential one at the block's waits: the devices are seen as at its
  // cycle. (A step the interpreter runs sets its own lead.)
  struct AccessLead {
    explicit AccessLead(RuntimeBlockBus& b) : io(b.bus_.io), own(io.access_lead == 0) {
      if (own) io.access_lead = uint32_t(1 + (b.fetch_ ? b.fetch_->waits.sequential : 0));
    }
    ~AccessLead() {
      if (own) io.access_lead = 0;
    }
    gba::GbaIo& io;
    bool own;
  };
  // A buffer fetch at machine time `now` taken from the running block's
  // record, where it holds it; else null.
  [[gnu::always_inline]] const BufferReplayEvent* replayed(uint64_t now, uint32_t address, uint32_t what) {
    return replay_.take(waits_.buffer, now, address, what);
  }
  // The fetches worked out (and recorded where a record is kept). Out of
  // line, so that a replayed fetch takes no more than it needs.
  [[gnu::noinline]] uint32_t buffer_step_fetch_live(uint64_t now, uint32_t address, bool word, bool then_new,
                                                    uint32_t what) {
    return replay_.worked_out(waits_.buffer, now, address, what, [this, now, address, word, then_new] {
      return waits_.buffer_fetch_step(now, address, word, then_new);
    });
  }
  [[gnu::noinline]] uint32_t buffer_skip_fetch_live(uint64_t now, uint32_t address, bool word, uint32_t what) {
    return replay_.worked_out(waits_.buffer, now, address, what,
                              [this, now, address, word] { return waits_.buffer_fetch_own(now, address, word, true); });
  }
  [[gnu::noinline]] uint32_t buffer_refill_live(uint64_t now, uint32_t target, bool thumb, uint32_t what) {
    return replay_.worked_out(waits_.buffer, now, target, what,
                              [this, now, target, thumb] { return waits_.buffer_refill(now, target, !thumb); });
  }
  void enter_general();
  void enter_code();
  // A store of `width` bytes at host address `p` into watched code: one into
  // the running block's window ends the block; one elsewhere voids what the
  // run compared.
  [[gnu::noinline]] void store_into_code(uintptr_t p, uint32_t width) {
    if (p + (width - 1) - code_start_ < uintptr_t(code_bytes_) + (width - 1))
      enter_code();
    else
      ++code_stores_;
  }
  // Block `b` compared with memory by this run; where memory holds its
  // opcodes the code the run compared, one stretch of host memory, takes it
  // in (a block far from the rest starts a stretch of its own, as a new
  // run: the blocks compared before are compared again).
  [[gnu::noinline]] bool compare_opcodes(RuntimeBlock& b);
  // The watched stretch: the compared code and the running block's window.
  void watch() {
    uintptr_t start = compared_start_, end = compared_end_;
    if (code_bytes_ != 0) {
      start = start == end ? code_start_ : std::min(start, code_start_);
      end = std::max(end, code_start_ + code_bytes_);
    }
    watch_start_ = start;
    watch_bytes_ = end - start;
  }
  // As native code's reads note them for the idle-loop test: the last I/O
  // read (its pc, the running instruction's) and one more access a loop's
  // passes could see change.
  void note_general_read(uint32_t a, uint32_t width) {
    if ((a >> 24) == 4) {
      g_runtime_last_io_addr = a;
      g_runtime_last_io_size = width;
      g_runtime_last_io_pc = cpu_.r[15];
    }
    ++g_runtime_activity;
  }

  gba::GbaBus& bus_;
  const uint64_t* clock_;  // the bus's, which a run does not move
  const gba::GbaPageTable& table_;
  gba::WaitStateTable& waits_;
  const armv4t::CpuState& cpu_;
  RuntimePrefetch& pipeline_;
  RuntimeBlockFetch* fetch_ = nullptr;
  uint32_t fetch_code_ = 0;
  bool fetch_thumb_ = false;
  const RuntimeFlags* flags_ = nullptr;
  uintptr_t code_start_ = 0;
  uint32_t code_bytes_ = 0;
  uint64_t run_ = 0;  // numbered at its first comparison (no block holds 0)
  uint32_t code_stores_ = 0;
  uintptr_t compared_start_ = 0, compared_end_ = 0;
  uintptr_t watch_start_ = 0, watch_bytes_ = 0;
  uint32_t owed_ = 0;
  uint8_t aside_ = 0;
  bool deferred_ = false;
  BufferReplayCursor replay_;
};
