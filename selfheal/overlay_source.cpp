#include "selfheal/overlay_source.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "armv4t/arm_codegen.h"
#include "armv4t/arm_decoder.h"
#include "armv4t/looped_runs.h"
#include "armv4t/thumb_decoder.h"
#include "selfheal/discovery.h"
#include "selfheal/finder_context.h"
#include "selfheal/function_emission.h"
#include "selfheal/overlay_loader.h"

namespace selfheal {

namespace {

// One heal looks at the functions around the miss and keeps one; the cap
// bounds what that costs.
constexpr size_t kDiscoveryCap = 256;
// The longest out-of-line stretch taken into the function that jumps to it.
constexpr uint32_t kShortStretchInstructions = 24;
// The most such stretches one function looks at.
constexpr size_t kOutOfLineStretches = 32;
constexpr uint32_t kCartridgeBase = 0x08000000u;
// The most guest instructions one object holds (see whole_stretch), a
// looped run counted as the instructions its text is the size of.
constexpr uint32_t kLongestObjectInstructions = 768;

// The finder ends a function where the next one it found begins, and it
// takes every branch target for one: loop heads and the targets of
// conditional branches cut a function into pieces a few instructions long,
// each a tail dispatch from the one before. An overlay stands alone, so it
// keeps the whole stretch its entry's walk covered: loops go round inside
// it, and every instruction there stays a resume point.
// A stretch ends where code that already runs in another object begins
// (`built`): an entry found later inside a loop of an earlier object must
// not copy the rest of that loop into an object of its own.
// A stretch also ends after kLongestObjectInstructions: the compilers'
// time grows faster than the text, and a function of a few thousand
// instructions (an unrolled mixer or copy) made an object no compile
// finished within its CPU time, so it never got native code. The rest is
// a function of its own, entered at the cut through the dispatch. A run of
// one instruction repeated (zero fill, NOP padding) is emitted as a loop
// and counts by its text: thousands of copies cost what a few do.
uint32_t longest_stretch_end(const FoundFunction& f, const FinderContext& context, uint32_t far_end) {
  const uint32_t step = f.thumb ? 2u : 4u;
  const armv4t::CodeImage image{context.image, uint32_t(context.image_size), context.image_base};
  const armv4t::FunctionReader reader{image, f.entry, f.entry, f.thumb != 0};
  uint64_t pc = f.entry;
  for (uint32_t cost = 0; pc < far_end && cost < kLongestObjectInstructions;) {
    const uint32_t run_end = armv4t::looped_run_end(reader, uint32_t(pc), far_end);
    cost += run_end > pc ? armv4t::kLoopedRunCost : 1u;
    pc = run_end > pc ? uint64_t(run_end) : pc + step;
  }
  return uint32_t(std::min<uint64_t>(pc, far_end));
}

FoundFunction whole_stretch(const FoundFunction& found, const FinderContext& context, const BuiltCode& built) {
  FoundFunction whole = found;
  const uint32_t step = whole.thumb ? 2u : 4u;
  const uint32_t stretch_end = longest_stretch_end(whole, context, std::max(whole.end, whole.analysed_end));
  uint32_t end = stretch_end;
  if (built)
    for (uint64_t a = uint64_t(whole.entry) + step; a < stretch_end; a += step)
      if (built(uint32_t(a), whole.thumb != 0)) {
        end = uint32_t(a);
        break;
      }
  if (context.add_resume_points)
    for (uint64_t a = whole.end; a < end; a += step) whole.resume_points.push_back(uint32_t(a));
  whole.end = end;
  std::erase_if(whole.resume_points, [&](uint32_t a) { return a >= end; });
  std::sort(whole.resume_points.begin(), whole.resume_points.end());
  whole.resume_points.erase(std::unique(whole.resume_points.begin(), whole.resume_points.end()),
                            whole.resume_points.end());
  return whole;
}

// The targets of the function's calls with a link (BL, and Thumb's BL
// pair) and of its unconditional jumps out of it, each with the mode it runs
// in: a jump that changes the mode is an interworking veneer's (Thumb's
// "bx pc" into the ARM code after it, "ldr rN, [pc, #k]; bx rN" to the
// literal's address), the way Thumb code reaches ARM routines such as the
// compiler's division helpers.
std::vector<std::pair<uint32_t, bool>> linked_calls(const FoundFunction& f, const uint8_t* image, uint64_t size,
                                                    uint32_t base) {
  std::vector<std::pair<uint32_t, bool>> targets;
  const bool thumb = f.thumb != 0;
  const uint32_t step = thumb ? 2u : 4u;
  const uint32_t end = std::max(f.end, f.analysed_end);
  const auto inside = [&](uint32_t pc, uint32_t n) { return pc >= base && uint64_t(pc - base) + n <= size; };
  // An unconditional jump out of the function: the code it runs on into.
  const auto tail_jump = [&](const armv4t::DecodedInstruction& d) {
    return d.is_branch && !d.is_call && !d.is_indirect && !d.link && d.cond == 0xE &&
           (d.target < f.entry || d.target >= end);
  };
  const auto half = [&](uint32_t pc) { return uint32_t(image[pc - base] | image[pc - base + 1] << 8); };
  const auto word = [&](uint32_t pc) { return half(pc) | half(pc + 2) << 16; };
  const auto decode = [&](uint32_t pc) {
    return thumb ? armv4t::decode_thumb(half(pc), pc) : armv4t::decode_arm(word(pc), pc);
  };
  const auto is_bx = [](const armv4t::DecodedInstruction& d) {
    return d.kind == armv4t::kind_value(armv4t::InstructionKind::Bx) && d.cond == 0xE;
  };
  for (uint32_t pc = f.entry; pc + step <= end && inside(pc, step); pc += step) {
    const armv4t::DecodedInstruction d = decode(pc);
    if (tail_jump(d)) targets.emplace_back(d.target & (thumb ? ~1u : ~3u), thumb);
    if (is_bx(d) && d.rm == 15) {
      // Thumb's "bx pc" goes on in ARM at the next word.
      if (thumb) targets.emplace_back((pc + 4) & ~3u, false);
    } else if (is_bx(d) && d.rm != 14 && pc >= f.entry + step && inside(pc - step, step)) {
      const armv4t::DecodedInstruction load = decode(pc - step);
      if (load.kind == armv4t::kind_value(armv4t::InstructionKind::Ldr) && load.cond == 0xE && load.rn == 15 &&
          load.rd == d.rm && load.pre_index && !load.writeback && !load.register_offset) {
        const uint32_t at = (thumb ? (load.address + 4) & ~3u : load.address + 8);
        const uint32_t literal = load.up ? at + load.offset_imm : at - load.offset_imm;
        if (inside(literal, 4)) {
          const uint32_t target = word(literal);
          targets.emplace_back(target & ((target & 1u) ? ~1u : ~3u), (target & 1u) != 0);
        }
      }
    }
    if (thumb) {
      if (d.kind != armv4t::kind_value(armv4t::InstructionKind::BlHi) || !inside(pc, 4)) continue;
      const armv4t::DecodedInstruction lo = armv4t::decode_thumb(half(pc + 2), pc + 2);
      if (lo.kind == armv4t::kind_value(armv4t::InstructionKind::BlLo))
        targets.emplace_back((d.target + lo.immediate24) & ~1u, true);
    } else if (d.is_call && d.link && !d.is_indirect) {
      targets.emplace_back(d.target & ~3u, false);
    }
  }
  return targets;
}

// The targets of a stretch's direct jumps (not its calls, returns or other
// indirect jumps, which leave the function as they would from its body).
std::vector<uint32_t> stretch_jumps(const FoundFunction& f, const FinderContext& context) {
  std::vector<uint32_t> jumps;
  const bool thumb = f.thumb != 0;
  const armv4t::CodeImage image{context.image, uint32_t(context.image_size), context.image_base};
  const armv4t::FunctionReader reader{image, f.entry, f.entry, thumb};
  armv4t::DecodedInstruction d;
  for (uint32_t pc = f.entry; pc < f.end && reader.read(pc, d); pc += thumb ? 2u : 4u) {
    const bool bl_pair = d.kind == armv4t::kind_value(armv4t::InstructionKind::BlHi) ||
                         d.kind == armv4t::kind_value(armv4t::InstructionKind::BlLo);
    if (bl_pair || (d.is_call && d.link) || d.is_indirect || !d.is_branch) continue;
    jumps.push_back(d.target & (thumb ? ~1u : ~3u));
  }
  return jumps;
}

}  // namespace

OverlaySourceResult write_overlay_source(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size, uint32_t base,
                                         bool with_text, std::vector<std::pair<uint32_t, bool>>* found_entries,
                                         const BuiltCode& built, bool buffered) {
  OverlaySourceResult result;
  FinderContext context(image, size, base);
  context.add_seed({pc, uint8_t(thumb ? 1 : 0), "", 0, 0, 0});
  find_functions(context, kDiscoveryCap);
  const FoundFunction* found = nullptr;
  for (const FoundFunction& f : context.functions)
    if (f.entry == pc && (f.thumb != 0) == thumb) {
      found = &f;
      break;
    }
  if (!found) return result;
  if (found_entries) {
    // Those the function calls or jumps on to unconditionally, nearest
    // first, and theirs: what these reach runs when the function does,
    // where a conditional branch's target (a test's way to its failure)
    // may never run.
    std::vector<const FoundFunction*> reached{found};
    const auto reach = [&](uint32_t entry, bool in_thumb) {
      for (const FoundFunction& f : context.functions)
        if (f.entry == entry && (f.thumb != 0) == in_thumb) {
          if (std::find(reached.begin(), reached.end(), &f) == reached.end()) reached.push_back(&f);
          return;
        }
    };
    for (size_t i = 0; i < reached.size(); ++i) {
      const FoundFunction f = *reached[i];
      for (const auto& [t, in_thumb] : linked_calls(f, image, size, base)) reach(t, in_thumb);
    }
    // Then, after all of that, the chain of code right after the function
    // that a branch of each piece goes on to: pieces that go on through a
    // condition (a test passed) one after another run one after another.
    for (const FoundFunction* f = found; f;) {
      const uint32_t after = std::max(f->end, f->analysed_end);
      const FoundFunction* next = nullptr;
      if (std::find(f->call_targets.begin(), f->call_targets.end(), after) != f->call_targets.end())
        for (const FoundFunction& g : context.functions)
          if (g.entry == after && g.thumb == f->thumb) next = &g;
      if (next && std::find(reached.begin(), reached.end(), next) == reached.end()) reached.push_back(next);
      f = next;
    }
    for (size_t i = 1; i < reached.size(); ++i) found_entries->emplace_back(reached[i]->entry, reached[i]->thumb != 0);
  }

  // One guest function an object, and every callee an object of its own,
  // reached through the dispatch: each instruction is emitted once a
  // cartridge, so the text grows with the guest code alone. Copies of short
  // callees in each caller's object (called by name, or run in place inside
  // its batched runs) cost more text than their calls cost time: a helper
  // shared by many callers was emitted and compiled again in every one, up
  // to five times over in a looping run's passes, and leaves of up to four
  // instructions saved no measurable host time on any cartridge.
  FoundFunction function = whole_stretch(*found, context, built);
  if (base >= kCartridgeBase) {
    const auto found_at = [&](uint32_t t) -> const FoundFunction* {
      for (const FoundFunction& f : context.functions)
        if (f.entry == t && (f.thumb != 0) == thumb) return &f;
      return nullptr;
    };
    // Short stretches after the function that it jumps to and that jump
    // only back into it or into one another (code a compiler placed out of
    // line, often one such block branching to the next): ranges of its own
    // body, so that the jumps there and back stay inside the object. A
    // stretch may call; only its jumps must land inside. Only after the
    // function: the ranges are emitted in address order, the entry's first.
    struct Stretch {
      uint32_t entry = 0, end = 0;
      std::vector<uint32_t> jumps;
      bool kept = true;
    };
    std::vector<Stretch> stretches;
    const auto in_body = [&](uint32_t t) {
      if (t >= function.entry && t < function.end) return true;
      for (const auto& r : function.further_ranges)
        if (t >= r.first && t < r.second) return true;
      return false;
    };
    const auto stretch_at = [&](uint32_t t) -> Stretch* {
      for (Stretch& s : stretches)
        if (t >= s.entry && t < s.end) return &s;
      return nullptr;
    };
    // Reached by the function's jumps, not its calls: a callee is a
    // function of its own.
    std::vector<uint32_t> todo = stretch_jumps(function, context);
    for (size_t i = 0; i < todo.size() && stretches.size() < kOutOfLineStretches; ++i) {
      const uint32_t t = todo[i];
      if (t < function.end || in_body(t) || stretch_at(t)) continue;
      const FoundFunction* f = found_at(t);
      if (!f) continue;
      const FoundFunction piece = whole_stretch(*f, context, built);
      if (piece.end <= piece.entry || piece.end - piece.entry > kShortStretchInstructions * (thumb ? 2u : 4u)) continue;
      Stretch s{piece.entry, piece.end, stretch_jumps(piece, context)};
      const auto overlaps = [&](uint32_t entry, uint32_t end) { return entry < s.end && s.entry < end; };
      if (s.jumps.empty() ||
          std::any_of(stretches.begin(), stretches.end(), [&](const Stretch& o) { return overlaps(o.entry, o.end); }) ||
          std::any_of(function.further_ranges.begin(), function.further_ranges.end(),
                      [&](const auto& r) { return overlaps(r.first, r.second); }))
        continue;
      todo.insert(todo.end(), s.jumps.begin(), s.jumps.end());
      stretches.push_back(std::move(s));
    }
    // A stretch whose jump leaves the body and the stretches kept is not
    // kept, which may leave another's jump outside: until none changes.
    for (bool changed = true; changed;) {
      changed = false;
      for (Stretch& s : stretches) {
        if (!s.kept) continue;
        // Every jump lands inside, and one leaves the stretch: code that
        // only loops in itself is a routine jumped to as a tail call.
        s.kept = std::all_of(s.jumps.begin(), s.jumps.end(),
                             [&](uint32_t j) {
                               const Stretch* at = stretch_at(j);
                               return in_body(j) || (at && at->kept);
                             }) &&
                 std::any_of(s.jumps.begin(), s.jumps.end(), [&](uint32_t j) { return stretch_at(j) != &s; });
        changed |= !s.kept;
      }
    }
    for (const Stretch& s : stretches)
      if (s.kept) function.further_ranges.emplace_back(s.entry, s.end);
  }
  // What runs inside this object needs no object of its own.
  if (found_entries)
    std::erase_if(*found_entries, [&](const std::pair<uint32_t, bool>& e) {
      return e.second == thumb && std::any_of(function.further_ranges.begin(), function.further_ranges.end(),
                                              [&](const auto& r) { return e.first >= r.first && e.first < r.second; });
    });
  result.end = function.end;
  result.further_ranges = function.further_ranges;
  std::vector<std::pair<uint32_t, uint32_t>> calls = function.calls;
  std::sort(calls.begin(), calls.end());
  for (const auto& [site, target] : calls)
    if (site >= function.entry && site < function.end &&
        std::find(result.calls.begin(), result.calls.end(), target) == result.calls.end())
      result.calls.push_back(target);
  if (!with_text) return result;

  armv4t::FunctionKeySet hooks{armv4t::function_key(function.entry, thumb)};
  armv4t::ResumePointMap resume_points;
  resume_points[armv4t::function_key(function.entry, thumb)].insert(function.resume_points.begin(),
                                                                    function.resume_points.end());
  armv4t::EmitOptions options;
  options.hook_keys = &hooks;
  options.resume_points = &resume_points;
  options.batch_ticks = true;
  options.buffered_runs = buffered;
  options.inline_leaves = true;
  std::string body;
  try {
    body = armv4t::emit_function(emitter_function(function), {image, uint32_t(size), base}, options);
  } catch (const std::invalid_argument&) {
    return {};  // a shape the overlay form cannot carry: the function stays on the interpreter
  }
  char line[160];
  std::string& t = result.text;
  t = "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n";
  std::snprintf(line, sizeof line, "// function 0x%08X mode=%s end=0x%08X\n", pc, thumb ? "thumb" : "arm",
                function.end);
  t += line;
  t += "#include \"overlay_runtime_arm.h\"\n\n";
  t += "const GbaOverlayCallbacks* g_ovl = 0;\n";
  std::snprintf(line, sizeof line, "OVL_EXPORT uint32_t overlay_abi(void) { return %uu; }\n", kOverlayAbiVersion);
  t += line;
  t += "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n\n";
  std::snprintf(line, sizeof line, "OVL_EXPORT void func_%08X(void) {\n", pc);
  t += line;
  t += body;
  t += "}\n";
  return result;
}

}  // namespace selfheal
