// ARM (32-bit) instruction decoder: pure, never fails; words without an
// ARMv4T meaning give a record with `undefined` set.
#pragma once

#include <cstdint>

#include "armv4t/decoded_instruction.h"

namespace armv4t {

DecodedInstruction decode_arm(uint32_t word, uint32_t address);

// One operation per class; each clears the record, sets address, raw and
// cond, then the class's fields, without re-checking the class bits.
DecodedInstruction decode_arm_data_processing(uint32_t word, uint32_t address);
DecodedInstruction decode_arm_psr_transfer(uint32_t word, uint32_t address);
DecodedInstruction decode_arm_multiply(uint32_t word, uint32_t address);
DecodedInstruction decode_arm_multiply_long(uint32_t word, uint32_t address);
DecodedInstruction decode_arm_swap(uint32_t word, uint32_t address);
DecodedInstruction decode_arm_halfword_transfer(uint32_t word, uint32_t address);
DecodedInstruction decode_arm_single_transfer(uint32_t word, uint32_t address);
DecodedInstruction decode_arm_block_transfer(uint32_t word, uint32_t address);
DecodedInstruction decode_arm_branch(uint32_t word, uint32_t address);
DecodedInstruction decode_arm_branch_exchange(uint32_t word, uint32_t address);
DecodedInstruction decode_arm_swi(uint32_t word, uint32_t address);
DecodedInstruction decode_arm_undefined(uint32_t word, uint32_t address);

// The flexible second operand of data processing and MSR.
ShifterOperand decode_shifter_operand(uint32_t word);

}  // namespace armv4t
