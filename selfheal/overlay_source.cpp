#include "selfheal/overlay_source.h"

#include <cstdio>
#include <stdexcept>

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

}  // namespace

OverlaySourceResult write_overlay_source(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size,
                                         uint32_t base) {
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

  const armv4t::FunctionKeySet hooks{armv4t::function_key(pc, thumb)};
  armv4t::EmitOptions options;
  options.hook_keys = &hooks;
  options.batch_ticks = true;
  std::string body;
  try {
    body = armv4t::emit_function(emitter_function(*found), {image, uint32_t(size), base}, options);
  } catch (const std::invalid_argument&) {
    return result;  // a shape the overlay form cannot carry: stays on the interpreter
  }

  char line[160];
  std::string& t = result.text;
  t = "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n";
  std::snprintf(line, sizeof line, "// function 0x%08X mode=%s end=0x%08X\n", pc, thumb ? "thumb" : "arm",
                found->end);
  t += line;
  t += "#include \"overlay_runtime_arm.h\"\n\n";
  t += kExportBlock;
  t += "const GbaOverlayCallbacks* g_ovl = 0;\n";
  std::snprintf(line, sizeof line, "OVL_EXPORT uint32_t overlay_abi(void) { return %uu; }\n", kOverlayAbiVersion);
  t += line;
  t += "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n\n";
  std::snprintf(line, sizeof line, "OVL_EXPORT void func_%08X(void) {\n", pc);
  t += line;
  t += body;
  t += "}\n";
  result.end = found->end;
  result.further_ranges = found->further_ranges;
  return result;
}

}  // namespace selfheal
