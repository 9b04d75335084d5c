#include "armv4t/decoded_instruction.h"

namespace armv4t {

namespace {
#define ARMV4T_KIND_TEXT(name, text, cycles, handler) text,
constexpr const char* kKindNames[kKindCount] = {ARMV4T_INSTRUCTION_KINDS(ARMV4T_KIND_TEXT)};
#undef ARMV4T_KIND_TEXT
}  // namespace

const char* kind_name(unsigned kind) { return kind < kKindCount ? kKindNames[kind] : "?"; }

}  // namespace armv4t
