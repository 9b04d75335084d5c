// The flat record every ARM and Thumb instruction is decoded into, shared by
// the interpreter, the disassembler, the break poll and the run-time
// translator, plus the per-kind tables and the multiplier timing.
#pragma once

#include <cstdint>

namespace armv4t {

// Data-processing kinds are the ARM opcode (bits 21-24) plus 1.
enum class InstructionKind : uint16_t {
  Und = 0,
  And, Eor, Sub, Rsb, Add, Adc, Sbc, Rsc, Tst, Teq, Cmp, Cmn, Orr, Mov, Bic, Mvn,
  B, Bl, Bx, Blx, BlHi, BlLo,
  Ldr, Str, Ldrb, Strb, Ldrh, Strh, Ldrsb, Ldrsh,
  Ldm, Stm, Swp, Swpb,
  Mul, Mla, Umull, Umlal, Smull, Smlal,
  Swi, Mrs, Msr,
};

inline constexpr unsigned kKindCount = 44;

constexpr uint16_t kind_value(InstructionKind kind) { return static_cast<uint16_t>(kind); }

// LSR and ASR by an immediate 0 stay 0 in the record and mean a shift by 32;
// ROR by an immediate 0 is recorded as RRX.
enum class ShiftType : uint8_t { Lsl = 0, Lsr = 1, Asr = 2, Ror = 3, Rrx = 4 };

inline constexpr int32_t kCarryUnchanged = 2;

struct ShifterOperand {
  uint8_t is_register;
  uint32_t imm;        // already rotated
  int32_t imm_carry;   // 0 or 1, or kCarryUnchanged
  uint8_t rm;
  uint8_t shift;       // ShiftType
  uint8_t shift_by_register;
  uint8_t amount;      // immediate amount 0-31, or the amount register
};

struct DecodedInstruction {
  uint32_t address;
  uint8_t thumb;
  uint32_t raw;
  uint8_t cond;
  uint16_t kind;  // InstructionKind
  uint8_t set_flags;
  uint8_t rd;
  uint8_t rn;
  uint8_t rs;
  uint8_t rm;
  ShifterOperand operand2;
  uint8_t base;
  uint8_t pre_index;
  uint8_t up;
  uint8_t writeback;
  uint8_t byte;
  uint8_t register_offset;
  uint32_t offset_imm;
  uint8_t offset_rm;
  uint8_t offset_shift;
  uint8_t offset_shift_by_register;
  uint8_t offset_amount;
  uint8_t list_base;
  uint8_t list_pre;
  uint8_t list_up;
  uint8_t user_bank;
  uint8_t list_writeback;
  uint8_t load;
  uint16_t register_list;
  uint32_t target;
  uint8_t link;
  uint8_t exchange;
  uint32_t immediate24;
  uint8_t psr_mask;
  uint8_t use_spsr;
  uint8_t is_branch;
  uint8_t is_call;
  uint8_t is_return;
  uint8_t is_indirect;
  uint8_t writes_pc;
  uint8_t undefined;
};

namespace detail {
inline constexpr uint8_t kKindBaseCycles[kKindCount] = {
    1,                                               // UND
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // data processing
    3, 3, 3, 3, 1, 3,                                // b bl bx blx bl.hi bl.lo
    2, 1, 2, 1, 2, 1, 2, 2,                          // single transfers
    2, 1, 2, 2,                                      // ldm stm swp swpb
    1, 1, 1, 1, 1, 1,                                // multiplies
    3, 1, 1,                                         // swi mrs msr
};
}  // namespace detail

// Text of a kind; "?" outside the table.
const char* kind_name(unsigned kind);
inline const char* kind_name(InstructionKind kind) { return kind_name(kind_value(kind)); }

constexpr int kind_base_cycles(unsigned kind) {
  return kind < kKindCount ? detail::kKindBaseCycles[kind] : 1;
}
constexpr int kind_base_cycles(InstructionKind kind) { return kind_base_cycles(kind_value(kind)); }

// True when the next opcode fetch after this kind is non-sequential: single
// and block loads and stores, and the multiplies.
constexpr bool kind_nonsequential_fetch(unsigned kind) {
  return (kind >= 23 && kind <= 32) || (kind >= 35 && kind <= 40);
}
constexpr bool kind_nonsequential_fetch(InstructionKind kind) {
  return kind_nonsequential_fetch(kind_value(kind));
}

// base plus the ARM7TDMI multiplier cycle count of the 32-bit multiplier.
constexpr int multiply_cycles(uint32_t multiplier, bool is_signed, int base) {
  if (is_signed && (multiplier & 0x80000000u)) multiplier = ~multiplier;
  int m;
  if (multiplier < 0x100u) m = 1;
  else if (multiplier < 0x10000u) m = 2;
  else if (multiplier < 0x1000000u) m = 3;
  else m = 4;
  return base + m;
}

}  // namespace armv4t
