// One-line text of a decoded instruction: "%08x A|T mnemonic operands",
// registers as rN, hexadecimal immediates, no spaces after commas.
#pragma once

#include <string>

#include "armv4t/decoded_instruction.h"

namespace armv4t {

std::string disassemble(const DecodedInstruction& insn);
// Condition suffix: "eq" ... "le", "" for always, "nv"; "??" outside 0-15.
const char* condition_name(unsigned condition);
// Appends the text of a shifter operand.
void format_shifter_operand(std::string& out, const ShifterOperand& operand);

}  // namespace armv4t
