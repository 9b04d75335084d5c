/*
 * Follows guest machine code without running it, to turn callback pointers passed as arguments
 * into new code seeds. analyze_callback walks Thumb code with the constants it knows in registers,
 * enters direct calls with the known r0 to r3, and records a seed when a call lands on a bx stub
 * whose register is known. To walk on after other calls it asks analyze_register_preservation
 * which registers survive, and that walk answers by tracking entry values through registers and
 * stack slots. Both work on one FinderContext, whose cache and context sets keep work from being
 * repeated.
 */
#include "selfheal/callback_analysis.h"

#include <bit>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/cpu_state.h"
#include "armv4t/thumb_decoder.h"
#include "platform/log.h"
#include "selfheal/ram_store_recognisers.h"

namespace selfheal {

namespace {

using K = armv4t::InstructionKind;
using Insn = armv4t::DecodedInstruction;

bool is(const Insn& d, K kind) { return d.kind == armv4t::kind_value(kind); }

// ---- register preservation ----

constexpr uint32_t kUntracked = 0xFFFFFFFFu;
// A tag names where a value came from. Tags 0 to 15 stand for that register's value at entry,
// except sp, which is 0x10000 plus a byte offset from the entry sp. Offsets stay within 0x1000
// either way, so the two kinds of tag cannot meet.
constexpr uint32_t kEntrySp = 0x10000u;
constexpr uint32_t kPreservationSteps = 2048;
constexpr uint32_t kPreservationWindow = 4096;
constexpr uint32_t kMaxDepth = 11;
constexpr size_t kMaxSlots = 128;

bool stack_relative(uint32_t tag) { return tag >= 0xF000u && tag <= 0x11000u; }

// One path's position and what it knows. A slot maps a byte offset from the entry sp to the tag of
// the word saved there; offsets of 0 and up lie in the caller's frame.
struct PreservationState {
  uint32_t pc;
  uint8_t thumb;
  uint32_t tags[16];
  std::map<int32_t, uint32_t> slots;

  // The map is ordered, so equal states give equal keys however their slots came to be filled.
  std::vector<uint32_t> key() const {
    std::vector<uint32_t> k{pc, thumb ? 2u : 4u};
    k.insert(k.end(), tags, tags + 16);
    for (const auto& [offset, tag] : slots) {
      k.push_back(uint32_t(offset));
      k.push_back(tag);
    }
    return k;
  }
};

uint32_t entry_tag(unsigned r) { return r == 13 ? kEntrySp : r; }

// Intersects over the returns: a register stays in the result only if each return reached so far
// holds its entry value. Bit 15 is never in the mask.
void note_preserved_registers(PreservationResult& result, bool& returned, const PreservationState& s) {
  uint16_t mask = 0;
  for (unsigned i = 0; i < 15; ++i)
    if (s.tags[i] == entry_tag(i)) mask |= uint16_t(1u << i);
  result.preserved &= mask;
  returned = true;
}

// Leaves out untouched when the instruction would run past the image, so the caller checks either
// the result or the range first.
bool decode_at(const FinderContext& c, uint32_t pc, uint8_t thumb, Insn& out) {
  if (!c.contains_range(pc, thumb ? 2 : 4)) return false;
  out = thumb ? armv4t::decode_thumb(c.read_u16(pc), pc) : armv4t::decode_arm(c.read_u32(pc), pc);
  return true;
}

// ---- the callback walk ----

struct WalkRegister {
  uint8_t known = 0;
  uint32_t value = 0;
  // Image address of the word the value was loaded from. It survives plain register moves and is 0
  // when there is no such origin.
  uint32_t source = 0;
};

struct WalkState {
  uint32_t pc = 0;
  WalkRegister regs[16];
  uint8_t flags_known = 0;
  uint8_t n = 0, z = 0, c = 0, v = 0;
};

constexpr uint32_t kCallbackSteps = 8192;
constexpr uint32_t kCallbackWindow = 2048;
// Compared with <= before a push, so a branch can bring the waiting paths to 16.
constexpr size_t kPendingLimit = 15;

bool condition_holds(const WalkState& s, unsigned cond) {
  return armv4t::condition_passed(cond, uint8_t(s.n | s.z << 1 | s.c << 2 | s.v << 3));
}

// Operand 2 of a Thumb ALU instruction in the walk; false when untracked.
bool walk_operand2(const WalkState& s, const Insn& d, uint32_t& out) {
  const armv4t::ShifterOperand& op = d.operand2;
  if (!op.is_register) {
    out = op.imm;
    return true;
  }
  if (op.shift_by_register || op.shift > 2 || op.rm > 15 || !s.regs[op.rm].known) return false;
  const uint32_t v = s.regs[op.rm].value;
  unsigned a = op.amount;
  // An encoded amount of 0 means 32 for LSR and ASR. C++ leaves shifting a 32-bit value by 32
  // undefined, so that case is answered apart: LSR gives 0, ASR gives 32 copies of the sign bit.
  if ((op.shift == 1 || op.shift == 2) && a == 0) a = 32;
  if (a > 32) return false;
  switch (op.shift) {
    case 0: out = a == 32 ? 0 : v << a; return true;
    case 1: out = a == 32 ? 0 : v >> a; return true;
    default: out = a == 32 ? ((v >> 31) ? 0xFFFFFFFFu : 0) : uint32_t(int32_t(v) >> a); return true;
  }
}

}  // namespace

// Explores the paths from address depth-first, each with its own tags and slots. The result is ok
// only when no path does something the walk cannot track and at least one return is reached, so a
// single failed path rejects the whole function.
PreservationResult analyze_register_preservation(FinderContext& c, uint32_t address, uint8_t thumb, uint32_t depth) {
  const FunctionKey key = function_key(address, thumb);
  if (auto it = c.preservation_cache.find(key); it != c.preservation_cache.end()) return it->second;
  const uint32_t w0 = thumb == 1 ? 2 : 4;
  // A function already in progress answers not ok, which ends recursion and makes its callers on
  // the cycle fail as well. These early answers are not put in the cache.
  if (depth > kMaxDepth || (address & (w0 - 1)) || !c.contains_range(address, 2) || c.in_excluded_region(address) ||
      c.preservation_in_progress.count(key))
    return {};
  c.preservation_in_progress.insert(key);

  PreservationResult result{1, 0xFFFF, 0};
  bool returned = false;
  bool failed = false;
  uint32_t budget = kPreservationSteps;
  std::set<std::vector<uint32_t>> visited;
  std::vector<PreservationState> pending;
  {
    PreservationState start{address, uint8_t(thumb == 1 ? 1 : 0), {}, {}};
    for (unsigned i = 0; i < 16; ++i) start.tags[i] = entry_tag(i);
    pending.push_back(std::move(start));
  }

  while (!pending.empty() && !failed) {
    PreservationState s = std::move(pending.back());
    pending.pop_back();
    bool path_on = true;
    while (path_on && !failed) {
      const uint32_t w = s.thumb ? 2 : 4;
      // Code below the entry or past the 4096-byte window fails the function, so a tail branch to
      // a distant routine is not followed.
      if (s.pc < address || uint64_t(s.pc) + w > uint64_t(address) + kPreservationWindow ||
          !c.contains_range(s.pc, w) || c.in_excluded_region(s.pc) || s.slots.size() > kMaxSlots) {
        failed = true;
        break;
      }
      --budget;
      // A state seen before ends the path without failing it. Loops stop here once an iteration
      // changes no tag and no slot.
      if (!visited.insert(s.key()).second) break;
      Insn d;
      decode_at(c, s.pc, s.thumb, d);
      if (d.undefined || is(d, K::Swi)) {
        failed = true;
        break;
      }
      auto return_check = [&](uint32_t value_tag, bool needs_value) {
        if (s.tags[13] == kEntrySp && (!needs_value || value_tag == 14))
          note_preserved_registers(result, returned, s);
        else
          failed = true;
        path_on = false;
      };
      const armv4t::ShifterOperand& op = d.operand2;
      const unsigned k = d.kind;
      uint32_t step = w;
      if (is(d, K::B)) {
        PreservationState taken = s;
        taken.pc = d.target;
        pending.push_back(std::move(taken));
        if (d.cond == 14) break;
        s.pc += w;
        if (budget == 0) failed = true;
        continue;
      }
      // A conditional ARM instruction is followed both ways: the copy skips it and this path
      // carries it out.
      if (!s.thumb && d.cond != 14) {
        PreservationState skipped = s;
        skipped.pc += w;
        pending.push_back(std::move(skipped));
      }
      uint32_t call_target = 0;
      bool call = false;
      if (is(d, K::BlHi)) {
        Insn lo;
        if (!decode_at(c, s.pc + 2, 1, lo) || !is(lo, K::BlLo)) {
          failed = true;
          break;
        }
        call_target = (d.target + lo.immediate24) & ~1u;
        call = true;
        step = 4;
      } else if (is(d, K::Bl)) {
        call_target = d.target;
        call = true;
      }
      if (call) {
        const PreservationResult r = analyze_register_preservation(c, call_target, s.thumb, depth + 1);
        if (!r.ok) {
          failed = true;
          break;
        }
        // Registers the callee does not preserve become unknown, and lr always does because the
        // call itself writes it.
        for (unsigned i = 0; i <= 13; ++i)
          if (!((r.preserved >> i) & 1u)) s.tags[i] = kUntracked;
        s.tags[14] = kUntracked;
        // The callee wrote at or above its entry sp, which is the current sp here. With sp at tag
        // 0xFFF0, from is -16 and the slots from -16 up are forgotten; with sp unknown, all of
        // them are.
        if (r.writes_caller_frame) {
          if (stack_relative(s.tags[13])) {
            const int32_t from = int32_t(s.tags[13]) - int32_t(kEntrySp);
            for (auto& [offset, tag] : s.slots)
              if (offset >= from) tag = kUntracked;
          } else {
            for (auto& [offset, tag] : s.slots) tag = kUntracked;
          }
          result.writes_caller_frame = 1;
        }
      } else if (is(d, K::Add) || is(d, K::Sub)) {
        uint32_t t = kUntracked;
        // Only a stack address plus or minus an immediate stays tracked: sub sp, #8 at entry gives
        // 0x10000 - 8 = 0xFFF8. Other sums, and offsets outside the range, become untracked.
        if (stack_relative(s.tags[d.rn & 15]) && !op.is_register) {
          const int64_t v = int64_t(s.tags[d.rn]) + (is(d, K::Add) ? int64_t(op.imm) : -int64_t(op.imm));
          if (v >= 0xF000 && v <= 0x11000) t = uint32_t(v);
        }
        if (d.rd == 15)
          return_check(t, true);
        else
          s.tags[d.rd] = t;
      } else if (is(d, K::Mov)) {
        // A plain register copy carries its tag along, which is how mov pc, lr is recognised as a
        // return.
        const bool plain = op.is_register && !op.shift_by_register && op.shift == 0 && op.amount == 0;
        const uint32_t t = plain ? s.tags[op.rm] : kUntracked;
        if (d.rd == 15)
          return_check(t, true);
        else
          s.tags[d.rd] = t;
      } else if (is(d, K::Bx)) {
        // bx pc goes on in ARM state at the word-aligned pc + 4: from 0x102 that is 0x106 & ~3 =
        // 0x104. Tags and slots go along unchanged.
        if (s.thumb && d.rm == 15) {
          s.thumb = 0;
          s.pc = (s.pc + 4) & ~3u;
          if (budget == 0) failed = true;
          continue;
        }
        if (s.tags[d.rm] == 14)
          return_check(14, true);
        else
          failed = true;
      } else if (k >= 23 && k <= 30) {
        const bool load = k == 23 || k == 25 || k == 27 || k == 29 || k == 30;
        const uint32_t size = (k == 23 || k == 24) ? 4 : (k == 27 || k == 28 || k == 30) ? 2 : 1;
        const uint32_t base = d.base == 15 ? kUntracked : s.tags[d.base];
        // Through a base that is not a known stack address, a load yields an unknown value and a
        // store is taken to leave the saved slots alone.
        if (!stack_relative(base)) {
          if (load) s.tags[d.rd] = kUntracked;
          if (d.writeback) s.tags[d.base] = kUntracked;
        } else if (d.register_offset || d.writeback || !d.pre_index) {
          failed = true;
        } else {
          const int32_t o = int32_t(base) - int32_t(kEntrySp) + (d.up ? int32_t(d.offset_imm) : -int32_t(d.offset_imm));
          if (!load) {
            // A slot covers four bytes from its key, so a store drops each slot it overlaps. A
            // byte stored at -6 drops slot -8, which covers -8 to -5. Only an aligned word store
            // then records a new tag.
            for (auto it = s.slots.begin(); it != s.slots.end();) {
              if (it->first < o + int32_t(size) && it->first + 3 >= o)
                it = s.slots.erase(it);
              else
                ++it;
            }
            if (size == 4 && (o & 3) == 0) s.slots[o] = s.tags[d.rd];
            if (o >= 0) result.writes_caller_frame = 1;
          } else {
            uint32_t t = kUntracked;
            if (size == 4 && (o & 3) == 0)
              if (auto it = s.slots.find(o); it != s.slots.end()) t = it->second;
            if (d.rd == 15)
              return_check(t, true);
            else
              s.tags[d.rd] = t;
          }
        }
      } else if (is(d, K::Ldm) || is(d, K::Stm)) {
        const uint32_t list = d.register_list;
        const bool load = is(d, K::Ldm);
        if (d.list_base > 14 || list == 0 || (d.list_writeback && ((list >> d.list_base) & 1u))) {
          failed = true;
        } else if (!stack_relative(s.tags[d.list_base])) {
          if (load && (list & 0x8000u)) {
            failed = true;
          } else {
            if (load)
              for (unsigned i = 0; i < 16; ++i)
                if ((list >> i) & 1u) s.tags[i] = kUntracked;
            if (d.list_writeback) s.tags[d.list_base] = kUntracked;
          }
        } else {
          const int32_t n = std::popcount(list);
          const int32_t base = int32_t(s.tags[d.list_base]) - int32_t(kEntrySp);
          // Registers are stored in rising order from the lowest address, so the start is worked
          // out for each addressing mode. push {r4, lr} at entry has n = 2 and starts at -8: r4
          // goes to -8, lr to -4, and sp becomes 0xFFF8.
          int32_t o = base + (d.list_up ? (d.list_pre ? 4 : 0) : (d.list_pre ? -4 * n : 4 - 4 * n));
          for (unsigned i = 0; i < 16; ++i) {
            if (!((list >> i) & 1u)) continue;
            if (load) {
              auto it = s.slots.find(o);
              s.tags[i] = it != s.slots.end() ? it->second : kUntracked;
            } else {
              s.slots[o] = s.tags[i];
              if (o >= 0) result.writes_caller_frame = 1;
            }
            o += 4;
          }
          if (d.list_writeback)
            s.tags[d.list_base] = uint32_t(int32_t(s.tags[d.list_base]) + (d.list_up ? 4 * n : -4 * n));
          // Checked after the writeback, because a return needs sp back at its entry value. pop
          // {r4, pc} after the push above loads tag 14 into pc and brings sp to 0x10000.
          if (load && (list & 0x8000u)) return_check(s.tags[15], true);
        }
      } else if (k >= 9 && k <= 12) {
        // Compares change no register.
      } else if (d.is_branch || d.writes_pc || d.is_call) {
        failed = true;
      } else {
        for (uint8_t r = 0; r < 16; ++r)
          if (!is(d, K::Msr) && armv4t::kind_value(K::Swi) != k && instruction_writes_register(d, r))
            s.tags[r] = kUntracked;
      }
      if (failed || !path_on) break;
      s.pc += step;
      if (budget == 0) failed = true;
    }
    // A used-up budget is a failure even when the last step also finished the last path.
    if (budget == 0) failed = true;
  }

  PreservationResult final_result{};
  if (!failed && returned) final_result = result;
  c.preservation_in_progress.erase(key);
  // Failures are cached too, so a rejected function is not walked again.
  c.preservation_cache[key] = final_result;
  return final_result;
}

// Walks the Thumb code at address with r0 to r3 preset where mask has their bit. With candidate 1
// the address is walked once with whatever is known, even nothing; otherwise at least one known
// argument is needed and each distinct set of arguments is walked once per kind's set.
void analyze_callback(FinderContext& c, uint32_t address, uint8_t mask, const uint32_t (&values)[4], uint32_t depth,
                      uint8_t candidate, CallbackKind kind) {
  if (depth > 15 || !c.code_range_set() || (mask == 0 && candidate != 1) || (address & 1u) ||
      !c.contains_range(address, 2) || c.in_excluded_region(address))
    return;
  CallbackKind follow = kind;
  if (candidate == 1) {
    if (c.callback_addresses.size() > 4095) {
      if (!c.callback_budget_reported)
        platform::finder_log.err(
            "callback branch analysis budget exhausted; additional branch contexts remain unexamined\n");
      c.callback_budget_reported = 1;
      return;
    }
    if (!c.callback_addresses.insert(address).second) return;
    // Calls found below a candidate are counted in the branch set, apart from the other kinds'
    // limits.
    follow = CallbackKind::BranchCallSite;
  } else {
    std::set<CallbackContext>* set = &c.call_site_contexts;
    uint8_t* reported = &c.call_site_budget_reported;
    size_t limit = 0x3FFFF;
    const char* what = "call-site";
    if (kind == CallbackKind::BranchCallSite) {
      set = &c.branch_call_site_contexts;
      reported = &c.branch_call_site_budget_reported;
      limit = 0xFFFF;
      what = "branch call-site";
    } else if (kind == CallbackKind::ByteDomainCallSite) {
      set = &c.byte_domain_contexts;
      reported = &c.byte_domain_budget_reported;
      what = "byte-domain call-site";
    }
    if (set->size() > limit) {
      if (!*reported)
        platform::finder_log.err("callback %s analysis budget exhausted; additional contexts remain unexamined\n",
                                 what);
      *reported = 1;
      return;
    }
    CallbackContext key{address, mask, {}};
    // Unknown arguments are zeroed so that contexts differing only in unused values compare equal.
    for (int i = 0; i < 4; ++i) key.values[i] = ((mask >> i) & 1u) ? values[i] : 0;
    if (!set->insert(key).second) return;
  }

  std::vector<WalkState> pending;
  {
    WalkState start;
    start.pc = address;
    for (int i = 0; i < 4; ++i)
      if ((mask >> i) & 1u) start.regs[i] = {1, values[i], 0};
    pending.push_back(start);
  }
  // The budget is shared by all paths of this walk. States seen before are not remembered here, so
  // it is also what stops a loop.
  uint32_t budget = kCallbackSteps;
  while (!pending.empty() && budget > 0) {
    WalkState s = pending.back();
    pending.pop_back();
    while (budget > 0) {
      const uint32_t pc = s.pc;
      if (pc < address || uint64_t(pc) + 2 > uint64_t(address) + kCallbackWindow || !c.contains_range(pc, 2) ||
          c.in_excluded_region(pc))
        break;
      const Insn d = armv4t::decode_thumb(c.read_u16(pc), pc);
      if (d.undefined || is(d, K::Swi)) break;
      const unsigned k = d.kind;
      if (is(d, K::B)) {
        --budget;
        // With known flags only the side the condition selects is followed; with unknown flags
        // both are. When the waiting list is full the taken side is dropped, and for a branch
        // certain to be taken the path ends.
        const bool taken = d.cond == 14 || (s.flags_known && condition_holds(s, d.cond));
        if (taken || !s.flags_known) {
          if (pending.size() <= kPendingLimit) {
            WalkState next = s;
            next.pc = d.target;
            pending.push_back(next);
          }
          if (taken) break;
        }
        s.pc += 2;
        continue;
      }
      if (is(d, K::BlHi)) {
        Insn lo;
        if (!c.contains_range(pc + 2, 2) || !is(lo = armv4t::decode_thumb(c.read_u16(pc + 2), pc + 2), K::BlLo)) break;
        const uint32_t t = (d.target + lo.immediate24) & ~1u;
        if (c.contains_range(t, 2) && c.in_excluded_region(t)) break;
        if (c.contains_range(t, 2)) {
          const Insn stub = armv4t::decode_thumb(c.read_u16(t), t);
          // The call goes to a lone bx, so the register's value is the real callee, its low bit
          // choosing Thumb or ARM. It becomes a seed only inside the code range, when it looks
          // like code, and once per key. The path ends here whether or not it was accepted.
          if (is(stub, K::Bx) && stub.rm < 14 && s.regs[stub.rm].known) {
            const uint32_t value = s.regs[stub.rm].value;
            const uint32_t g = value & ~1u;
            const uint8_t flag = value & 1u;
            if (c.code_start <= g && g < c.code_end && c.contains_range(g, flag ? 2 : 4) &&
                c.looks_like_code(g, flag, 0)) {
              if (c.late_keys.insert(function_key(g, flag)).second) {
                c.discovered_seeds.push_back({g, flag, "", 0, 1, 0});
                ++c.added_seed_count;
              }
              const uint32_t src = s.regs[stub.rm].source;
              // When the pointer came from a word in the image, the word just before it is tried
              // as a code pointer too.
              if (src >= c.image_base + 4 && c.contains_word(src - 4)) add_thumb_code_pointer(c, c.read_u32(src - 4));
            }
            break;
          }
        }
        uint8_t call_mask = 0;
        uint32_t call_values[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
          if (s.regs[i].known) {
            call_mask |= uint8_t(1u << i);
            call_values[i] = s.regs[i].value;
          }
        // The callee is walked first, with the arguments known here; with none known it returns at
        // once. Its walk gives nothing back, so the preservation result decides what this path
        // still knows after the call.
        analyze_callback(c, t, call_mask, call_values, depth + 1, 0, follow);
        const PreservationResult r = analyze_register_preservation(c, t, 1, 0);
        if (!r.ok) break;
        for (unsigned i = 0; i <= 13; ++i)
          if (!((r.preserved >> i) & 1u)) s.regs[i] = WalkRegister{};
        s.regs[14] = WalkRegister{};
        s.flags_known = 0;
        s.pc += 4;
        --budget;
        continue;
      }
      if (d.is_branch || d.writes_pc || d.is_call || d.cond != 14) break;
      // Cleared before the instruction is handled, because only CMP computes flags here and sets
      // them known again.
      if (d.set_flags) s.flags_known = 0;
      const armv4t::ShifterOperand& op = d.operand2;
      auto rn_value = [&](uint32_t& out) {
        if (d.rn == 15) {
          out = (pc + 4) & ~3u;
          return true;
        }
        if (!s.regs[d.rn].known) return false;
        out = s.regs[d.rn].value;
        return true;
      };
      const bool alu =
          is(d, K::And) || is(d, K::Eor) || is(d, K::Sub) || is(d, K::Add) || is(d, K::Orr) || is(d, K::Bic);
      if (alu) {
        uint32_t a = 0, b = 0;
        const bool ka = rn_value(a), kb = walk_operand2(s, d, b);
        WalkRegister out{};
        if (ka && kb) {
          uint32_t r = 0;
          switch (K(k)) {
            case K::And: r = a & b; break;
            case K::Eor: r = a ^ b; break;
            case K::Sub: r = a - b; break;
            case K::Add: r = a + b; break;
            case K::Orr: r = a | b; break;
            default: r = a & ~b; break;
          }
          out = {1, r, 0};
        } else if (is(d, K::And) && (ka != kb)) {
          // A byte-domain mask: one path per value the masked bits can take.
          const uint32_t m = ka ? a : b;
          // The result can only be a subset of the mask's bits, so at most 16 values arise. For m
          // = 5 the loop yields 5, 4 and 1, each queued as a path from the next instruction, and
          // this path goes on with 0. These pushes do not look at kPendingLimit.
          if (m <= 0xFF && std::popcount(m) <= 4) {
            std::vector<uint32_t> combos;
            for (uint32_t sub = m; sub; sub = (sub - 1) & m) combos.push_back(sub);
            for (uint32_t v : combos) {
              WalkState copy = s;
              if (d.rd != 15) copy.regs[d.rd] = {1, v, 0};
              copy.pc = pc + 2;
              pending.push_back(copy);
            }
            out = {1, 0, 0};
          }
        }
        if (d.rd != 15) s.regs[d.rd] = out;
      } else if (is(d, K::Cmp)) {
        uint32_t a = 0, b = 0;
        if (rn_value(a) && walk_operand2(s, d, b)) {
          const uint32_t r = a - b;
          s.flags_known = 1;
          s.z = a == b;
          // C means no borrow. For 3 against 5, r is 0xFFFFFFFE, so N is 1 and C, Z and V are 0,
          // which satisfies signed less-than.
          s.c = a >= b;
          s.n = r >> 31;
          s.v = (((a ^ b) & (a ^ r)) >> 31) & 1u;
        }
      } else if (k >= 9 && k <= 12) {
        // TST, TEQ, CMN change no register.
      } else if (is(d, K::Mov)) {
        uint32_t v = 0;
        WalkRegister out{};
        if (walk_operand2(s, d, v)) out = {1, v, 0};
        // Only an unshifted copy keeps the source address, since a shifted value is no longer the
        // word that was loaded.
        if (op.is_register && !op.shift_by_register && op.shift == 0 && op.amount == 0 && op.rm < 16)
          out.source = s.regs[op.rm].source;
        s.regs[d.rd] = out;
      } else if (k == 23 || k == 25 || k == 27 || k == 29 || k == 30) {
        const uint32_t size = k == 23 ? 4 : (k == 27 || k == 30) ? 2 : 1;
        uint32_t base = 0;
        bool known = !d.writeback && d.pre_index;
        if (known)
          known = d.base == 15 ? (base = (pc + 4) & ~3u, true)
                               : (s.regs[d.base].known && (base = s.regs[d.base].value, true));
        uint32_t offset = d.offset_imm;
        if (known && d.register_offset) {
          known = d.offset_rm < 15 && s.regs[d.offset_rm].known && d.offset_shift == 0 && !d.offset_shift_by_register &&
                  d.offset_amount < 32;
          if (known) offset = s.regs[d.offset_rm].value << d.offset_amount;
        }
        WalkRegister out{};
        if (known) {
          const uint32_t a = d.up ? base + offset : base - offset;
          // Values come from the image alone, so a load from elsewhere or from a misaligned
          // address is unknown. A byte is cut from its halfword: an odd address takes the upper
          // eight bits. Only word loads record a source.
          if ((a & (size - 1)) == 0 && c.contains_range(a, size)) {
            uint32_t v = size == 4   ? c.read_u32(a)
                         : size == 2 ? c.read_u16(a)
                                     : (c.read_u16(a & ~1u) >> ((a & 1u) * 8)) & 0xFFu;
            if (k == 29) v = uint32_t(int32_t(int8_t(v)));
            if (k == 30) v = uint32_t(int32_t(int16_t(v)));
            out = {1, v, size == 4 ? a : 0};
          }
        }
        s.regs[d.rd] = out;
        if (d.writeback && d.base < 16) s.regs[d.base] = WalkRegister{};
      } else if (is(d, K::Str)) {
        // A known word being stored may be a handler put into a table, so it is offered as a code
        // pointer. Stored values are not remembered for later loads.
        if (!d.writeback && s.regs[d.rd].known) add_thumb_code_pointer(c, s.regs[d.rd].value);
        if (d.writeback && d.base < 16) s.regs[d.base] = WalkRegister{};
      } else if (k == 26 || k == 28) {
        if (d.writeback && d.base < 16) s.regs[d.base] = WalkRegister{};
      } else if (is(d, K::Ldm) || is(d, K::Stm)) {
        // Block loads are not read from the image; each register in the list becomes unknown.
        if (is(d, K::Ldm))
          for (unsigned i = 0; i < 16; ++i)
            if ((d.register_list >> i) & 1u) s.regs[i] = WalkRegister{};
        if (d.list_writeback) s.regs[d.list_base] = WalkRegister{};
      } else if (is(d, K::Mul)) {
        WalkRegister out{};
        if (s.regs[d.rm].known && s.regs[d.rs].known) out = {1, s.regs[d.rm].value * s.regs[d.rs].value, 0};
        s.regs[d.rd] = out;
      } else if (d.rd < 16) {
        s.regs[d.rd] = WalkRegister{};
      }
      s.pc += 2;
      --budget;
    }
  }
}

}  // namespace selfheal
