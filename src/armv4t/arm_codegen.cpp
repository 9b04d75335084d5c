// The function skeleton of the emitter: the analysis pass (labels, idle-loop
// back-edges, returns, calls that are jumps), the prologue, the
// per-instruction frame and the closing dispatch of each code range.
#include "armv4t/arm_codegen.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#include "armv4t/arm_decoder.h"
#include "armv4t/disassembler.h"
#include "armv4t/looped_runs.h"
#include "armv4t/short_forms.h"
#include "armv4t/thumb_decoder.h"

namespace armv4t {

bool FunctionReader::read(uint32_t pc, DecodedInstruction& out) const {
  const uint32_t size = thumb ? 2 : 4;
  // ARM code at a pc with bit 1 set (a branch into ARM state leaves it) is
  // no function's: its opcodes are the aligned words, which the
  // translation does not model.
  if (!thumb && (pc & 3u) != 0) return false;
  const int64_t offset = int64_t(pc) - entry + image_entry - int64_t(image.base);
  if (!image.bytes || offset < 0 || offset + size > image.size) return false;
  const uint8_t* p = image.bytes + offset;
  if (thumb) {
    out = decode_thumb(uint32_t(p[0]) | uint32_t(p[1]) << 8, pc);
  } else {
    out = decode_arm(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24, pc);
  }
  return true;
}

namespace {

using K = InstructionKind;

constexpr const char* kNativeRegionGuard =
    "#if defined(VELMORANT_NATIVE_REGIONS) && defined(__cplusplus) && !defined(GBA_COSIM)\n";

bool in_rom_or_bios(uint32_t a) { return (a >= 0x08000000u && a <= 0x0DFFFFFFu) || a < 0x4000u; }

// Whether an instruction reads R14 (as the code at a call target would need
// the return address).
bool reads_r14(const DecodedInstruction& d) {
  const unsigned k = d.kind;
  const ShifterOperand& op = d.operand2;
  auto op2_reads = [&] { return op.is_register && (op.rm == 14 || (op.shift_by_register && op.amount == 14)); };
  if (is_data_processing(k)) {
    const bool uses_rn = k != kind_value(K::Mov) && k != kind_value(K::Mvn);
    return (uses_rn && d.rn == 14) || op2_reads();
  }
  if (k >= 23 && k <= 30) {
    if (d.base == 14 || (d.register_offset && d.offset_rm == 14)) return true;
    const bool store = k == 24 || k == 26 || k == 28;
    return store && d.rd == 14;
  }
  if (k == 31 || k == 32) {
    if (d.user_bank || d.list_base == 14) return true;
    return k == 32 && (d.register_list & (1u << 14));
  }
  if (k == 33 || k == 34) return d.rn == 14 || d.rm == 14;
  if (k >= 35 && k <= 40) {
    return d.rm == 14 || d.rs == 14 || d.rn == 14 || d.rd == 14;
  }
  return k == kind_value(K::BlLo) || k == kind_value(K::Swi) || k == kind_value(K::Msr) || k == kind_value(K::Bx) ||
         k == kind_value(K::Blx);
}

bool writes_r14(const DecodedInstruction& d) {
  const unsigned k = d.kind;
  if (is_data_processing(k) && !is_compare(k)) return d.rd == 14;
  if (is_single_load(k) || k == 33 || k == 34 || k == kind_value(K::Mrs)) return d.rd == 14;
  if (k == 31) return d.register_list & (1u << 14);
  return false;
}

bool dead_walk(const FunctionReader& reader, uint32_t pc, AddressSet& visited, int& budget) {
  const uint32_t size = reader.thumb ? 2 : 4;
  for (;;) {
    if (visited.count(pc)) return true;
    if (budget <= 0 || !in_rom_or_bios(pc)) return false;
    --budget;
    visited.insert(pc);
    DecodedInstruction d;
    if (!reader.read(pc, d) || d.undefined || d.kind == kind_value(K::Und)) return false;
    const unsigned k = d.kind;
    if ((k == kind_value(K::Bl) && d.cond == 14) || k == kind_value(K::BlHi)) return true;
    if (k == kind_value(K::B)) {
      if (d.cond == 14) {
        pc = d.target;
        continue;
      }
      if (!dead_walk(reader, d.target, visited, budget)) return false;
      pc += size;
      continue;
    }
    if (reads_r14(d)) return false;
    if (d.is_branch || d.writes_pc) return false;
    if (d.cond == 14 && writes_r14(d)) return true;
    pc += size;
  }
}

// Whether every pass of the straight loop body [from, to) moves a register
// by a constant other than zero that nothing else in it writes: the
// registers then differ at every back-edge, so the runtime's idle-loop test
// (the same registers pass after pass) can never hold there and the loop
// need not report its back-edges.
bool moves_a_register_every_pass(const FunctionReader& reader, uint32_t from, uint32_t to) {
  const uint32_t size = reader.thumb ? 2 : 4;
  std::vector<DecodedInstruction> body;
  for (uint32_t pc = from; pc < to; pc += size) {
    DecodedInstruction d;
    if (!reader.read(pc, d)) return false;
    body.push_back(d);
  }
  return steps_a_register_every_pass(body.data(), uint32_t(body.size()));
}

struct Analysis {
  AddressSet labels;
  AddressSet idle_backedges;
  AddressSet returns;
  std::unordered_map<uint32_t, uint32_t> bl_jumps;
  // The target of each Thumb BL pair's second half, as its first half sets
  // it up (code that jumps to the second half alone may have set up another).
  std::unordered_map<uint32_t, uint32_t> bl_pair_targets;
};

struct NativeRegion {
  uint32_t start = 0;
  uint32_t end = 0;
  std::vector<DecodedInstruction> instructions;
};

void analyse_range(const FunctionReader& reader, const CodeImage& image, const EmitterFunction& f, uint32_t s,
                   uint32_t e, bool first_range, const EmitOptions& options, Analysis& a) {
  const uint32_t size = f.thumb ? 2 : 4;
  uint32_t return_flags = 1u << 14;
  int64_t last_side_effect = int64_t(s) - 1;
  DecodedInstruction prev{};
  bool have_prev = false;
  if (s == f.entry && first_range && !options.ram_code) {
    const uint32_t image_entry = f.image_entry ? f.image_entry : f.entry;
    if (image_entry >= image.base && image_entry - image.base >= size) have_prev = reader.read(f.entry - size, prev);
  }
  const bool fixed_calls = !options.ram_code && (f.image_entry == 0 || f.image_entry == f.entry);
  auto bl_rule = [&](uint32_t pc, uint32_t target) {
    if (!fixed_calls || target == pc + size) return;
    if (link_register_dead_at(image, target, f.thumb)) {
      a.bl_jumps[pc] = target;
      if (s <= target && target < e && target < pc) a.labels.insert(target);
    }
  };
  for (uint32_t pc = s; pc < e; pc += size) {
    DecodedInstruction d;
    if (!reader.read(pc, d)) break;
    const unsigned k = d.kind;
    if (d.undefined) {
      // Nothing it stands for is known.
    } else if (k == kind_value(K::B)) {
      const uint32_t t = d.target;
      // A branch to itself is a loop too: it stays in the function, as
      // interpreted code stays in the bridge, rather than returning to the
      // dispatcher at every pass.
      if (s <= t && t < e && t <= pc) {
        a.labels.insert(t);
        if (last_side_effect < int64_t(t) && !moves_a_register_every_pass(reader, t, pc)) a.idle_backedges.insert(pc);
      }
    } else if (k == kind_value(K::Bl)) {
      bl_rule(pc, d.target);
      return_flags &= ~(1u << 14);
    } else if (k == kind_value(K::BlHi)) {
      return_flags &= ~(1u << 14);
    } else if (k == kind_value(K::BlLo)) {
      DecodedInstruction hi;
      if (reader.read(pc - 2, hi) && hi.kind == kind_value(K::BlHi)) {
        bl_rule(pc, (hi.target + d.immediate24) & ~1u);
        if (fixed_calls) a.bl_pair_targets[pc] = (hi.target + d.immediate24) & ~1u;
      }
      return_flags &= ~(1u << 14);
    } else if (k == kind_value(K::Bx)) {
      const bool flagged = (return_flags >> d.rm) & 1u;
      const bool after_pop = have_prev && prev.kind == kind_value(K::Ldm) && prev.load && prev.list_base == 13 &&
                             prev.list_writeback && ((prev.register_list >> d.rm) & 1u);
      if (flagged || after_pop) a.returns.insert(pc);
    } else if (k == kind_value(K::Mov)) {
      const ShifterOperand& op = d.operand2;
      const bool plain = d.cond == 14 && op.is_register && op.shift == 0 && op.amount == 0 && !op.shift_by_register;
      if (plain && ((return_flags >> op.rm) & 1u))
        return_flags |= 1u << d.rd;
      else
        return_flags &= ~(1u << d.rd);
    } else if (is_data_processing(k)) {
      if (!is_compare(k)) return_flags &= ~(1u << d.rd);
    } else if (is_single_load(k) || k == 33 || k == 34 || k == 35 || k == 36 || k == kind_value(K::Mrs)) {
      return_flags &= ~(1u << d.rd);
    } else if (k >= 37 && k <= 40) {
      return_flags &= ~((1u << d.rd) | (1u << d.rn));
    } else if (k == kind_value(K::Ldm)) {
      return_flags &= ~uint32_t(d.register_list);
    }
    if (!idle_body_may_hold(d)) last_side_effect = pc;
    prev = d;
    have_prev = true;
  }
}

// The pc store that ends an instruction's text before its tick, "" when the
// text does not end so. Nothing between that store and the next
// instruction's own (the tick only moves time and devices) changes the pc.
std::string fall_through_pc_store(const std::string& text) {
  const size_t tick = text.rfind("    runtime_tick");  // either form (see own_tick)
  if (tick == std::string::npos || text.find('\n', tick) != text.size() - 1 || tick == 0) return {};
  const size_t store = text.rfind('\n', tick - 1 - 1);
  const std::string line = text.substr(store == std::string::npos ? 0 : store + 1, tick - (store + 1));
  return line.rfind("    g_cpu.R[15] = ", 0) == 0 ? line : std::string();
}

// An instruction reached only by falling through from one whose text ends
// with the same pc store need not store it again.
void drop_repeated_pc_store(std::string& text, const std::string& previous_store) {
  if (!previous_store.empty() && text.rfind(previous_store, 0) == 0) text.erase(0, previous_store.size());
}

}  // namespace

bool link_register_dead_at(const CodeImage& image, uint32_t target, bool thumb) {
  if (!image.bytes) return false;
  const uint32_t t = target & ~1u;
  if (!in_rom_or_bios(t)) return false;
  const FunctionReader reader{image, t, t, thumb};
  AddressSet visited;
  int budget = 256;
  return dead_walk(reader, t, visited, budget);
}

namespace {

using CodeRanges = std::vector<std::pair<uint32_t, uint32_t>>;

// The function's code ranges in address order, merged where they touch or
// overlap: the analysis and the text walk the same ranges.
CodeRanges merged_ranges(const EmitterFunction& f) {
  CodeRanges ranges = f.further_ranges;
  ranges.emplace_back(f.entry, f.end);
  std::sort(ranges.begin(), ranges.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  CodeRanges merged;
  for (const auto& r : ranges) {
    if (merged.empty() || r.first > merged.back().second)
      merged.push_back(r);
    else
      merged.back().second = std::max(merged.back().second, r.second);
  }
  return merged;
}

// The native regions of a function and where each begins and ends, with the
// transfers inside them (whose addresses get labels of their own).
struct NativeRegions {
  std::vector<NativeRegion> regions;
  std::unordered_map<uint32_t, size_t> region_at, region_end_at;
  AddressSet reference_points;
};

// The targets of direct branches from one range of the function into
// another, where a label lets them jump in place. Ranges as the function
// lists them, before touching ones merge: a jump into a stretch placed right
// after the body is still a way into another range.
AddressSet jumps_between_ranges(const FunctionReader& reader, const EmitterFunction& f, uint32_t size,
                                AddressSet& sites) {
  AddressSet targets;
  CodeRanges ranges = f.further_ranges;
  ranges.emplace_back(f.entry, f.end);
  if (ranges.size() < 2) return targets;
  const auto range_of = [&](uint32_t pc) -> size_t {
    for (size_t i = 0; i < ranges.size(); ++i)
      if (ranges[i].first <= pc && pc < ranges[i].second) return i;
    return ranges.size();
  };
  for (size_t i = 0; i < ranges.size(); ++i) {
    for (uint32_t pc = ranges[i].first; pc < ranges[i].second; pc += size) {
      DecodedInstruction d;
      if (!reader.read(pc, d)) break;
      if (d.kind != kind_value(K::B)) continue;
      const size_t at = range_of(d.target);
      if (at != ranges.size() && at != range_of(pc)) {
        targets.insert(d.target);
        sites.insert(pc);
      }
    }
  }
  return targets;
}

// The targets of branches back inside their own range: a region never runs
// over one, as a loop comes back to it.
AddressSet backward_branch_targets(const FunctionReader& reader, const CodeRanges& merged, uint32_t size) {
  AddressSet backward_targets;
  for (const auto& r : merged) {
    for (uint32_t pc = r.first; pc < r.second; pc += size) {
      DecodedInstruction d;
      if (!reader.read(pc, d)) break;
      if (d.kind == kind_value(K::B) && r.first <= d.target && d.target < r.second && d.target < pc)
        backward_targets.insert(d.target);
    }
  }
  return backward_targets;
}

// Stretches of four to eight eligible instructions in cartridge ranges that
// may run as one native region.
NativeRegions find_native_regions(const FunctionReader& reader, const CodeRanges& merged, uint32_t size,
                                  const EmitOptions& options) {
  NativeRegions found;
  const AddressSet backward_targets = backward_branch_targets(reader, merged, size);
  for (const auto& r : merged) {
    if (r.first < 0x08000000u || r.second > 0x0DFFFFFFu) continue;
    uint32_t pc = r.first;
    while (pc < r.second) {
      NativeRegion region;
      region.start = pc;
      uint32_t at = pc;
      while (region.instructions.size() < 8 && at < r.second) {
        DecodedInstruction d;
        if (!reader.read(at, d) || !native_region_eligible(d)) break;
        if (options.stop_pcs && options.stop_pcs->count(at)) break;
        if (at != pc && backward_targets.count(at)) break;
        region.instructions.push_back(d);
        at += size;
      }
      if (region.instructions.size() >= 4) {
        region.end = at;
        for (const DecodedInstruction& d : region.instructions)
          if (d.kind >= 23 && d.kind <= 30) found.reference_points.insert(d.address);
        found.region_at[region.start] = found.regions.size();
        found.region_end_at[region.end] = found.regions.size();
        found.regions.push_back(std::move(region));
        pc = at;
      } else {
        pc = at == pc ? pc + size : at;
      }
    }
  }
  return found;
}

// The state every instruction's text is emitted from; the ranges move its
// bounds.
EmitterState function_state(const EmitterFunction& f, const EmitOptions& options, const Analysis& analysis) {
  EmitterState state;
  state.function_names = options.function_names;
  state.base_pc = f.entry;
  state.end_pc = f.end;
  state.thumb = f.thumb == 1 ? 1 : 0;
  state.idle_backedges = &analysis.idle_backedges;
  state.stop_pcs = options.stop_pcs;
  state.bl_jumps = &analysis.bl_jumps;
  state.bl_pair_targets = &analysis.bl_pair_targets;
  state.labels = &analysis.labels;
  state.resume_points = options.resume_points;
  state.inline_leaves = options.inline_leaves ? 1 : 0;
  if (options.ram_code) state.pc_base = "_ram_base";
  return state;
}

// RAM code runs wherever it was copied: the hooked functions it may be
// entered at are found by the offset of the resume pc from its base.
void emit_ram_hook_dispatch(std::string& out, const EmitterFunction& f, const EmitOptions& options, bool thumb) {
  const uint32_t entry_top = f.entry >> 24;
  const bool entry_in_ram = entry_top == 2 || entry_top == 3;
  std::vector<uint32_t> hooked;
  for (FunctionKey key : *options.hook_keys) {
    if ((key & 1u) != (thumb ? 1u : 0u)) continue;
    const uint32_t a = uint32_t(key >> 1);
    const uint32_t top = a >> 24;
    const bool ok =
        entry_in_ram ? (top == 2 || top == 3) : (a >= 0x08000000u && a <= 0x0DFFFFFFu && (a & 0x01FFE000u) == 0);
    if (ok) hooked.push_back(a);
  }
  std::sort(hooked.begin(), hooked.end());
  if (hooked.empty()) return;
  append_format(out,
                "    const uint32_t _native_entry = _ram_base + (g_runtime_resume_pc ? g_runtime_resume_pc - "
                "0x%08Xu : 0u);\n    switch (_native_entry) {\n",
                f.entry);
  for (uint32_t a : hooked) append_format(out, "    case 0x%08Xu:\n", a);
  append_format(out,
                "        if (gba_mod_function_entry(_native_entry, %du, &g_cpu)) {\n            "
                "g_runtime_resume_pc = 0u; return;\n        }\n        break;\n    default: break;\n    }\n",
                thumb ? 1 : 0);
}

// RAM code's base and the views its guards check the copied opcodes through.
void emit_ram_prologue(std::string& out, const EmitterFunction& f, const EmitOptions& options, bool thumb) {
  out += "    const uint32_t _ram_base = g_runtime_native_ram_base;\n";
  out +=
      "#if defined(VELMORANT_NATIVE_RAM_CODE_VIEWS) && defined(__cplusplus) && !defined(GBA_COSIM)\n"
      "    const RuntimeNativeRamCodeView _ram_code;\n"
      "    [[maybe_unused]] const auto runtime_native_ram_instruction_matches = [&_ram_code](uint32_t pc, uint32_t "
      "opcode, uint32_t size) {\n"
      "        return _ram_code.matches(pc, opcode, size);\n"
      "    };\n"
      "    [[maybe_unused]] const auto runtime_native_ram_instruction_matches_masked = [&_ram_code](uint32_t pc, "
      "uint32_t opcode, uint32_t size, uint32_t mask) {\n"
      "        return _ram_code.matches(pc, opcode, size, mask);\n"
      "    };\n"
      "    [[maybe_unused]] const auto runtime_native_arm_immediate = [&_ram_code](uint32_t pc) {\n"
      "        return _ram_code.arm_immediate(pc);\n"
      "    };\n"
      "#endif\n";
  if (options.hook_keys) emit_ram_hook_dispatch(out, f, options, thumb);
}

// What runs before the first instruction: RAM code's set-up, the jump to a
// resume point, and the entry hooks.
// A resume point inside a looped run goes on in its loop (see
// looped_run_resumes) rather than at a label of its own.
void emit_prologue(std::string& out, const EmitterFunction& f, const EmitOptions& options, bool thumb,
                   const std::vector<LoopedRun>& runs) {
  if (!runs.empty()) out += looped_run_pc_declaration();
  if (options.ram_code) emit_ram_prologue(out, f, options, thumb);
  if (!f.resume_points.empty()) {
    out += "    if (g_runtime_resume_pc) {\n";
    out += "        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;\n";
    for (const LoopedRun& r : runs) out += looped_run_resumes(r, f.resume_points, thumb, "_resume", "        ");
    out += "        switch (_resume) {\n";
    const auto in_run = [&](uint32_t p) {
      return std::any_of(runs.begin(), runs.end(), [&](const LoopedRun& r) { return p >= r.start && p < r.end; });
    };
    for (uint32_t p : f.resume_points)
      if (!in_run(p)) append_format(out, "        case 0x%08Xu: goto L_%08X;\n", p, p);
    out += "        default: break;\n";
    out += "        }\n    }\n";
  }
  if (!options.ram_code && options.hook_keys && options.hook_keys->count(function_key(f.entry, thumb)))
    append_format(out, "    if (gba_mod_function_entry(0x%08Xu, %du, &g_cpu)) return;\n", f.entry, thumb ? 1 : 0);
  if (options.ram_code)
    out += "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(_ram_base);\n";
  else
    append_format(out, "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x%08Xu);\n", f.entry);
}

// The text of a function's ranges: what every range reads, and the text so
// far. A range's instructions go one by one, as batched runs, or (regions
// and RAM code) each in a frame of its own.
struct FunctionText {
  const EmitterFunction& f;
  const CodeImage& image;
  const EmitOptions& options;
  const FunctionReader& reader;
  const Analysis& analysis;
  const CodeRanges& merged;
  const NativeRegions& native;
  const std::vector<LoopedRun>& looped_runs;
  // Where jumps from elsewhere land (another range, a call taken as a
  // jump): a batched run begins at each, or the code there would run one
  // by one up to the run's end.
  const AddressSet& run_entries;
  EmitterState& state;
  bool thumb = false;
  uint32_t size = 4;
  bool braces = false;
  bool batch = false;
  AddressSet inlined_callees;
  std::string out;

  // Where a call goes: a Thumb pair's second half as its first half set it
  // up.
  uint32_t call_target(const DecodedInstruction& d) const {
    if (d.kind != kind_value(K::BlLo)) return d.target;
    const auto it = analysis.bl_pair_targets.find(d.address);
    return it == analysis.bl_pair_targets.end() ? 0u : it->second;
  }
  const LoopedRun* looped_run_at(uint32_t pc) const {
    const auto it = std::lower_bound(looped_runs.begin(), looped_runs.end(), pc,
                                     [](const LoopedRun& r, uint32_t a) { return r.start < a; });
    return it != looped_runs.end() && it->start == pc ? &*it : nullptr;
  }
  void emit_range(uint32_t s, uint32_t e);
};

// One range's walk: the run being batched and the pc store the text so far
// falls through with ("" where it does not end with a single instruction's).
struct RangeText {
  FunctionText& fn;
  AddressSet loop_heads;
  std::vector<BatchPiece> run;
  std::string pc_stored;

  void append_single(const std::string& label, const std::string& comment, std::string text);
  void flush();
  void batched_instruction(uint32_t pc, const DecodedInstruction& d, const std::string& label);
  void framed_instruction(uint32_t pc, const DecodedInstruction& d, const std::string& label);
  std::string ram_instruction_text(uint32_t pc, const DecodedInstruction& d);
};

// The heads of loops inside a range: a batched run goes round only when its
// branch goes back to the run's own start, so a run begins at each of them
// (a loop nested in a longer stretch batches too).
AddressSet loop_heads_in(const FunctionReader& reader, uint32_t s, uint32_t e, uint32_t size) {
  AddressSet loop_heads;
  for (uint32_t pc = s; pc < e; pc += size) {
    DecodedInstruction d;
    if (!reader.read(pc, d)) break;
    if (d.kind == kind_value(K::B) && d.target < pc && d.target >= s) loop_heads.insert(d.target);
  }
  return loop_heads;
}

// An instruction on its own, without the pc store the text before it
// already ends with.
void RangeText::append_single(const std::string& label, const std::string& comment, std::string text) {
  if (label.empty()) drop_repeated_pc_store(text, pc_stored);
  pc_stored = fall_through_pc_store(text);
  fn.out += label + comment + (fn.braces ? "    {\n" + text + "    }\n" : text);
}

// The run so far goes out batched, or one by one where it is a single
// instruction.
void RangeText::flush() {
  if (run.size() >= 2) {
    fn.out += emit_batched_run(run, fn.options.buffered_runs);
    pc_stored.clear();
  } else if (run.size() == 1) {
    append_single(run[0].label, run[0].comment, run[0].text);
  }
  run.clear();
}

// An instruction where runs batch: it joins the run (a callee of more than
// registers as pieces of its own), ends it, or goes one by one.
void RangeText::batched_instruction(uint32_t pc, const DecodedInstruction& d, const std::string& label) {
  EmitterState& state = fn.state;
  state.is_return = fn.analysis.returns.count(pc) ? 1 : 0;
  state.live_immediate = 0;
  const std::string text = emit_instruction(d, state, nullptr);
  BatchPiece piece;
  std::string comment;
  append_format(comment, "    /* %08X  %s */\n", pc, disassemble(d).c_str());
  if (loop_heads.count(pc) || fn.run_entries.count(pc)) flush();
  const uint32_t target = fn.call_target(d);
  // A callee in place where the buffer's copy is built only with that copy
  // timed too (a run without it would go one by one while the buffer is on).
  const bool split = split_block_for_batch(comment, text, d, state, piece) ||
                     split_for_batch(comment, text, pc, piece) ||
                     (inline_call_for_batch(comment, text, d, target, fn.image, state, piece) &&
                      (!fn.options.buffered_runs || piece.bails_timed));
  // A callee of more than registers joins the run as pieces, once a
  // function: their labels are the callee's addresses, apart from the
  // caller's own.
  std::vector<BatchPiece> call_pieces;
  if (!split && !fn.inlined_callees.count(target) &&
      inline_call_pieces_for_batch(comment, text, d, target, fn.image, state, call_pieces) &&
      std::none_of(call_pieces.begin() + 1, call_pieces.end(), [&](const BatchPiece& p) {
        return std::any_of(fn.merged.begin(), fn.merged.end(),
                           [&](const auto& r) { return p.pc >= r.first && p.pc < r.second; });
      })) {
    fn.inlined_callees.insert(target);
    call_pieces.front().label = label;
    for (BatchPiece& p : call_pieces) run.push_back(std::move(p));
    return;
  }
  // A branch back to where another run starts leaves the run as a jump
  // out of it does (and goes on in that run at once where it can).
  if (split && piece.loop_to != 0 && (run.empty() || run.front().pc != piece.loop_to)) {
    for (std::string* body : {&piece.body, &piece.body_on}) replace_all(*body, "OVERLAY_LOOP_BACK;", "OVERLAY_JUMP;");
    piece.jump_to = piece.loop_to;
    piece.loop_to = 0;
  }
  if (split && (piece.loop_to == 0 || (!run.empty() && run.front().pc == piece.loop_to))) {
    piece.label = label;
    piece.instruction = d;
    if (uint32_t written = 0; registers_written(d, written))
      piece.writes = written;
    else if (d.kind == kind_value(K::B))
      piece.writes = 0;  // the pc only
    const bool ends = piece.loop_to != 0;
    run.push_back(std::move(piece));
    if (ends) flush();
    return;
  }
  flush();
  append_single(label, comment, text);
}

// RAM code's instruction checks first that the opcode there is still the
// one emitted (a live immediate's own bits aside), and leaves if not.
std::string RangeText::ram_instruction_text(uint32_t pc, const DecodedInstruction& d) {
  EmitterState& state = fn.state;
  state.is_return = 1;
  const unsigned k = d.kind;
  state.live_immediate =
      (!fn.thumb && !d.undefined && d.cond == 14 && !d.set_flags && d.rd <= 14 && !d.operand2.is_register &&
       (k == kind_value(K::Mov) || (k == kind_value(K::Add) && d.rn <= 14)))
          ? 1
          : 0;
  const uint32_t o = pc - fn.f.entry;
  const uint32_t size = fn.size;
  std::string guard;
  if (state.live_immediate)
    append_format(
        guard,
        "    if (!runtime_native_ram_instruction_matches_masked(_ram_base + %uu, 0x%08Xu, %uu, 0xFFFFF000u)) {\n "
        "       g_cpu.R[15] = _ram_base + %uu;\n        VELMORANT_TAIL_DISPATCH(_ram_base + %uu);\n    }\n",
        o, d.raw, size, o, o);
  else
    append_format(guard,
                  "    if (!runtime_native_ram_instruction_matches(_ram_base + %uu, 0x%08Xu, %uu)) {\n        "
                  "g_cpu.R[15] = _ram_base + %uu;\n        VELMORANT_TAIL_DISPATCH(_ram_base + %uu);\n    }\n",
                  o, d.raw, size, o, o);
  return guard + emit_instruction(d, state, nullptr);
}

// An instruction in its own frame, with the native region that begins
// there, the label of a transfer inside one, and the end of one after it.
void RangeText::framed_instruction(uint32_t pc, const DecodedInstruction& d, const std::string& label) {
  std::string& out = fn.out;
  pc_stored.clear();  // regions and RAM code keep every store
  out += label;
  if (auto it = fn.native.region_at.find(pc); it != fn.native.region_at.end()) {
    const NativeRegion& region = fn.native.regions[it->second];
    out += kNativeRegionGuard;
    append_format(out,
                  "    {\n    g_cpu.R[15]=0x%08Xu;\n    RuntimeNativeRegion _region;\n    "
                  "if(g_runtime_native_region_context && !g_runtime_shadow_tick && !g_force_interp &&\n       "
                  "runtime_native_region_begin(&_region,%uu,0x%08Xu,%uu)) {\n        auto& g_cpu=_region.cpu;\n",
                  pc, unsigned(region.instructions.size()), pc, fn.thumb ? 1u : 0u);
    EmitterState inner = fn.state;
    inner.in_native_region = 1;
    for (const DecodedInstruction& ri : region.instructions) {
      out += "        {\n";
      out += emit_instruction(ri, inner, nullptr);
      out += "        }\n";
    }
    append_format(out, "        _region.commit(); goto NR_END_%x;\n    }\n    }\n#endif\n", pc);
  }
  if (fn.native.reference_points.count(pc)) {
    out += kNativeRegionGuard;
    append_format(out, "NR_REF_%x:\n#endif\n", pc);
  }
  append_format(out, "    /* %08X  %s */\n", pc, disassemble(d).c_str());
  std::string text;
  if (!fn.options.ram_code) {
    fn.state.is_return = fn.analysis.returns.count(pc) ? 1 : 0;
    fn.state.live_immediate = 0;
    text = emit_instruction(d, fn.state, nullptr);
  } else {
    text = ram_instruction_text(pc, d);
  }
  if (fn.braces)
    out += "    {\n" + text + "    }\n";
  else
    out += text;
  if (auto it = fn.native.region_end_at.find(pc + fn.size); it != fn.native.region_end_at.end()) {
    out += kNativeRegionGuard;
    append_format(out, "NR_END_%x:;\n#endif\n", fn.native.regions[it->second].start);
  }
}

// One range's instructions, then the dispatch to where it falls through.
void FunctionText::emit_range(uint32_t s, uint32_t e) {
  state.base_pc = s;
  state.end_pc = e;
  if (options.ram_code) state.pc_base = "(_ram_base + " + std::to_string(s - f.entry) + "u)";
  RangeText range{*this, batch ? loop_heads_in(reader, s, e, size) : AddressSet{}, {}, {}};
  for (uint32_t pc = s; pc < e; pc += size) {
    DecodedInstruction d;
    if (!reader.read(pc, d)) break;
    std::string label;
    if (analysis.labels.count(pc)) append_format(label, "L_%08X:\n", pc);
    if (const LoopedRun* run = looped_run_at(pc); run && run->end <= e) {
      range.flush();
      out += label + emit_looped_run(*run, d, state);
      range.pc_stored.clear();
      pc = run->end - size;
      continue;
    }
    if (batch && !(options.stop_pcs && options.stop_pcs->count(pc)))
      range.batched_instruction(pc, d, label);
    else
      range.framed_instruction(pc, d, label);
  }
  range.flush();
  if (options.ram_code)
    append_format(out, "    g_cpu.R[15] = _ram_base + %uu;\n    VELMORANT_TAIL_DISPATCH(_ram_base + %uu);\n",
                  e - f.entry, e - f.entry);
  else
    append_format(out,
                  "    /* fall-through to 0x%08X */\n    g_cpu.R[15] = 0x%08Xu;\n    VELMORANT_TAIL_LINKED(0x%08Xu);\n",
                  e, e, e);
}

}  // namespace

std::string emit_function(const EmitterFunction& f, const CodeImage& image, const EmitOptions& options) {
  const bool thumb = f.thumb == 1;
  const uint32_t size = thumb ? 2 : 4;
  const uint32_t image_entry = f.image_entry ? f.image_entry : f.entry;
  const FunctionReader reader{image, f.entry, image_entry, thumb};
  const CodeRanges merged = merged_ranges(f);

  // Analysis over every range before any text.
  Analysis analysis;
  for (size_t i = 0; i < merged.size(); ++i)
    analyse_range(reader, image, f, merged[i].first, merged[i].second, i == 0, options, analysis);
  for (uint32_t p : f.resume_points) analysis.labels.insert(p);
  // Cartridge code only: a dispatch into the BIOS always asks the runtime.
  const bool cartridge = f.entry >= 0x08000000u && f.entry <= 0x0DFFFFFFu;
  AddressSet range_jump_sites;
  const AddressSet range_jumps =
      options.ram_code || !cartridge ? AddressSet{} : jumps_between_ranges(reader, f, size, range_jump_sites);
  for (uint32_t p : range_jumps) analysis.labels.insert(p);

  NativeRegions native;
  if (options.native_regions && !options.ram_code && image_entry == f.entry)
    native = find_native_regions(reader, merged, size, options);
  EmitterState state = function_state(f, options, analysis);
  state.range_jumps = &range_jumps;
  state.range_jump_sites = &range_jump_sites;

  // A jump between ranges lands at a label no declaration is in scope of.
  const bool braces = !f.resume_points.empty() || options.native_regions || !range_jumps.empty();
  // Regions and RAM code have frames of their own around instructions.
  const bool batch = options.batch_ticks && !options.native_regions && !options.ram_code;
  // Regions and RAM code keep a frame of their own at every instruction.
  const std::vector<LoopedRun> looped_runs = options.native_regions || options.ram_code
                                                 ? std::vector<LoopedRun>{}
                                                 : find_looped_runs(reader, merged, options.stop_pcs);
  AddressSet run_entries = range_jumps;
  for (const auto& [pc, target] : analysis.bl_jumps)
    if (analysis.labels.count(target)) run_entries.insert(target);
  FunctionText text{f,           image, options, reader, analysis, merged, native, looped_runs,
                    run_entries, state, thumb,   size,   braces,   batch,  {},     {}};
  emit_prologue(text.out, f, options, thumb, looped_runs);
  for (const auto& [s, e] : merged) text.emit_range(s, e);
  add_looped_run_entries(text.out, looped_runs, thumb);
  text.out = resolve_run_chains(std::move(text.out));
  // Regions rename the names the short forms stand for.
  return options.native_regions ? text.out : with_short_forms(text.out);
}

void emit_function_to_file(std::FILE* out, const EmitterFunction& function, const CodeImage& image,
                           EmitOptions options) {
  options.ram_code = false;
  const std::string text = emit_function(function, image, options);
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace armv4t
