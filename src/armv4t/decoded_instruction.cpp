#include "armv4t/decoded_instruction.h"

namespace armv4t {

namespace {
constexpr const char* kKindNames[kKindCount] = {
    "UND", "and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc", "tst", "teq",
    "cmp", "cmn", "orr", "mov", "bic", "mvn", "b", "bl", "bx", "blx", "bl.hi",
    "bl.lo", "ldr", "str", "ldrb", "strb", "ldrh", "strh", "ldrsb", "ldrsh", "ldm",
    "stm", "swp", "swpb", "mul", "mla", "umull", "umlal", "smull", "smlal", "swi",
    "mrs", "msr",
};
}  // namespace

const char* kind_name(unsigned kind) { return kind < kKindCount ? kKindNames[kind] : "?"; }

}  // namespace armv4t
