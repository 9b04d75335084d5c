#include "selfheal/overlay_source.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "armv4t/arm_codegen.h"
#include "selfheal/discovery.h"
#include "selfheal/finder_context.h"
#include "selfheal/function_emission.h"
#include "selfheal/overlay_loader.h"

namespace selfheal {

namespace {

// One heal looks at the functions around the miss and keeps one; the cap
// bounds what that costs.
constexpr size_t kDiscoveryCap = 256;

constexpr const char kExportBlock[] =
    "#ifdef _WIN32\n#define OVL_DLLEXPORT __declspec(dllexport)\n#else\n"
    "#define OVL_DLLEXPORT __attribute__((visibility(\"default\")))\n#endif\n"
    "#ifdef __cplusplus\n#define OVL_EXPORT extern \"C\" OVL_DLLEXPORT\n#else\n"
    "#define OVL_EXPORT OVL_DLLEXPORT\n#endif\n\n";

constexpr uint32_t kCartridgeBase = 0x08000000u;
// How deep calls by name go, and how many functions one object holds.
constexpr uint32_t kCallDepth = 3;
constexpr size_t kUnitCap = 16;

struct Unit {
  FoundFunction function;
  uint32_t depth;
  std::string body;
};

std::string callee_name(uint32_t entry) {
  char name[24];
  std::snprintf(name, sizeof name, "fn_%08X", entry);
  return name;
}

// The finder ends a function where the next one it found begins, and it
// takes every branch target for one: loop heads and the targets of
// conditional branches cut a function into pieces a few instructions long,
// each a tail dispatch from the one before. An overlay stands alone, so it
// keeps the whole stretch its entry's walk covered: loops go round inside
// it, and every instruction there stays a resume point.
FoundFunction whole_stretch(const FoundFunction& found, const FinderContext& context) {
  FoundFunction whole = found;
  if (whole.analysed_end <= whole.end) return whole;
  const uint32_t step = whole.thumb ? 2u : 4u;
  if (context.add_resume_points)
    for (uint64_t a = whole.end; a < whole.analysed_end; a += step) whole.resume_points.push_back(uint32_t(a));
  whole.end = whole.analysed_end;
  std::sort(whole.resume_points.begin(), whole.resume_points.end());
  whole.resume_points.erase(std::unique(whole.resume_points.begin(), whole.resume_points.end()),
                            whole.resume_points.end());
  return whole;
}

}  // namespace

OverlaySourceResult write_overlay_source(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size,
                                         uint32_t base, bool with_text) {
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

  // The function and, from the cartridge, the functions it calls and those
  // they call (a few levels, and the leaves below them; a few functions):
  // each a C function of this object that its callers call by name, without
  // the runtime's dispatch.
  // Names only lead one level deeper, so no chain of calls by name can come
  // round to a function already on the host stack.
  std::vector<Unit> units{{whole_stretch(*found, context), 0, {}}};
  if (base >= kCartridgeBase) {
    std::unordered_map<armv4t::FunctionKey, const FoundFunction*> by_key;
    for (const FoundFunction& f : context.functions) by_key[armv4t::function_key(f.entry, f.thumb != 0)] = &f;
    for (size_t i = 0; i < units.size() && units.size() < kUnitCap; ++i) {
      // Below the last level only leaves join: small helpers that call
      // nothing, which the deepest callers call most often.
      const bool leaves_only = units[i].depth >= kCallDepth;
      if (units[i].depth > kCallDepth) continue;
      // Copies: adding a unit may move the vector under a reference.
      const std::vector<uint32_t> targets = units[i].function.call_targets;
      const uint32_t entry = units[i].function.entry, end = units[i].function.end;
      const uint32_t depth = units[i].depth;
      for (uint32_t t : targets) {
        if (units.size() >= kUnitCap) break;
        if (t >= entry && t < end) continue;  // a branch inside it
        const auto it = by_key.find(armv4t::function_key(t, thumb));
        if (it == by_key.end()) continue;
        if (leaves_only && !it->second->call_targets.empty()) continue;
        bool known = false;
        for (const Unit& u : units) known |= u.function.entry == t;
        if (!known) units.push_back({whole_stretch(*it->second, context), depth + 1, {}});
      }
    }
  }

  const FoundFunction& main_function = units[0].function;
  result.end = main_function.end;
  result.further_ranges = main_function.further_ranges;
  // The callees' bytes are part of what the object is built from.
  for (size_t n = 1; n < units.size(); ++n) {
    const FoundFunction& f = units[n].function;
    result.further_ranges.emplace_back(f.entry, f.end);
    result.further_ranges.insert(result.further_ranges.end(), f.further_ranges.begin(), f.further_ranges.end());
  }
  if (!with_text) return result;

  armv4t::FunctionKeySet hooks;
  armv4t::ResumePointMap resume_points;
  for (const Unit& u : units) {
    hooks.insert(armv4t::function_key(u.function.entry, thumb));
    resume_points[armv4t::function_key(u.function.entry, thumb)].insert(u.function.resume_points.begin(),
                                                                        u.function.resume_points.end());
  }
  // The deepest first: a caller names only the callees that emitted.
  std::vector<bool> emitted(units.size(), false);
  for (size_t n = units.size(); n-- > 0;) {
    Unit& u = units[n];
    armv4t::FunctionNameMap names;
    for (uint32_t t : u.function.call_targets)
      for (size_t k = 1; k < units.size(); ++k)
        if (emitted[k] && units[k].function.entry == t && units[k].depth == u.depth + 1)
          names[armv4t::function_key(t, thumb)] = callee_name(t);
    armv4t::EmitOptions options;
    options.hook_keys = &hooks;
    options.resume_points = &resume_points;
    options.batch_ticks = true;
    options.function_names = names.empty() ? nullptr : &names;
    try {
      u.body = armv4t::emit_function(emitter_function(u.function), {image, uint32_t(size), base}, options);
      emitted[n] = true;
    } catch (const std::invalid_argument&) {
      // A shape the overlay form cannot carry: the main function stays on
      // the interpreter, a callee is reached through the dispatch.
      if (n == 0) return {};
    }
  }
  char line[160];
  std::string& t = result.text;
  t = "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n";
  std::snprintf(line, sizeof line, "// function 0x%08X mode=%s end=0x%08X\n", pc, thumb ? "thumb" : "arm",
                main_function.end);
  t += line;
  t += "#include \"overlay_runtime_arm.h\"\n\n";
  t += kExportBlock;
  t += "const GbaOverlayCallbacks* g_ovl = 0;\n";
  std::snprintf(line, sizeof line, "OVL_EXPORT uint32_t overlay_abi(void) { return %uu; }\n", kOverlayAbiVersion);
  t += line;
  t += "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n\n";
  for (size_t n = units.size(); n-- > 1;) {
    if (!emitted[n]) continue;
    t += "static void " + callee_name(units[n].function.entry) + "(void) {\n" + units[n].body + "}\n\n";
  }
  std::snprintf(line, sizeof line, "OVL_EXPORT void func_%08X(void) {\n", pc);
  t += line;
  t += units[0].body;
  t += "}\n";
  return result;
}

}  // namespace selfheal
