// Thumb (16-bit) instruction decoder, expressed in the ARM vocabulary of
// DecodedInstruction. Pure, never fails.
#pragma once

#include <cstdint>

#include "armv4t/decoded_instruction.h"

namespace armv4t {

// Only the low 16 bits of `halfword` are used.
DecodedInstruction decode_thumb(uint32_t halfword, uint32_t address);

// One operation per format, numbered as in the usual Thumb format list.
DecodedInstruction decode_thumb_shift_immediate(uint32_t halfword, uint32_t address);       // 1
DecodedInstruction decode_thumb_add_subtract(uint32_t halfword, uint32_t address);          // 2
DecodedInstruction decode_thumb_immediate(uint32_t halfword, uint32_t address);             // 3
DecodedInstruction decode_thumb_alu(uint32_t halfword, uint32_t address);                   // 4
DecodedInstruction decode_thumb_high_register(uint32_t halfword, uint32_t address);         // 5
DecodedInstruction decode_thumb_pc_relative_load(uint32_t halfword, uint32_t address);      // 6
DecodedInstruction decode_thumb_load_store_register(uint32_t halfword, uint32_t address);   // 7
DecodedInstruction decode_thumb_load_store_signed(uint32_t halfword, uint32_t address);     // 8
DecodedInstruction decode_thumb_load_store_immediate(uint32_t halfword, uint32_t address);  // 9
DecodedInstruction decode_thumb_load_store_halfword(uint32_t halfword, uint32_t address);   // 10
DecodedInstruction decode_thumb_sp_relative(uint32_t halfword, uint32_t address);           // 11
DecodedInstruction decode_thumb_load_address(uint32_t halfword, uint32_t address);          // 12
DecodedInstruction decode_thumb_adjust_sp(uint32_t halfword, uint32_t address);             // 13
DecodedInstruction decode_thumb_push_pop(uint32_t halfword, uint32_t address);              // 14
DecodedInstruction decode_thumb_block_transfer(uint32_t halfword, uint32_t address);        // 15
DecodedInstruction decode_thumb_conditional_branch(uint32_t halfword, uint32_t address);    // 16
DecodedInstruction decode_thumb_swi(uint32_t halfword, uint32_t address);                   // 17
DecodedInstruction decode_thumb_branch(uint32_t halfword, uint32_t address);                // 18
DecodedInstruction decode_thumb_long_branch(uint32_t halfword, uint32_t address);           // 19
DecodedInstruction decode_thumb_undefined(uint32_t halfword, uint32_t address);

}  // namespace armv4t
