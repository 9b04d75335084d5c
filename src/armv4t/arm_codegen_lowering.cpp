// Per-instruction lowering of the emitter: the expression and cycle helpers,
// the instruction frame, and the bodies of every kind.
#include <algorithm>
#include <bit>
#include <cstdarg>
#include <stdexcept>
#include <vector>

#include "armv4t/arm_codegen.h"

namespace armv4t {

namespace {

using K = InstructionKind;

// True in the modes that have a saved status word. User (0x10) and System (0x1F) have none, so in
// those two modes the emitted exception-return forms skip the restore and go on to the ordinary
// write that follows them.
constexpr const char* kModeNotUserOrSystem = "((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)";

bool is_kind(const DecodedInstruction& d, K kind) { return d.kind == kind_value(kind); }
uint32_t insn_size(const DecodedInstruction& d) { return d.thumb ? 2u : 4u; }
const char* thumb_text(bool thumb) { return thumb ? "1u" : "0u"; }
// Covers top bytes 8 to 13, so 0x08000000 to 0x0DFFFFFF, and leaves out the save area at
// 0x0E000000. It decides at emission from an address known then; emitted text makes the same test
// at run time as "x - 0x08000000u < 0x06000000u".
bool in_cartridge_rom(uint32_t address) {
  const uint32_t r = address >> 24;
  return r >= 8 && r <= 13;
}

// A cartridge data access of cartridge code (any transfer kind) while the
// buffer is on: it waits for the fetch the buffer has begun and stops it,
// the cartridge bus left `bytes` past `address`. Empty for code elsewhere.
std::string buffer_stop_text(uint32_t pc, bool in_native_region, const std::string& address, const std::string& bytes,
                             const std::string& cycles, const std::string& indent) {
  if (!in_cartridge_rom(pc) || in_native_region) return {};
  // The single unsigned compare checks both ends of the range. An address below it wraps to a
  // large number: 0x03000000 - 0x08000000 is 0xFB000000, which is not under 0x06000000.
  return indent + "if (g_runtime_waits.prefetch_enabled && " + address + " - 0x08000000u < 0x06000000u) " + cycles +
         " += runtime_buffer_data_access(" + address + ", " + bytes + ");\n";
}

}  // namespace

bool is_data_processing(unsigned kind) { return kind_data_processing(kind); }
bool is_compare(unsigned kind) { return kind_compare(kind); }
bool is_single_load(unsigned kind) { return kind_single_load(kind); }

// Formats at most twice: first into a stack buffer, then, if the text did not fit, into a heap
// buffer of the exact size reported by the first pass. A formatting error appends nothing, so the
// output keeps what it had.
void append_format(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf leaves its argument list unusable, so the second pass needs its own copy,
  // taken before the first runs. Each way out of the function has to end that copy as well.
  va_copy(copy, args);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  // The count leaves out the terminating zero. A text of exactly 512 characters would lose its
  // last one in the buffer, so it must take the larger path; the heap buffer has one extra byte
  // for the same reason.
  if (size_t(n) < sizeof buffer) {
    out.append(buffer, size_t(n));
  } else {
    std::vector<char> big(size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, copy);
    out.append(big.data(), size_t(n));
  }
  va_end(copy);
}

// ---- expression and cycle helpers ----

std::string hex_literal(uint32_t value) {
  std::string s;
  append_format(s, "0x%08Xu", value);
  return s;
}

// Emitted straight after a guest call. If the guest pc or the Thumb bit is not what the call site
// expects, control has ended up elsewhere, so the text cancels the return that was pushed for the
// call and leaves the host function. The address must be the one given to
// runtime_call_push_return, with bit 0 clear, because R[15] is compared as it stands.
std::string call_returned_check(const std::string& ret, bool thumb, const std::string& indent) {
  return indent + "if (g_cpu.R[15] != " + ret + " || (g_cpu.cpsr & CPSR_T_BIT) != " + (thumb ? "CPSR_T_BIT" : "0u") +
         ") { runtime_call_cancel_return(" + ret + "); return; }\n";
}

std::string hex_suffix(uint32_t value) {
  std::string s;
  append_format(s, "_%08X", value);
  return s;
}

// Locals carry the address of their instruction, such as _cyc_08000100, so the texts of several
// instructions can share one host function without their declarations clashing.
std::string cycle_var_name(uint32_t pc) { return "_cyc" + hex_suffix(pc); }

// With no run-time base the address is a plain literal. Otherwise it is written as an offset from
// base_pc added to the base expression: with base_pc 0x02000000, the address 0x02000010 becomes
// base + 0x00000010u. An address below base_pc gives a wrapped offset, which the 32-bit addition
// at run time wraps back.
std::string pc_expr(uint32_t address, const EmitterState& state) {
  if (state.pc_base.empty()) return hex_literal(address);
  return "(" + state.pc_base + " + " + hex_literal(address - state.base_pc) + ")";
}

// R15 read as an operand is two instructions ahead: pc + 4 in Thumb, pc + 8 in ARM. It has to be
// built here, because the frame keeps the instruction's own address in g_cpu.R[15] while the body
// runs.
std::string reg_expr(unsigned reg, uint32_t pc, bool thumb, const EmitterState& state) {
  if (reg == 15) return pc_expr(pc + (thumb ? 4 : 8), state);
  std::string s;
  append_format(s, "g_cpu.R[%u]", reg);
  return s;
}

// Gives the waits on top of the base cycle. Regions 2 and 8 to 14 are looked up when the emitted
// code runs, since their waits can change; a 32-bit access to regions 5 and 6 costs one more, and
// the rest cost nothing. A sequential Thumb fetch at 0x08000000 becomes
// (uint32_t)g_runtime_waits.s16[8]. Constants must keep the form digits plus "u", which
// is_constant_expr looks for so that they can be folded.
std::string wait_expr(uint32_t address, bool sixteen_bit, bool sequential) {
  if (address > 0x0FFFFFFFu) return "0u";
  const uint32_t r = address >> 24;
  if ((r >= 8 && r <= 14) || r == 2) {
    std::string s;
    append_format(s, "(uint32_t)g_runtime_waits.%c%s[%u]", sequential ? 's' : 'n', sixteen_bit ? "16" : "32", r);
    return s;
  }
  if (!sixteen_bit && (r == 5 || r == 6)) return "1u";
  return "0u";
}

// Whether the line is emitted depends on where the jumping instruction lies, not on its target.
// The call is given the cycles gathered so far, so it must come after all the other additions for
// the same jump and before the tick.
std::string emit_buffer_refill(uint32_t pc, const std::string& target, const std::string& thumb_expr,
                               const std::string& indent) {
  if (!in_cartridge_rom(pc)) return {};
  const std::string c = cycle_var_name(pc);
  return indent + kBufferTimed + c + " += runtime_buffer_refill(" + target + ", " + thumb_expr + ", " + c + ");\n";
}

// The order of the two parts matters: the plain refill is added first, because the buffer's call
// reads the cycle variable that it changes.
std::string emit_refill_cycles(uint32_t pc, const std::string& target, const std::string& thumb_expr,
                               const std::string& indent) {
  const std::string c = cycle_var_name(pc);
  return indent + c + " += runtime_refill_cycles(" + target + ", " + thumb_expr + ");\n" +
         emit_buffer_refill(pc, target, thumb_expr, indent);
}

// Accepts what can run as straight-line code: data processing, and the single loads and stores
// (kinds 23 to 30), that do not target R15. A compare stores no result, so its rd is not looked
// at. Block transfers, swaps, multiplies and status moves stay out. emit_instruction throws for
// shapes outside the same set, so the two tests have to change together.
bool native_region_eligible(const DecodedInstruction& d) {
  if (d.undefined || d.is_branch || d.writes_pc) return false;
  const unsigned k = d.kind;
  if (is_compare(k)) return true;
  if (is_data_processing(k) || (k >= 23 && k <= 30)) return d.rd != 15;
  return false;
}

// The value a block store writes for R15. ARM stores pc + 12. Thumb first aligns pc + 4 to a word
// and then adds 4, so the instructions at 0x08000100 and 0x08000102 both store 0x08000108.
std::string stored_pc_expr(uint32_t address, bool thumb, const EmitterState& state) {
  if (!thumb) return pc_expr(address + 12, state);
  if (state.pc_base.empty()) return hex_literal(((address + 4) & ~2u) + 4);
  // With a run-time base the alignment is left to the emitted code, because the final address is
  // not known at emission.
  return "((" + pc_expr(address + 4, state) + " & ~2u) + 4u)";
}

// ---- branches ----

namespace {

// A call of a function outside this object: through the call site's link,
// which runs a native target at once once the runtime has found it.
std::string linked_call(const std::string& target, uint32_t pc, const std::string& indent) {
  // The link is static, so what the runtime stores in it lasts from one pass through the call site
  // to the next. The braces are needed: one caller places this text after an else without braces
  // of its own, and it holds two statements.
  const std::string link = "_lk" + hex_suffix(pc);
  return indent + "{ static OverlayLink " + link + "; runtime_call_linked(&" + link + ", " + target + "); }\n";
}

}  // namespace

// Writes the link register and R[15], adds the refill cycles, then picks the way to the target: a
// goto inside the function, a jump into another of its ranges, a tail call, or a real call when
// link is set. Each path that leaves must tick the cycle variable itself, since the tick that
// closes the instruction frame is not reached. return_address is used just for links, and is
// passed without the Thumb bit.
std::string emit_direct_branch(uint32_t target, uint32_t pc, bool link, uint32_t return_address, bool thumb,
                               const EmitterState& state, const std::string& indent) {
  const std::string c = cycle_var_name(pc);
  std::string s;
  // Bit 0 of the link register carries the Thumb state, so that a later BX through it comes back
  // in the right instruction set.
  if (link) s += indent + "g_cpu.R[14] = " + pc_expr(return_address | (thumb ? 1u : 0u), state) + ";\n";
  s += indent + "g_cpu.R[15] = " + pc_expr(target, state) + ";\n";

  std::string refill;
  // A jump refills two opcodes. With a run-time base the cost is left to the runtime; for a fixed
  // target it is worked out here, the first fetch non-sequential and the second normally
  // sequential. A target above 0x0FFFFFFF adds nothing.
  if (!state.pc_base.empty()) {
    refill = "runtime_refill_cycles(" + pc_expr(target, state) + ", " + thumb_text(thumb) + ")";
  } else if (target <= 0x0FFFFFFFu) {
    const uint32_t r = target >> 24;
    // The opcode after the target: the first of a 128 KiB cartridge block
    // is fetched non-sequentially (as runtime_refill_cycles has it).
    const uint32_t next = target + (thumb ? 2u : 4u);
    // Checks for a 0x20000 boundary in regions 8 to 13. A Thumb jump to 0x0801FFFE has its second
    // fetch at 0x08020000, so both of its fetches are counted as non-sequential.
    const bool opens = (next >> 24) - 8u < 6u && (next & 0x1FFFFu) == 0;
    // Regions 5 and 6 need one more cycle for each 32-bit fetch, so an ARM jump there costs a flat
    // 2; a Thumb jump there adds nothing.
    if ((r >= 8 && r <= 14) || r == 2)
      refill = wait_expr(target, thumb, false) + " + " + wait_expr(next, thumb, !opens);
    else if (!thumb && (r == 5 || r == 6))
      refill = "2u";
  }
  if (!refill.empty()) s += indent + c + " += " + refill + ";\n";
  s += emit_buffer_refill(pc, pc_expr(target, state), thumb_text(thumb), indent);

  // A jump into another range takes the way between ranges below, also
  // where the two ranges touch and are emitted as one.
  const bool local = state.base_pc <= target && target < state.end_pc &&
                     (target < pc || (state.labels && state.labels->count(target))) &&
                     !(state.pc_base.empty() && state.range_jump_sites && state.range_jump_sites->count(pc));
  const FunctionKey key = function_key(target, state.thumb != 0);
  const std::string* name = nullptr;
  // Names are looked up by fixed address and instruction set. With a run-time base the same text
  // may stand for another address, so no name is taken and the call goes through a link.
  if (state.pc_base.empty() && state.function_names) {
    auto it = state.function_names->find(key);
    if (it != state.function_names->end()) name = &it->second;
  }
  if (!link) {
    // A goto needs its label in the same host function. A target between base_pc and this
    // instruction is taken to have one; a target at or after this instruction must be listed in
    // state.labels.
    if (local) {
      s += indent + "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, " + pc_expr(pc, state) +
           ", " + pc_expr(target, state) + ", 0u, 0u);\n";
      // The goto skips the end of the instruction frame, so the cycles are handed over here. The
      // idle hook for listed backward jumps follows the tick and so runs with this pass already
      // counted.
      s += indent + "runtime_tick(" + c + ");\n";
      if (state.idle_backedges && state.idle_backedges->count(pc))
        s += indent + "runtime_idle_backedge(" + pc_expr(target, state) + ");\n";
      append_format(s, "%sgoto L_%08X;\n", indent.c_str(), target);
      return s;
    }
    s += indent + "runtime_tick(" + c + ");\n";
    // Into another range of the function: in place, as the dispatch would
    // run the code there, unless something would see the way through it
    // (a mod or hook at function entries, a resolve that is not plain).
    if (state.pc_base.empty() && state.range_jumps && state.range_jumps->count(target))
      append_format(s, "%sif (overlay_range_jump_ready()) goto L_%08X;\n", indent.c_str(), target);
    // R[15] already holds the target, so a plain return leaves the guest pc at this function's own
    // start instead of calling the function from inside itself.
    if (target == state.base_pc)
      s += indent + "return;\n";
    else if (name)
      s += indent + "VELMORANT_TAIL_CALL(" + *name + ");\n";
    else
      s += indent + "VELMORANT_TAIL_LINKED(" + pc_expr(target, state) + ");\n";
    return s;
  }
  // A linking branch to the very next instruction needs no host call. The link register and refill
  // cycles are already in the text, and control simply falls through to the end of the frame,
  // which sets R[15] and ticks.
  if (target == return_address) return s;
  const std::string ret = pc_expr(return_address & ~1u, state);
  // The return address is pushed before the callee runs, so that a return inside it can be matched
  // to this call. The cycles are ticked before the call and the variable is then cleared;
  // otherwise the tick at the end of the frame would charge them a second time once the callee is
  // back.
  s += indent + "runtime_call_push_return(" + ret + ");\n";
  s += indent + "runtime_tick(" + c + ");\n";
  s += indent + c + " = 0u;\n";
  if (name)
    s += indent + *name + "();\n";
  else
    s += linked_call(pc_expr(target, state), pc, indent);
  s += call_returned_check(ret, state.thumb != 0, indent);
  return s;
}

// Appends the text of one branch kind and returns false for a kind it does not know, which
// lower_instruction turns into a run-time report. Direct forms go through emit_direct_branch; BX
// and the second half of a Thumb BL compute their target at run time and are written out here.
bool emit_branch(std::string& out, const DecodedInstruction& d, const EmitterState& state, const std::string& indent) {
  const uint32_t pc = d.address;
  const bool thumb = d.thumb != 0;
  const std::string c = cycle_var_name(pc);
  switch (K(d.kind)) {
    case K::B: out += emit_direct_branch(d.target, pc, false, 0, thumb, state, indent); return true;
    case K::Bl: {
      const uint32_t r = pc + (thumb ? 2 : 4);
      // The map is optional, so its iterator is compared only after the pointer has been tested. A
      // call site listed in it becomes a plain jump: the link register is still written, but no
      // return is pushed and no host call is made.
      auto it = state.bl_jumps ? state.bl_jumps->find(pc) : decltype(state.bl_jumps->end()){};
      if (state.bl_jumps && it != state.bl_jumps->end()) {
        out += indent + "g_cpu.R[14] = " + pc_expr(r | (thumb ? 1u : 0u), state) + ";\n";
        out += emit_direct_branch(it->second, pc, false, 0, thumb, state, indent);
      } else {
        out += emit_direct_branch(d.target, pc, true, r, thumb, state, indent);
      }
      return true;
    }
    case K::Bx: {
      const std::string x = "_bxt" + hex_suffix(pc);
      // The raw value is kept because its bit 0 selects the state while R[15] takes the address
      // without it. With 0x08000101 in the register, R[15] becomes 0x08000100, the T bit is set,
      // and the refill is timed as Thumb.
      out += indent + "uint32_t " + x + " = " + reg_expr(d.rm, pc, thumb, state) + ";\n";
      out += indent + "g_cpu.R[15] = " + x + " & ~1u;\n";
      out += indent + "if (" + x + " & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n";
      out += emit_refill_cycles(pc, x + " & ~1u", x + " & 1u", indent);
      out += indent + "runtime_tick(" + c + ");\n";
      // For BX through R14, or where the state marks a return, the text first asks whether the
      // address matches a call still waiting. If it does, a host return goes back to that caller
      // instead of dispatching one level deeper.
      if (d.rm == 14 || state.is_return) out += indent + "if (runtime_call_should_return(g_cpu.R[15])) return;\n";
      out += indent + "VELMORANT_TAIL_DISPATCH_WITH_EXCHANGE(" + x + ");\n";
      return true;
    }
    // The first half of a Thumb BL just parks a partial address in the link register. The second
    // half adds its own offset to it, so R14 must reach that instruction unchanged.
    case K::BlHi: out += indent + "g_cpu.R[14] = " + pc_expr(d.target, state) + ";\n"; return true;
    case K::BlLo: {
      const uint32_t r = pc + 2;
      if (state.bl_jumps) {
        auto it = state.bl_jumps->find(pc);
        if (it != state.bl_jumps->end()) {
          out += indent + "g_cpu.R[14] = " + pc_expr(r | 1u, state) + ";\n";
          out += emit_direct_branch(it->second, pc, false, 0, thumb, state, indent);
          return true;
        }
      }
      const std::string x = "_blt" + hex_suffix(pc);
      const std::string ret = pc_expr(r, state);
      // The target has to be read out of R14 before the next line replaces R14 with the return
      // address; swapping the two would make the call jump relative to its own return address.
      out += indent + "uint32_t " + x + " = (g_cpu.R[14] + " + hex_literal(d.immediate24) + ") & ~1u;\n";
      out += indent + "g_cpu.R[14] = " + pc_expr(r | 1u, state) + ";\n";
      out += indent + "g_cpu.R[15] = " + x + ";\n";
      out += indent + "runtime_call_push_return(" + ret + ");\n";
      out += emit_refill_cycles(pc, x, "1u", indent);
      out += indent + "runtime_tick(" + c + ");\n";
      out += indent + c + " = 0u;\n";
      // A callee of this object is called by name when the first half set
      // the link register up for it.
      const std::string* name = nullptr;
      // The pair table gives the expected target, but R14 may hold something else if control
      // reached the second half another way. The emitted text therefore compares the computed
      // address with the expected one, calls by name on a match, and uses the linked call
      // otherwise.
      if (state.pc_base.empty() && state.function_names && state.bl_pair_targets) {
        if (auto t = state.bl_pair_targets->find(pc); t != state.bl_pair_targets->end()) {
          auto it = state.function_names->find(function_key(t->second, true));
          if (it != state.function_names->end()) {
            name = &it->second;
            out += indent + "if (" + x + " == " + hex_literal(t->second) + ") " + *name + "();\n";
            out += indent + "else\n" + linked_call(x, pc, indent + "    ");
          }
        }
      }
      // When no name was found the call goes through the link alone. In both cases one call has
      // been made, and the check below then confirms that it came back here.
      if (!name) out += linked_call(x, pc, indent);
      out += call_returned_check(ret, thumb, indent);
      return true;
    }
    default: return false;
  }
}

// ---- loads and stores ----

bool emit_single_transfer(std::string& out, const DecodedInstruction& d, const EmitterState& state,
                          const std::string& I) {
  // The text is laid out in a fixed order: base and offset, effective address, cycles, the access,
  // then the base update. Values go into locals first, so that later register writes cannot change
  // an address already worked out. Kinds outside 23 to 30 are refused.
  const unsigned k = d.kind;
  if (k < 23 || k > 30) return false;
  const bool load = is_single_load(k);
  // Kinds 23 and 24 move a word, 27, 28 and 30 a halfword, and 25, 26 and 29 a byte.
  const unsigned size = (k == 23 || k == 24) ? 4 : (k == 27 || k == 28 || k == 30) ? 2 : 1;
  const bool thumb = d.thumb != 0;
  const uint32_t pc = d.address;
  const std::string sx = hex_suffix(pc);
  const std::string base = "_base" + sx, off = "_off" + sx, morm = "_morm" + sx, ea = "_ea" + sx, post = "_post" + sx,
                    mc = "_mc" + sx, v = "_v" + sx;
  const std::string c = cycle_var_name(pc);

  // A Thumb pc-relative address starts from a word boundary. The instruction at 0x08000102 sees pc
  // 0x08000106, which is lowered to 0x08000104 before the offset is added.
  out += I + "uint32_t " + base + " = " + reg_expr(d.base, pc, thumb, state) + (thumb && d.base == 15 ? " & ~3u" : "") +
         ";\n";
  out += I + "uint32_t " + off + ";\n";
  if (!d.register_offset) {
    out += I + off + " = " + hex_literal(d.offset_imm) + ";\n";
  } else {
    const std::string x =
        d.offset_rm == 15 ? pc_expr(pc + (thumb ? 4 : 8), state) : "g_cpu.R[" + std::to_string(d.offset_rm) + "]";
    out += I + "uint32_t " + morm + " = " + x + ";\n";
    // An immediate amount of 0 is special for all types but the left shift: for the two right
    // shifts it means 32, giving zero or a full sign fill, and for the rotate it means one step
    // through the carry. These are spelled out because a C++ shift of a 32-bit value by 32 is
    // undefined.
    const unsigned n = d.offset_amount;
    switch (d.offset_shift) {
      case 0:
        if (n > 0)
          append_format(out, "%s%s = %s << %u;\n", I.c_str(), off.c_str(), morm.c_str(), n);
        else
          out += I + off + " = " + morm + ";\n";
        break;
      case 1:
        if (n > 0)
          append_format(out, "%s%s = %s >> %u;\n", I.c_str(), off.c_str(), morm.c_str(), n);
        else
          out += I + off + " = 0u;\n";
        break;
      case 2:
        if (n > 0)
          append_format(out, "%s%s = (uint32_t)((int32_t)%s >> %u);\n", I.c_str(), off.c_str(), morm.c_str(), n);
        else
          out += I + off + " = (" + morm + " & 0x80000000u) ? 0xFFFFFFFFu : 0u;\n";
        break;
      case 3:
        if (n > 0) {
          append_format(out, "%s%s = (%s >> %u) | (%s << %u);\n", I.c_str(), off.c_str(), morm.c_str(), n, morm.c_str(),
                        32 - n);
          break;
        }
        [[fallthrough]];
      default: out += I + off + " = (" + morm + " >> 1) | (cpsr_c() << 31);\n"; break;
    }
  }
  // Both results are kept. With base 0x03000000 and offset 4 going up, a pre-indexed access uses
  // 0x03000004, while a post-indexed one uses 0x03000000 and leaves 0x03000004 in the base
  // register.
  const std::string moved = d.up ? base + " + " + off : base + " - " + off;
  out += I + "uint32_t " + ea + " = " + (d.pre_index ? moved : base) + ";\n";
  out += I + "uint32_t " + post + " = " + moved + ";\n";
  // The range check stands ahead of the transfer's cycles, memory access and register writes. When
  // it fails, the region is committed and control leaves for the label of this address with
  // nothing of the transfer done. The last argument tells a store from a load.
  if (state.in_native_region)
    append_format(out, "%sif (!_region.memory_range(%s, %uu, %s)) { _region.commit(); goto NR_REF_%x; }\n", I.c_str(),
                  ea.c_str(), size, load ? "false" : "true", pc);
  // The access's cycles and the prefetch buffer's part in them are taken
  // before a store, as the interpreter takes them: the buffer's part is the
  // buffer's during the write (a write to the wait control that turns it on
  // cannot have let it fetch). The instruction's own fetch after a store
  // is still timed by the waits it leaves.
  const std::string access_cycles = I + "uint32_t " + mc + " = runtime_mem_cycles(" + ea + ", " + std::to_string(size) +
                                    "u, 0u);\n" + I + c + " += " + mc + ";\n";
  if (load) out += access_cycles;
  // A cartridge access by cartridge code stops the buffer while it is on,
  // after waiting for the fetch the buffer has begun.
  // A load's access takes that wait in too (see own_tick).
  const std::string buffer_wait = "runtime_buffer_data_access(" + ea + ", " + std::to_string(size) + "u)";
  // A load adds the buffer's wait to _mc as well as to the cycle total, since own_tick passes _mc
  // on as the length of the data access. The other cases add it to the total alone.
  const std::string buffer_stop =
      load && in_cartridge_rom(pc) && !state.in_native_region
          ? I + "if (g_runtime_waits.prefetch_enabled && " + ea +
                " - 0x08000000u < 0x06000000u) { uint32_t _bw = " + buffer_wait + "; " + c + " += _bw; " + mc +
                " += _bw; }\n"
          : buffer_stop_text(pc, state.in_native_region, ea, std::to_string(size) + "u", c, I);

  // Post-indexed forms update the base whether or not the writeback bit is set.
  const bool writes_base = d.writeback || !d.pre_index;
  const std::string new_base = d.pre_index ? ea : post;
  if (load) {
    out += I + "uint32_t " + v + ";\n";
    switch (K(k)) {
      case K::Ldr:
        // A misaligned word load reads the aligned word and rotates it so that the addressed byte
        // comes lowest. With word 0x44332211 and address bits 1, the rotation is 8 and the result
        // is 0x11443322. The "& 31u" keeps the second shift in range when the rotation is 0.
        out += I + "{ uint32_t _w = bus_read_u32(" + ea + " & ~3u); uint32_t _rot = (" + ea + " & 3u) * 8u; " + v +
               " = (_w >> _rot) | (_w << ((32u - _rot) & 31u)); }\n";
        break;
      case K::Ldrb: out += I + v + " = bus_read_u8(" + ea + ");\n"; break;
      case K::Ldrh:
        // An odd halfword address reads the even one and rotates by 8 within 32 bits: 0x2211
        // becomes 0x11000022.
        out += I + "{ uint32_t _h = bus_read_u16(" + ea + " & ~1u); if (" + ea + " & 1u) " + v +
               " = ((_h >> 8) | (_h << 24)); else " + v + " = _h; }\n";
        break;
      case K::Ldrsb: out += I + v + " = (uint32_t)(int32_t)(int8_t)bus_read_u8(" + ea + ");\n"; break;
      default:  // ldrsh
        // A signed halfword load from an odd address loads just the byte at that address and
        // extends its sign, so it takes a byte read instead of a rotated halfword.
        out += I + "if (" + ea + " & 1u) " + v + " = (uint32_t)(int32_t)(int8_t)bus_read_u8(" + ea + ");\n";
        out += I + "else " + v + " = (uint32_t)(int32_t)(int16_t)bus_read_u16(" + ea + ");\n";
        break;
    }
    out += buffer_stop;
    // When the base is also the destination the loaded value wins, so its update is suppressed.
    // Both register numbers are constants in the emitted text, which settles the test when that
    // text is compiled.
    if (writes_base)
      append_format(out, "%sif (%uu != %uu) g_cpu.R[%u] = %s;\n", I.c_str(), unsigned(d.base), unsigned(d.rd),
                    unsigned(d.base), new_base.c_str());
    if (d.rd != 15) {
      append_format(out, "%sg_cpu.R[%u] = %s;\n", I.c_str(), unsigned(d.rd), v.c_str());
      // A load from the cartridge by cartridge code: the opcode fetch after
      // it is a new access there, as the interpreter times it (a loaded R15
      // refills from one anyway).
      if (in_cartridge_rom(d.address)) {
        // The region comes from the address of the instruction, because it is the opcode fetch
        // that changes kind. The difference turns the sequential wait already charged into a
        // non-sequential one: with waits of 4 and 2 it adds 2.
        const std::string r = std::to_string((d.address >> 24) & 15u);
        out += I + "if (" + ea + " - 0x08000000u < 0x06000000u && !g_runtime_waits.prefetch_enabled) " + c +
               " += (uint32_t)g_runtime_waits.n16[" + r + "] - g_runtime_waits.s16[" + r + "];\n";
        // That access follows the internal cycle: the access before it does
        // not end the instruction's bus work (see own_tick).
        out += I + "if (" + ea + " - 0x08000000u < 0x06000000u && !g_runtime_waits.prefetch_enabled && " +
               "g_runtime_waits.n16[" + r + "] != g_runtime_waits.s16[" + r + "]) " + mc + " = 0u;\n";
      }
    } else {
      // In ARM state the loaded pc is word aligned, as the interworking-free
      // load of ARMv4T fetches it.
      const std::string target = v + (thumb ? " & ~1u" : " & ~3u");
      // Loading R15 ends the block, so refill, tick and dispatch are all emitted here. The Thumb
      // bit of the status word is left alone; bit 0 of the loaded value is simply dropped.
      out += I + "g_cpu.R[15] = " + target + ";\n";
      out += emit_refill_cycles(pc, target, thumb_text(thumb), I);
      out += I + "runtime_tick(" + c + ");\n";
      out += I + "VELMORANT_TAIL_DISPATCH(" + target + ");\n";
    }
  } else {
    // A stored R15 reads as pc + 12, one word further on than when it serves as the base address.
    const std::string s = d.rd == 15 ? pc_expr(pc + 12, state) : "g_cpu.R[" + std::to_string(d.rd) + "]";
    const std::string a = pc_expr(pc, state);
    out += access_cycles;
    // The 8-bit save area (0x0E000000-0x0FFFFFFF) sees the address's low
    // bits, as the interpreter's stores keep them there.
    const auto stored_at = [&](const char* mask) {
      return "(((" + ea + " >> 25) == 7u) ? " + ea + " : (" + ea + " & " + mask + "))";
    };
    // The trace line is emitted ahead of the write and is given the same address and a value cut
    // to the width stored. It must stay on one line of its own, because native regions remove it
    // up to the newline.
    if (k == kind_value(K::Str)) {
      out += I + "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " + a + ", " +
             stored_at("~3u") + ", " + s + ", 4u);\n";
      out += I + "bus_write_u32(" + stored_at("~3u") + ", " + s + ");\n";
    } else if (k == kind_value(K::Strb)) {
      out += I + "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " + a + ", " + ea +
             ", (uint32_t)(" + s + " & 0xFFu), 1u);\n";
      out += I + "bus_write_u8(" + ea + ", (uint8_t)(" + s + " & 0xFFu));\n";
    } else {
      out += I + "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " + a + ", " +
             stored_at("~1u") + ", (uint32_t)(" + s + " & 0xFFFFu), 2u);\n";
      out += I + "bus_write_u16(" + stored_at("~1u") + ", (uint16_t)(" + s + " & 0xFFFFu));\n";
    }
    out += buffer_stop;
    // The base is updated after the write, so a store whose source is its own base register stores
    // the old value.
    if (writes_base) append_format(out, "%sg_cpu.R[%u] = %s;\n", I.c_str(), unsigned(d.base), new_base.c_str());
  }
  return true;
}

// Moves registers from the lowest number at the lowest address upwards, for descending forms too,
// by computing the start address first. The base register is copied to a local, so neither the
// loads nor the writeback can disturb the addresses. A load that includes R15 ends with a
// dispatch.
void emit_block_transfer(std::string& out, const DecodedInstruction& d, const EmitterState& state,
                         const std::string& I) {
  const uint32_t pc = d.address;
  const bool thumb = d.thumb != 0;
  const bool load = is_kind(d, K::Ldm);
  const unsigned rn = d.list_base;
  const uint32_t list = d.register_list;
  const std::string sx = hex_suffix(pc);
  const std::string b = "_b" + sx, a = "_a" + sx, fb = "_fb" + sx, lo = "_lo" + sx, ba = "_ba" + sx, pcv = "_pc" + sx,
                    mc = "_mc" + sx;
  const std::string c = cycle_var_name(pc);
  const std::string at = pc_expr(pc, state);
  // The text for a load of R15 with the user-bank bit set. In a mode with a saved status word it
  // charges the refill, ticks and returns from the host function; in User or System mode the
  // condition fails and the ordinary load of R15 that follows applies.
  auto exception_return = [&] {
    const std::string buffered = in_cartridge_rom(pc) ? std::string(kBufferTimed) + c + " += runtime_buffer_refill(" +
                                                            pcv + " & ~1u, 2u, " + c + "); "  // kBufferReturnState
                                                      : "";
    return I + "if (" + kModeNotUserOrSystem + ") { " + c + " += runtime_exception_return_refill(" + pcv + " & ~1u); " +
           buffered + "runtime_tick(" + c + "); runtime_exception_return(" + pcv + " & ~1u); return; }\n";
  };
  // Closes a load that wrote R15, timing the refill from the new value in g_cpu.R[15], which must
  // therefore be set first. With pop_check it tries a host return to a waiting caller before it
  // dispatches.
  auto tail = [&](bool pop_check) {
    out += emit_refill_cycles(pc, "g_cpu.R[15]", thumb_text(thumb), I);
    out += I + "runtime_tick(" + c + ");\n";
    if (pop_check) out += I + "if (runtime_call_should_return(g_cpu.R[15])) return;\n";
    out += I + "VELMORANT_TAIL_DISPATCH(g_cpu.R[15]);\n";
  };
  append_format(out, "%suint32_t %s = g_cpu.R[%u];\n", I.c_str(), b.c_str(), rn);

  if (list == 0) {
    // The ARM7TDMI moves R15 alone and steps the base by a full list.
    if (d.list_up) {
      // With base 0x03007F00, the descending forms use address 0x03007EC0 when pre-indexed and
      // 0x03007EC4 when post-indexed, and both leave 0x03007EC0 as the new base. These are the
      // start addresses that a full list of 16 words would have.
      out += I + "uint32_t " + a + " = " + b + (d.list_pre ? " + 4u" : "") + ";\n";
      out += I + "uint32_t " + fb + " = " + b + " + 0x40u;\n";
    } else {
      out += I + "uint32_t " + a + " = " + b + (d.list_pre ? " - 0x40u" : " - 0x3Cu") + ";\n";
      out += I + "uint32_t " + fb + " = " + b + " - 0x40u;\n";
    }
    out += I + "uint32_t " + mc + " = runtime_mem_cycles(" + a + " & ~3u, 4u, 0u);\n";
    out += I + c + " += " + mc + ";\n";
    out += buffer_stop_text(pc, state.in_native_region, "(" + a + " & ~3u)", "4u", c, I);
    if (load) {
      out += I + "uint32_t " + pcv + " = bus_read_u32(" + a + " & ~3u);\n";
      // The writeback comes before the exception return, because that text leaves the function and
      // a later line would not run.
      if (d.list_writeback) append_format(out, "%sg_cpu.R[%u] = %s;\n", I.c_str(), rn, fb.c_str());
      if (d.user_bank) out += exception_return();
      out += I + "g_cpu.R[15] = " + pcv + " & ~1u;\n";
      tail(false);
    } else {
      const std::string v = stored_pc_expr(pc, thumb, state);
      out += I + "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " + at + ", " + a +
             " & ~3u, " + v + ", 4u);\n";
      out += I + "bus_write_u32(" + a + " & ~3u, " + v + ");\n";
      if (d.list_writeback) append_format(out, "%sg_cpu.R[%u] = %s;\n", I.c_str(), rn, fb.c_str());
    }
    return;
  }

  // For three registers going down from 0x03007F00, the first address is 0x03007EF4 when
  // pre-indexed and 0x03007EF8 when post-indexed; the new base is 0x03007EF4 in both cases.
  const unsigned n = unsigned(std::popcount(list));
  if (d.list_up)
    out += I + "uint32_t " + a + " = " + b + (d.list_pre ? " + 4u" : "") + ";\n";
  else
    append_format(out, "%suint32_t %s = %s - %uu;\n", I.c_str(), a.c_str(), b.c_str(), (d.list_pre ? n : n - 1) * 4);
  append_format(out, "%suint32_t %s = %s %c %uu;\n", I.c_str(), fb.c_str(), b.c_str(), d.list_up ? '+' : '-', 4 * n);
  // The running address moves on with each register, so the start is kept apart for the buffer
  // call, which is given the whole span of the transfer.
  out += I + "uint32_t " + lo + " = " + a + ";\n";
  out += I + "uint32_t " + ba + " = 0u;\n";
  const bool base_in_list = (list >> rn) & 1u;
  // A load whose list holds the base register keeps the loaded value, so the writeback is dropped
  // for it. Stores write back in either case and choose the stored value further down.
  const bool writeback = d.list_writeback && !(load && base_in_list);
  const std::string writeback_text = I + "g_cpu.R[" + std::to_string(rn) + "] = " + fb + ";\n";
  // The list cannot be zero here, since that case has returned above. For list 0x4010 there are 17
  // leading zeros, so the highest register is 14.
  const unsigned highest = 31u - unsigned(std::countl_zero(list));
  bool first = true;
  bool written_back = false;
  for (unsigned i = 0; i < 16; ++i) {
    if (!((list >> i) & 1u)) continue;
    // The first word is timed as a non-sequential access and the following ones as sequential.
    out += I + ba + " += runtime_mem_cycles(" + a + " & ~3u, 4u, " + (first ? "0u" : "1u") + ");\n";
    first = false;
    // The sum must reach the cycle variable before the highest register is moved: when that is
    // R15, its text may tick and leave the function at once.
    if (i == highest) {
      out += I + c + " += " + ba + ";\n";
      out += buffer_stop_text(pc, state.in_native_region, "(" + lo + " & ~3u)", std::to_string(4 * n) + "u", c, I);
    }
    if (load) {
      if (i == 15) {
        out += I + "uint32_t " + pcv + " = bus_read_u32(" + a + " & ~3u);\n";
        // An exception return would skip the writeback at the end, so it is emitted early in this
        // case. The flag stops it from being emitted a second time after the loop.
        if (writeback && d.user_bank) {
          out += writeback_text;
          written_back = true;
        }
        if (d.user_bank) out += exception_return();
        out += I + "g_cpu.R[15] = " + pcv + " & ~1u;\n";
      } else if (d.user_bank && !(list & 0x8000u)) {
        append_format(out, "%sruntime_write_user_reg(%uu, bus_read_u32(%s & ~3u));\n", I.c_str(), i, a.c_str());
      } else {
        append_format(out, "%sg_cpu.R[%u] = bus_read_u32(%s & ~3u);\n", I.c_str(), i, a.c_str());
      }
    } else {
      std::string v;
      if (i == 15)
        v = stored_pc_expr(pc, thumb, state);
      else if (d.list_writeback && i == rn && (list & ((1u << rn) - 1u)))
        v = fb;
      else if (d.user_bank)
        v = "runtime_read_user_reg(" + std::to_string(i) + "u)";
      else
        v = "g_cpu.R[" + std::to_string(i) + "]";
      out += I + "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " + at + ", " + a +
             " & ~3u, " + v + ", 4u);\n";
      out += I + "bus_write_u32(" + a + " & ~3u, " + v + ");\n";
    }
    out += I + a + " += 4u;\n";
  }
  if (writeback && !written_back) out += writeback_text;
  // Emitted after the writeback, since it leaves the function. Loads through R13 look like a stack
  // pop, so just those ask whether a waiting caller can be returned to.
  if (load && (list & 0x8000u)) tail(rn == 13);
}

// Reads memory into a local, writes the source register, and sets the destination last. That order
// matters when both are the same register: its old value must reach memory before the loaded one
// replaces it.
void emit_swap(std::string& out, const DecodedInstruction& d, const EmitterState& state, const std::string& I) {
  const uint32_t pc = d.address;
  const bool byte = is_kind(d, K::Swpb);
  const std::string sx = hex_suffix(pc);
  const std::string a = "_a" + sx, o = "_o" + sx, sa = "_sa" + sx;
  const std::string c = cycle_var_name(pc);
  const std::string at = pc_expr(pc, state);
  append_format(out, "%suint32_t %s = g_cpu.R[%u];\n", I.c_str(), a.c_str(), unsigned(d.rn));
  const std::string rm = "g_cpu.R[" + std::to_string(d.rm) + "]";
  if (!byte) {
    out += I + "uint32_t " + o + " = bus_read_u32(" + a + " & ~3u);\n";
    // A misaligned word is rotated as for a single load. The test for zero avoids a shift by 32.
    out += I + "{ uint32_t _rot = (" + a + " & 3u) * 8u; if (_rot) " + o + " = (" + o + " >> _rot) | (" + o +
           " << (32u - _rot)); }\n";
    out += I + "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " + at + ", " + a +
           " & ~3u, " + rm + ", 4u);\n";
    out += I + "bus_write_u32(" + a + " & ~3u, " + rm + ");\n";
  } else {
    out += I + "uint8_t " + o + " = bus_read_u8(" + a + ");\n";
    out += I + "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " + at + ", " + a +
           ", (uint32_t)(" + rm + " & 0xFFu), 1u);\n";
    out += I + "bus_write_u8(" + a + ", (uint8_t)(" + rm + " & 0xFFu));\n";
  }
  // One non-sequential access each way, timed after the swap as the
  // interpreter times it.
  out += I + "uint32_t " + sa + " = runtime_mem_cycles(" + a + (byte ? "" : " & ~3u") + ", " + (byte ? "1u" : "4u") +
         ", 0u);\n";
  out += I + c + " += 2u * " + sa + ";\n";
  out += buffer_stop_text(pc, state.in_native_region, byte ? a : "(" + a + " & ~3u)", byte ? "1u" : "4u", c, I);
  append_format(out, "%sg_cpu.R[%u] = %s;\n", I.c_str(), unsigned(d.rd), o.c_str());
}

// ---- multiplies ----

bool emit_multiply(std::string& out, const DecodedInstruction& d, const EmitterState& state, const std::string& I) {
  // Emits the cycle count first, then the product, the destination registers and the flags. Kinds
  // 35 to 40 index the two small tables below, so the table order must follow the order of the
  // kinds.
  const unsigned k = d.kind;
  if (k < 35 || k > 40) return false;
  static constexpr const char* kSigned[6] = {"1u", "1u", "0u", "0u", "1u", "1u"};
  static constexpr const char* kExtra[6] = {"0u", "1u", "1u", "2u", "1u", "2u"};
  const uint32_t pc = d.address;
  const std::string sx = hex_suffix(pc);
  const std::string mw = "_mw" + sx, r = "_r" + sx, p = "_p" + sx, acc = "_acc" + sx, sum = "_sum" + sx;
  // The multiplier whose value sets the timing sits in rm for Thumb and in rs for ARM. It is read
  // before any result is written, because it may also be a destination.
  const unsigned multiplier = d.thumb ? d.rm : d.rs;
  append_format(out, "%suint32_t %s = runtime_mul_cycles(g_cpu.R[%u], %s, %s);\n", I.c_str(), mw.c_str(), multiplier,
                kSigned[k - 35], kExtra[k - 35]);
  out += I + cycle_var_name(pc) + " += " + mw + ";\n";
  // In the long forms rn names the low half of the result and rd the high half. The 64-bit value
  // is complete in a local before either half is written.
  const unsigned rd = d.rd, rn = d.rn, rs = d.rs, rm = d.rm;
  const char* in = I.c_str();
  std::string result64;
  switch (K(k)) {
    case K::Mul:
    case K::Mla:
      if (k == kind_value(K::Mul))
        append_format(out, "%suint32_t %s = g_cpu.R[%u] * g_cpu.R[%u];\n", in, r.c_str(), rm, rs);
      else
        append_format(out, "%suint32_t %s = g_cpu.R[%u] * g_cpu.R[%u] + g_cpu.R[%u];\n", in, r.c_str(), rm, rs, rn);
      append_format(out, "%sg_cpu.R[%u] = %s;\n", in, rd, r.c_str());
      if (d.set_flags) out += I + "arm_set_nz(" + r + ");\n";
      return true;
    case K::Umull:
      append_format(out, "%suint64_t %s = (uint64_t)g_cpu.R[%u] * (uint64_t)g_cpu.R[%u];\n", in, p.c_str(), rm, rs);
      append_format(out, "%sg_cpu.R[%u] = (uint32_t)(%s & 0xFFFFFFFFu);\n", in, rn, p.c_str());
      append_format(out, "%sg_cpu.R[%u] = (uint32_t)(%s >> 32);\n", in, rd, p.c_str());
      result64 = p;
      break;
    case K::Smull:
      // Going through int32_t extends the sign before the multiplication. 0xFFFFFFFF times 2 then
      // gives -2, with a high half of 0xFFFFFFFF, where the unsigned form gives a high half of 1.
      append_format(out, "%sint64_t %s = (int64_t)(int32_t)g_cpu.R[%u] * (int64_t)(int32_t)g_cpu.R[%u];\n", in,
                    p.c_str(), rm, rs);
      append_format(out, "%sg_cpu.R[%u] = (uint32_t)((uint64_t)%s & 0xFFFFFFFFu);\n", in, rn, p.c_str());
      append_format(out, "%sg_cpu.R[%u] = (uint32_t)((uint64_t)%s >> 32);\n", in, rd, p.c_str());
      result64 = p;
      break;
    default: {  // umlal, smlal
      if (k == kind_value(K::Umlal))
        append_format(out, "%suint64_t %s = (uint64_t)g_cpu.R[%u] * (uint64_t)g_cpu.R[%u];\n", in, p.c_str(), rm, rs);
      else
        append_format(out, "%sint64_t %s = (int64_t)(int32_t)g_cpu.R[%u] * (int64_t)(int32_t)g_cpu.R[%u];\n", in,
                      p.c_str(), rm, rs);
      // The accumulator is read from both destination registers before they are overwritten. One
      // unsigned 64-bit addition serves both kinds, as the wrapped sum has the same bits for
      // signed values.
      append_format(out, "%suint64_t %s = ((uint64_t)g_cpu.R[%u] << 32) | g_cpu.R[%u];\n", in, acc.c_str(), rd, rn);
      if (k == kind_value(K::Umlal))
        out += I + "uint64_t " + sum + " = " + acc + " + " + p + ";\n";
      else
        out += I + "uint64_t " + sum + " = " + acc + " + (uint64_t)" + p + ";\n";
      append_format(out, "%sg_cpu.R[%u] = (uint32_t)(%s & 0xFFFFFFFFu);\n", in, rn, sum.c_str());
      append_format(out, "%sg_cpu.R[%u] = (uint32_t)(%s >> 32);\n", in, rd, sum.c_str());
      result64 = sum;
      break;
    }
  }
  if (d.set_flags) {
    // N comes from bit 63 and Z from the whole 64-bit result, while the other status bits are
    // kept. The cast makes the signed product shift in zeros.
    const std::string top = k == kind_value(K::Smull) ? "(uint64_t)" + p : result64;
    out += I + "{ uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if (" + top + " >> 63) _c |= CPSR_N_BIT; if (" +
           result64 + " == 0) _c |= CPSR_Z_BIT; g_cpu.cpsr = _c; }\n";
  }
  return true;
}

// ---- data processing ----

ShifterOperandText emit_shifter_operand(const DecodedInstruction& d, const EmitterState& state, const std::string& I) {
  // Returns three texts: a prelude that declares locals, and the value and carry expressions that
  // refer to them. The caller must emit the prelude before using either expression. The carry is
  // the shifter's carry-out and matters to the logical operations.
  ShifterOperandText t;
  const ShifterOperand& op = d.operand2;
  const uint32_t pc = d.address;
  const bool thumb = d.thumb != 0;
  const std::string sx = hex_suffix(pc);
  const std::string at = pc_expr(pc, state);
  if (!op.is_register) {
    const std::string m = state.live_immediate ? "runtime_native_arm_immediate(" + at + ")" : hex_literal(op.imm);
    t.value = m;
    // An immediate at a listed address is passed through the runtime, which returns the value to
    // use. With fixed addresses this is decided at emission, so unlisted instructions keep their
    // plain literal.
    if (state.stop_pcs) {
      const std::string imm = "_imm" + sx;
      if (state.pc_base.empty()) {
        if (state.stop_pcs->count(pc)) {
          t.prelude = I + "uint32_t " + imm + " = runtime_thumb_alu_immediate(" + at + ", " + m + ");\n";
          t.value = imm;
        }
      } else {
        // With a run-time base the same text may stand for several addresses, so the check is made
        // when it runs, against the listed addresses in the same kind of memory: work RAM for RAM
        // code, cartridge for the rest.
        const bool ram = pc >= 0x02000000u && pc <= 0x03FFFFFFu;
        std::vector<uint32_t> same_area;
        for (uint32_t p : *state.stop_pcs)
          if (ram ? (p >= 0x02000000u && p <= 0x03FFFFFFu) : (p >= 0x08000000u && p <= 0x0DFFFFFFu))
            same_area.push_back(p);
        // Sorting makes the emitted text the same whatever order the container gives its entries
        // in.
        std::sort(same_area.begin(), same_area.end());
        if (!same_area.empty()) {
          t.prelude = I + "uint32_t " + imm + " = (";
          for (size_t i = 0; i < same_area.size(); ++i) {
            if (i) t.prelude += " || ";
            t.prelude += at + " == " + hex_literal(same_area[i]);
          }
          t.prelude += ") ? runtime_thumb_alu_immediate(" + at + ", " + m + ") : " + m + ";\n";
          t.value = imm;
        }
      }
    }
    // The carry of an immediate is a known constant or, for kCarryUnchanged, the current flag,
    // read when the text runs.
    t.carry = op.imm_carry == kCarryUnchanged ? "cpsr_c()" : op.imm_carry ? "1u" : "0u";
    return t;
  }

  const std::string rm = "_rm" + sx, op2 = "_op2" + sx, co = "_co" + sx, cnt = "_cnt" + sx;
  const char* R = rm.c_str();
  const char* O = op2.c_str();
  const char* C = co.c_str();
  const char* in = I.c_str();
  std::string& s = t.prelude;
  // When the shift amount comes from a register, ARM reads R15 one word later. At 0x08000100 the
  // operand is 0x0800010C instead of 0x08000108.
  const std::string x =
      (!thumb && op.shift_by_register && op.rm == 15) ? pc_expr(pc + 12, state) : reg_expr(op.rm, pc, thumb, state);
  s += I + "uint32_t " + rm + " = " + x + ";\n";
  s += I + "uint32_t " + op2 + ";\n";
  s += I + "uint32_t " + co + ";\n";
  t.value = op2;
  t.carry = co;
  if (!op.shift_by_register) {
    const unsigned n = op.amount;
    // The carry is the last bit shifted out: for a left shift by 4 that is bit 28, for a right
    // shift by 4 bit 3. A right shift with amount 0 stands for 32, so its carry is bit 31; a left
    // shift by 0 keeps value and carry.
    switch (op.shift) {
      case 0:
        if (n > 0) {
          append_format(s, "%s%s = %s << %u;\n", in, O, R, n);
          append_format(s, "%s%s = (%s >> %u) & 1u;\n", in, C, R, 32 - n);
        } else {
          append_format(s, "%s%s = %s;\n", in, O, R);
          append_format(s, "%s%s = cpsr_c();\n", in, C);
        }
        break;
      case 1:
        if (n > 0) {
          append_format(s, "%s%s = %s >> %u;\n", in, O, R, n);
          append_format(s, "%s%s = (%s >> %u) & 1u;\n", in, C, R, n - 1);
        } else {
          append_format(s, "%s%s = 0u;\n", in, O);
          append_format(s, "%s%s = (%s >> 31) & 1u;\n", in, C, R);
        }
        break;
      case 2:
        if (n > 0) {
          append_format(s, "%s%s = (uint32_t)((int32_t)%s >> %u);\n", in, O, R, n);
          append_format(s, "%s%s = (%s >> %u) & 1u;\n", in, C, R, n - 1);
        } else {
          append_format(s, "%s%s = (%s & 0x80000000u) ? 0xFFFFFFFFu : 0u;\n", in, O, R);
          append_format(s, "%s%s = (%s >> 31) & 1u;\n", in, C, R);
        }
        break;
      case 3:
        if (n > 0) {
          append_format(s, "%s%s = (%s >> %u) | (%s << %u);\n", in, O, R, n, R, 32 - n);
          append_format(s, "%s%s = (%s >> 31) & 1u;\n", in, C, O);
          break;
        }
        [[fallthrough]];
      default:
        // This is the rotate through carry: the old flag enters at bit 31 and bit 0 becomes the
        // new carry. The flag is read here, before the flag update of the instruction is emitted.
        append_format(s, "%s%s = (%s >> 1) | (cpsr_c() << 31);\n", in, O, R);
        append_format(s, "%s%s = %s & 1u;\n", in, C, R);
        break;
    }
    return t;
  }

  // In this form op.amount holds a register number, not a count. Just the low byte of that
  // register counts, so 0x104 shifts by 4.
  const std::string y =
      op.amount == 15 ? pc_expr(pc + (thumb ? 8 : 12), state) : "g_cpu.R[" + std::to_string(op.amount) + "]";
  const char* N = cnt.c_str();
  s += I + "uint32_t " + cnt + " = (" + y + ") & 0xFFu;\n";
  // A count of 0 leaves the value and the carry as they are, whatever the type.
  if (op.shift <= 3) append_format(s, "%sif (%s == 0)      { %s = %s; %s = cpsr_c(); }\n", in, N, O, R, C);
  // The branches follow the "if" for a zero count emitted above and continue it with "else". They
  // are needed at run time because the count may reach 255, while a C++ shift of 32 or more is
  // undefined.
  switch (op.shift) {
    case 0:
      append_format(s, "%selse if (%s < 32) { %s = %s << %s; %s = (%s >> (32u - %s)) & 1u; }\n", in, N, O, R, N, C, R,
                    N);
      // A left shift by exactly 32 gives zero, with the old bit 0 as carry; beyond 32 the carry is
      // zero too. The logical right shift mirrors this with bit 31.
      append_format(s, "%selse if (%s == 32){ %s = 0u; %s = %s & 1u; }\n", in, N, O, C, R);
      append_format(s, "%selse                                { %s = 0u; %s = 0u; }\n", in, O, C);
      break;
    case 1:
      append_format(s, "%selse if (%s < 32) { %s = %s >> %s; %s = (%s >> (%s - 1u)) & 1u; }\n", in, N, O, R, N, C, R,
                    N);
      append_format(s, "%selse if (%s == 32){ %s = 0u; %s = (%s >> 31) & 1u; }\n", in, N, O, C, R);
      append_format(s, "%selse                                { %s = 0u; %s = 0u; }\n", in, O, C);
      break;
    case 2:
      append_format(s, "%selse if (%s < 32) { %s = (uint32_t)((int32_t)%s >> %s); %s = (%s >> (%s - 1u)) & 1u; }\n", in,
                    N, O, R, N, C, R, N);
      append_format(s,
                    "%selse                                { %s = (%s & 0x80000000u) ? 0xFFFFFFFFu : 0u; %s = (%s >> "
                    "31) & 1u; }\n",
                    in, O, R, C, R);
      break;
    case 3:
      // Rotation uses the count modulo 32, so 36 rotates by 4. A nonzero multiple of 32 leaves the
      // value alone but still sets the carry from bit 31, unlike a count of 0.
      append_format(s,
                    "%selse { uint32_t _n = %s & 31u; if (_n == 0) { %s = %s; %s = (%s >> 31) & 1u; } else { %s = (%s "
                    ">> _n) | (%s << (32u - _n)); %s = (%s >> 31) & 1u; } }\n",
                    in, N, O, R, C, R, O, R, R, C, O);
      break;
    default:
      s += I + "runtime_unimplemented_op(\"reg-shift RRX\", " + pc_expr(pc, state) + ");\n";
      append_format(s, "%s%s = 0u; %s = 0u;\n", in, O, C);
      break;
  }
  return t;
}

// Emits the shifter operand, the first operand, the result, the flags and then the destination.
// Operands and result sit in locals, so the flag helpers still see the original values when rd is
// also a source. Writing R15 ends the block with a dispatch.
bool emit_data_processing(std::string& out, const DecodedInstruction& d, const EmitterState& state,
                          const std::string& I) {
  const unsigned k = d.kind;
  if (!is_data_processing(k)) return false;
  const uint32_t pc = d.address;
  const bool thumb = d.thumb != 0;
  const std::string sx = hex_suffix(pc);
  const std::string r = "_r" + sx, rn = "_rn" + sx, pcv = "_pc" + sx;
  const std::string c = cycle_var_name(pc);
  const ShifterOperandText op = emit_shifter_operand(d, state, I);
  const std::string& V = op.value;
  const std::string& CO = op.carry;
  out += op.prelude;
  const K kind = K(k);
  // The two moves have no first operand, so no _rn local is declared for them and their text below
  // must not refer to one.
  if (kind != K::Mov && kind != K::Mvn) {
    std::string x;
    if (!thumb && d.rn == 15 && d.operand2.is_register && d.operand2.shift_by_register)
      x = pc_expr(pc + 12, state);
    else
      x = reg_expr(d.rn, pc, thumb, state);
    // Thumb forms that add an immediate to the pc start from a word boundary, as its pc-relative
    // loads do.
    if (thumb && d.rn == 15 && !d.operand2.is_register) x += " & ~3u";
    out += I + "uint32_t " + rn + " = " + x + ";\n";
  }
  out += I + "uint32_t " + r + ";\n";
  // Each compare shares the arithmetic of its storing partner. The carry counts as "no borrow" in
  // subtraction: with 5, 3 and a clear flag, Sbc gives 5 - 3 - 1 = 1.
  switch (kind) {
    case K::And:
    case K::Tst: out += I + r + " = " + rn + " & " + V + ";\n"; break;
    case K::Eor:
    case K::Teq: out += I + r + " = " + rn + " ^ " + V + ";\n"; break;
    case K::Sub:
    case K::Cmp: out += I + r + " = " + rn + " - " + V + ";\n"; break;
    case K::Rsb: out += I + r + " = " + V + " - " + rn + ";\n"; break;
    case K::Add:
    case K::Cmn: out += I + r + " = " + rn + " + " + V + ";\n"; break;
    case K::Adc: out += I + r + " = " + rn + " + " + V + " + cpsr_c();\n"; break;
    case K::Sbc: out += I + r + " = " + rn + " - " + V + " - (1u - cpsr_c());\n"; break;
    case K::Rsc: out += I + r + " = " + V + " - " + rn + " - (1u - cpsr_c());\n"; break;
    case K::Orr: out += I + r + " = " + rn + " | " + V + ";\n"; break;
    case K::Mov: out += I + r + " = " + V + ";\n"; break;
    case K::Bic: out += I + r + " = " + rn + " & ~(" + V + ");\n"; break;
    default: out += I + r + " = ~(" + V + ");\n"; break;  // mvn
  }
  const bool compare = is_compare(k);
  if (d.set_flags) {
    // Setting flags with R15 as destination is an exception return. Its text comes before the flag
    // update and leaves the function; in User and System mode the condition fails and the code
    // below acts as an ordinary flag-setting write to R15.
    if (!compare && d.rd == 15) {
      out += I + "if (" + kModeNotUserOrSystem + ") {\n";
      out += I + "    " + c + " += runtime_exception_return_refill(" + r + ");\n";
      if (in_cartridge_rom(pc))  // kBufferReturnState: the state the return restores
        out += I + "    " + kBufferTimed + c + " += runtime_buffer_refill(" + r + ", 2u, " + c + ");\n";
      out += I + "    runtime_tick(" + c + ");\n";
      out += I + "    runtime_exception_return(" + r + ");\n";
      out += I + "    return;\n";
      out += I + "}\n";
    }
    // The reversed forms pass their operands swapped to the subtraction helpers. The forms with
    // carry read the flag again here, and it is still the old one, since the flags have not been
    // written before this point. Logical operations pass on the carry of the shifter.
    switch (kind) {
      case K::Sub:
      case K::Cmp: out += I + "arm_set_nzcv_sub(" + rn + ", " + V + ", " + r + ");\n"; break;
      case K::Rsb: out += I + "arm_set_nzcv_sub(" + V + ", " + rn + ", " + r + ");\n"; break;
      case K::Add:
      case K::Cmn: out += I + "arm_set_nzcv_add(" + rn + ", " + V + ", " + r + ");\n"; break;
      case K::Adc: out += I + "arm_set_nzcv_adc(" + rn + ", " + V + ", cpsr_c(), " + r + ");\n"; break;
      case K::Sbc: out += I + "arm_set_nzcv_sbc(" + rn + ", " + V + ", cpsr_c(), " + r + ");\n"; break;
      case K::Rsc: out += I + "arm_set_nzcv_sbc(" + V + ", " + rn + ", cpsr_c(), " + r + ");\n"; break;
      default: out += I + "arm_set_nzc_logic(" + r + ", " + CO + ");\n"; break;
    }
    // Only the ARM compare with Rd = 15 restores the status word; a Thumb
    // compare of the pc is an ordinary compare.
    if (compare && d.rd == 15 && !thumb) {
      out += I + "if (" + kModeNotUserOrSystem + ") {\n";
      out += I + "    runtime_restore_cpsr_from_spsr();\n";
      out += I + "}\n";
    }
  }
  if (compare) return true;
  if (d.rd != 15) {
    append_format(out, "%sg_cpu.R[%u] = %s;\n", I.c_str(), unsigned(d.rd), r.c_str());
    return true;
  }
  // The target is aligned for the current state, and the state itself does not change. The rounded
  // copy is used for the refill, the return check and the dispatch, so all of them agree on the
  // address.
  out += I + "uint32_t " + pcv + " = " + r + (thumb ? " & ~1u;\n" : " & ~3u;\n");
  out += I + "g_cpu.R[15] = " + pcv + ";\n";
  out += emit_refill_cycles(pc, pcv, thumb_text(thumb), I);
  out += I + "runtime_tick(" + c + ");\n";
  const ShifterOperand& o = d.operand2;
  // Just the plain, unshifted move from R14 is treated as a possible return from a call. Other
  // writes to R15 go straight to the dispatch.
  if (kind == K::Mov && o.is_register && !o.shift_by_register && o.rm == 14 && o.shift == 0 && o.amount == 0)
    out += I + "if (runtime_call_should_return(" + pcv + ")) return;\n";
  out += I + "VELMORANT_TAIL_DISPATCH(" + pcv + ");\n";
  return true;
}

// ---- the instruction frame ----

// The wait cycles of an instruction's own opcode fetch, as an expression.
std::string fetch_wait_expr(uint32_t address, bool thumb, bool sequential, const EmitterState& state) {
  // With a run-time base the region is taken from that base when the code runs, so the table is
  // indexed for all regions, including those that wait_expr would turn into a constant.
  if (state.pc_base.empty()) return wait_expr(address, thumb, sequential);
  return std::string("(uint32_t)g_runtime_waits.") + (sequential ? "s" : "n") + (thumb ? "16[" : "32[") + "(" +
         state.pc_base + " >> 24) & 15u]";
}

// Accepts digits followed by one final "u", such as "1u". A table lookup starts with "(" and is
// refused, and the length test refuses a lone "u".
bool is_constant_expr(const std::string& w) {
  return w.size() >= 2 && w.back() == 'u' && w.find_first_not_of("0123456789") == w.size() - 1;
}

// Adds the waits of the fetch to the cycles and folds constants: 1 cycle for ARM code in region 6
// becomes "2u". For Thumb code at 0x0801FFFC the fetch is at 0x08020000, so it is non-sequential
// and the text is "1u + (uint32_t)g_runtime_waits.n16[8]".
std::string instruction_cost_expr(int cycles, uint32_t address, bool thumb, bool sequential,
                                  const EmitterState& state) {
  // The fetch an instruction pays for is the one made while it runs, two
  // opcodes on; the first of a 128 KiB cartridge block is non-sequential.
  if (state.pc_base.empty()) {
    address += thumb ? 4 : 8;
    if ((address >> 24) - 8u < 6u && (address & 0x1FFFFu) == 0) sequential = false;
  }
  const std::string w = fetch_wait_expr(address, thumb, sequential, state);
  if (w == "0u") return std::to_string(cycles) + "u";
  if (is_constant_expr(w)) return std::to_string(cycles + std::stoi(w)) + "u";
  return std::to_string(cycles) + "u + " + w;
}

// Builds the frame around one instruction: R[15] set to its own address, the poll, the cycle
// variable, the condition, the body, then R[15] moved on and the closing tick. A body that
// transfers control away must do its own tick, since it does not reach the end.
std::string lower_instruction(const DecodedInstruction& d, const EmitterState& state, bool* missing_lowering) {
  if (missing_lowering) *missing_lowering = false;
  const unsigned k = d.kind;
  if (state.live_immediate) {
    const bool ok = !d.thumb && !d.undefined && d.cond == 14 && !d.set_flags && d.rd <= 14 && !d.operand2.is_register &&
                    !state.pc_base.empty() && (k == kind_value(K::Mov) || (k == kind_value(K::Add) && d.rn <= 14));
    if (!ok) throw std::invalid_argument("live ARM immediate requires a guarded AL non-S MOV/ADD without PC operands");
  }
  // Choices of timing and buffer text are made from the address at emission, even when the final
  // one comes from the run-time base. That is valid just for an instruction in the same region as
  // base_pc, so any other combination is refused.
  if (!state.pc_base.empty()) {
    const uint32_t top = d.address >> 24;
    const bool canonical = top == 2 || top == 3 || (top >= 8 && top <= 13);
    if (!canonical || top != (state.base_pc >> 24))
      throw std::invalid_argument("runtime PC base requires canonical RAM/cartridge IR");
  }
  const uint32_t pc = d.address;
  const bool thumb = d.thumb != 0;
  const std::string a = pc_expr(pc, state);
  const std::string n = pc_expr(pc + insn_size(d), state);
  const std::string c = cycle_var_name(pc);
  const std::string skip_cost = instruction_cost_expr(1, pc, thumb, true, state);
  std::string out;
  if (d.undefined) {
    append_format(out, "    /* undefined instruction at 0x%x */\n", pc);
    out += "    runtime_unimplemented_op(\"undefined\", " + a + ");\n";
    out += "    return;\n";
    return out;
  }
  // The instruction has no effect but still takes one fetch and moves the pc on. The trace hook is
  // called while R[15] still holds its own address.
  if (d.cond == 15) {
    out += "    /* cond NV: never executes */\n";
    out += "    g_cpu.R[15] = " + a + ";\n";
    out += "    if (g_runtime_insn_trace) runtime_insn_fp();\n";
    out += "    g_cpu.R[15] = " + n + ";\n";
    if (in_cartridge_rom(pc) && !state.in_native_region) {
      out += "    uint32_t " + c + " = " + skip_cost + ";\n";
      out += "    " + std::string(kBufferTimed) + c + " = runtime_buffer_opcode(" +
             pc_expr(pc + (thumb ? 4 : 8), state) + ", " + (thumb ? "4u" : "5u") + ");\n";  // kBufferSkipped
      out += "    runtime_tick(" + c + ");\n";
    } else {
      out += "    runtime_tick(" + skip_cost + ");\n";
    }
    return out;
  }

  std::string cost;
  // Cartridge code while the prefetch buffer is on: the runtime's buffer
  // times the opcode fetch at the instruction's first cycle, in place of
  // the buffer-off waits (the lines start with kBufferTimed).
  const bool buffered = in_cartridge_rom(pc) && !state.in_native_region;
  const std::string fetch_at = pc_expr(pc + (thumb ? 4 : 8), state);
  const unsigned word = thumb ? 0u : 1u;
  const std::string skipped_fetch =
      "runtime_buffer_opcode(" + fetch_at + ", " + std::to_string(word | 4u) + "u)";  // kBufferSkipped
  int timed_base = 1;
  // The opcode fetch comes before the instruction's accesses: its waits are
  // read first, a store to the wait control timed by the old ones.
  if (k != kind_value(K::Swi)) {
    int cycles = kind_base_cycles(k);
    // A shift count taken from a register costs one more cycle, and writing R15 through a result
    // or a single load costs two more.
    if (d.operand2.is_register && d.operand2.shift_by_register && is_data_processing(k)) cycles += 1;
    const bool r15_extra = (is_data_processing(k) && !is_compare(k)) || is_single_load(k);
    if (r15_extra && d.rd == 15) cycles += 2;
    // The signed view catches two cases in one test: an empty list is 0, and a list with R15 has
    // bit 15 set and so is negative. A list such as 0x4001 stays positive and gets no extra.
    if (k == kind_value(K::Ldm) && int16_t(d.register_list) < 1) cycles += 2;
    const bool sequential = !kind_nonsequential_fetch(k);
    cost = instruction_cost_expr(cycles, pc, thumb, sequential, state);
    timed_base = cycles;
  }
  const bool always = d.cond == 14;
  out += "    g_cpu.R[15] = " + a + ";\n";
  out += kInstructionPoll;
  // A conditional instruction starts with the cost of being skipped, which the body replaces once
  // the condition has passed. The variable is declared outside the condition because the closing
  // tick reads it in both cases.
  out += "    uint32_t " + c + " = " + (always && !cost.empty() ? cost : skip_cost) + ";\n";
  if (!always) {
    append_format(out, "    if (arm_cond_passes(0x%xu)) {\n", unsigned(d.cond));
    if (!cost.empty()) out += "        " + c + " = " + cost + ";\n";
  }
  const std::string I = always ? "    " : "        ";
  if (buffered) {
    const unsigned form = word | (kind_nonsequential_fetch(k) ? 2u : 0u);  // kBufferWord, kBufferThenNew
    // Replaces the cost set above instead of adding to it. One base cycle is taken off because the
    // buffer's call covers the first cycle, so an instruction of one base cycle becomes "0u +
    // runtime_buffer_opcode(...)".
    out += I + kBufferTimed + c + " = " + std::to_string(timed_base - 1) + "u + runtime_buffer_opcode(" + fetch_at +
           ", " + std::to_string(form) + "u);\n";
  }
  bool lowered = true;
  if (is_data_processing(k)) {
    lowered = emit_data_processing(out, d, state, I);
  } else if ((k >= 17 && k <= 19) || k == 21 || k == 22) {
    lowered = emit_branch(out, d, state, I);
  } else if (k >= 23 && k <= 30) {
    lowered = emit_single_transfer(out, d, state, I);
  } else if (k == 31 || k == 32) {
    emit_block_transfer(out, d, state, I);
  } else if (k == 33 || k == 34) {
    emit_swap(out, d, state, I);
  } else if (k >= 35 && k <= 40) {
    lowered = emit_multiply(out, d, state, I);
  } else if (k == kind_value(K::Swi)) {
    // R[15] is moved to the next instruction before the interrupt is taken, so the handler's way
    // back leads past this instruction.
    out += I + "g_cpu.R[15] = " + n + ";\n";
    out += I + "VELMORANT_TAIL_SWI(" + hex_literal(d.immediate24) + ");\n";
  } else if (k == kind_value(K::Mrs)) {
    append_format(out, "%sg_cpu.R[%u] = %s;\n", I.c_str(), unsigned(d.rd),
                  d.use_spsr ? "runtime_mrs_spsr()" : "runtime_mrs_cpsr()");
  } else if (k == kind_value(K::Msr)) {
    const std::string v = "_msrv" + hex_suffix(pc);
    out += I + "uint32_t " + v + ";\n";
    if (d.operand2.is_register)
      append_format(out, "%s%s = g_cpu.R[%u];\n", I.c_str(), v.c_str(), unsigned(d.operand2.rm));
    else
      out += I + v + " = " + hex_literal(d.operand2.imm) + ";\n";
    append_format(out, "%s%s(%s, %uu);\n", I.c_str(), d.use_spsr ? "runtime_msr_spsr" : "runtime_msr_cpsr", v.c_str(),
                  unsigned(d.psr_mask));
  } else {
    lowered = false;
  }
  // A kind without a lowering still gives valid text: it reports itself at run time and leaves the
  // function. The flag lets the caller learn of it at emission.
  if (!lowered) {
    out += I + "runtime_unimplemented_op(\"" + kind_name(k) + "\", " + a + ");\n";
    out += I + "return;\n";
    if (missing_lowering) *missing_lowering = true;
  }
  if (!always) {
    out += "    }\n";
    // The else must directly follow the closing brace, so nothing may be emitted between the two.
    // It replaces the skipped cost by the buffer's own timing.
    if (buffered) out += "    else " + std::string(kBufferTimed) + c + " = " + skipped_fetch + ";\n";
  }
  out += "    g_cpu.R[15] = " + n + ";\n";
  out += "    " + own_tick(d, state, c) + "\n";
  return out;
}

// Builds the closing tick. Where internal cycles end the instruction, they are passed on apart
// from the total, together with the length of the last data access. Inside a native region the
// result must be the plain runtime_tick, because the rename table has no entry for the internal
// form.
std::string own_tick(const DecodedInstruction& d, const EmitterState& state, const std::string& var) {
  // A native region runs only where no device event falls due: its ticks
  // run no device, and the internal cycles would be read by none.
  const uint32_t internal = state.in_native_region ? 0 : trailing_internal_cycles(d);
  if (internal == 0) return "runtime_tick(" + var + ");";
  const unsigned k = d.kind;
  if (k < kind_value(K::Ldr) || k > kind_value(K::Ldrsh))
    return "runtime_tick_internal(" + var + ", " + std::to_string(internal) + "u, 0u);";
  // A single load: its data access ends where the internal cycle begins,
  // unless its emitted text cleared the access's cycles (_mc) because
  // another access follows that cycle.
  const std::string mc = "_mc" + hex_suffix(d.address);
  return "runtime_tick_internal(" + var + ", " + mc + " ? " + std::to_string(internal) + "u : 0u, " + mc + ");";
}

namespace {

struct Rename {
  const char* name;
  const char* replacement;
};

// Maps the global helpers named in lowered text to members of the region's local object. A helper
// without an entry is left as the global one, so a new lowering that touches the bus, flags or
// ticks inside a region needs its name added here. g_cpu has no entry, so register accesses stay
// as they were emitted.
const std::unordered_map<std::string, std::string>& native_region_renames() {
  // Never destroyed: a compile worker may still emit while the process exits.
  static const auto& table = *[] {
    static constexpr Rename kPairs[] = {
        {"g_runtime_waits", "_region.waits"},
        {"g_runtime_insn_trace", "_region.insn_trace"},
        {"arm_cond_passes", "_region.cpu.arm_cond_passes"},
        {"arm_shift_lsl", "_region.cpu.arm_shift_lsl"},
        {"arm_shift_lsr", "_region.cpu.arm_shift_lsr"},
        {"arm_shift_asr", "_region.cpu.arm_shift_asr"},
        {"arm_shift_ror", "_region.cpu.arm_shift_ror"},
        {"arm_set_nz", "_region.cpu.arm_set_nz"},
        {"arm_set_nzc_logic", "_region.cpu.arm_set_nzc_logic"},
        {"arm_set_nzcv_add", "_region.cpu.arm_set_nzcv_add"},
        {"arm_set_nzcv_adc", "_region.cpu.arm_set_nzcv_adc"},
        {"arm_set_nzcv_sub", "_region.cpu.arm_set_nzcv_sub"},
        {"arm_set_nzcv_sbc", "_region.cpu.arm_set_nzcv_sbc"},
        {"cpsr_n", "_region.cpu.cpsr_n"},
        {"cpsr_z", "_region.cpu.cpsr_z"},
        {"cpsr_c", "_region.cpu.cpsr_c"},
        {"cpsr_v", "_region.cpu.cpsr_v"},
        {"bus_read_u8", "_region.bus_read_u8"},
        {"bus_read_u16", "_region.bus_read_u16"},
        {"bus_read_u32", "_region.bus_read_u32"},
        {"bus_write_u8", "_region.bus_write_u8"},
        {"bus_write_u16", "_region.bus_write_u16"},
        {"bus_write_u32", "_region.bus_write_u32"},
        {"runtime_should_yield", "_region.runtime_should_yield"},
        {"runtime_tick", "_region.runtime_tick"},
        {"runtime_trace_enabled", "_region.runtime_trace_enabled"},
        {"runtime_insn_fp", "_region.runtime_insn_fp"},
        {"runtime_mem_cycles", "_region.runtime_mem_cycles"},
    };
    auto* m = new std::unordered_map<std::string, std::string>;
    for (const Rename& r : kPairs) m->emplace(r.name, r.replacement);
    return m;
  }();
  return table;
}

void erase_all(std::string& text, const std::string& needle) {
  // The search goes on from the same position, because the erased text pulls the rest down onto
  // it. The needle must not be empty, as an empty one would be found there again without end.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at))
    text.erase(at, needle.size());
}

bool token_char(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
}

}  // namespace

// Outside a native region this is lower_instruction unchanged. Inside one, the lowered text is
// rewritten: polls and trace lines are removed, then the helper names are redirected. Unsuitable
// instructions throw instead of giving text that would bypass the region.
std::string emit_instruction(const DecodedInstruction& d, const EmitterState& state, bool* missing_lowering) {
  if (!state.in_native_region) return lower_instruction(d, state, missing_lowering);
  const unsigned k = d.kind;
  // Repeats the shape test of native_region_eligible, and the condition below adds the state: no
  // run-time base, no live immediate, and no listed stop at this address.
  const bool shape = is_compare(k) || ((is_data_processing(k) || (k >= 23 && k <= 30)) && d.rd != 15);
  if (d.undefined || d.is_branch || d.writes_pc || !shape || !state.pc_base.empty() || state.live_immediate ||
      (state.stop_pcs && state.stop_pcs->count(d.address)))
    throw std::invalid_argument("Unsupported bounded native-region instruction");
  bool missing = false;
  std::string text = lower_instruction(d, state, &missing);
  if (missing) throw std::invalid_argument("Native-region instruction shape has no lowering");
  if (missing_lowering) *missing_lowering = false;
  erase_all(text, kInstructionPoll);
  // Removes each trace statement to the end of its line, which works because every one is emitted
  // as a single line. This must come before the renaming, after which the text searched for would
  // no longer match.
  const std::string trace = "if (runtime_trace_enabled()) runtime_trace_event(";
  for (size_t at = text.find(trace); at != std::string::npos; at = text.find(trace, at)) {
    const size_t eol = text.find('\n', at);
    text.erase(at, eol == std::string::npos ? std::string::npos : eol + 1 - at);
  }
  const auto& renames = native_region_renames();
  std::string out;
  out.reserve(text.size() + 256);
  // Replaces whole identifiers, not substrings. A plain text replacement of arm_set_nz would also
  // hit the start of arm_set_nzcv_add, and cpsr_c could match inside a longer name.
  for (size_t i = 0; i < text.size();) {
    if (!token_char(text[i])) {
      out += text[i++];
      continue;
    }
    size_t j = i;
    while (j < text.size() && token_char(text[j])) ++j;
    const std::string token = text.substr(i, j - i);
    auto it = renames.find(token);
    out += it == renames.end() ? token : it->second;
    i = j;
  }
  return out;
}

// Joins the texts in the order given, with no scope added around each; the address in the local
// names keeps them apart, so an address should occur once in a run. One missing lowering marks the
// whole run, but the remaining instructions are still emitted and counted.
InstructionRunText emit_instruction_run(const std::vector<DecodedInstruction>& run, const EmitterState& state) {
  InstructionRunText result;
  for (const DecodedInstruction& d : run) {
    bool missing = false;
    result.text += emit_instruction(d, state, &missing);
    result.missing_lowering |= missing;
    ++result.count;
  }
  return result;
}

}  // namespace armv4t
