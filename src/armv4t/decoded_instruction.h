// The flat record every ARM and Thumb instruction is decoded into, shared by
// the interpreter, the disassembler, the break poll and the run-time
// translator, plus the per-kind tables and the multiplier timing.
#pragma once

#include <bit>
#include <cstdint>

namespace armv4t {

// Every instruction kind once: enumerator, text, base cycles and the
// interpreter's handler family. The enumeration, the texts, the cycle table
// and the handler table are all generated from this list.
// Data-processing kinds are the ARM opcode (bits 21-24) plus 1.
#define ARMV4T_INSTRUCTION_KINDS(X)                  \
  X(Und, "UND", 1, not_implemented)                  \
  X(And, "and", 1, data_processing)                  \
  X(Eor, "eor", 1, data_processing)                  \
  X(Sub, "sub", 1, data_processing)                  \
  X(Rsb, "rsb", 1, data_processing)                  \
  X(Add, "add", 1, data_processing)                  \
  X(Adc, "adc", 1, data_processing)                  \
  X(Sbc, "sbc", 1, data_processing)                  \
  X(Rsc, "rsc", 1, data_processing)                  \
  X(Tst, "tst", 1, data_processing)                  \
  X(Teq, "teq", 1, data_processing)                  \
  X(Cmp, "cmp", 1, data_processing)                  \
  X(Cmn, "cmn", 1, data_processing)                  \
  X(Orr, "orr", 1, data_processing)                  \
  X(Mov, "mov", 1, data_processing)                  \
  X(Bic, "bic", 1, data_processing)                  \
  X(Mvn, "mvn", 1, data_processing)                  \
  X(B, "b", 3, b)                                    \
  X(Bl, "bl", 3, bl)                                 \
  X(Bx, "bx", 3, bx)                                 \
  X(Blx, "blx", 3, not_implemented) /* not ARMv4T */ \
  X(BlHi, "bl.hi", 1, bl_hi)                         \
  X(BlLo, "bl.lo", 3, bl_lo)                         \
  X(Ldr, "ldr", 2, single_transfer)                  \
  X(Str, "str", 1, single_transfer)                  \
  X(Ldrb, "ldrb", 2, single_transfer)                \
  X(Strb, "strb", 1, single_transfer)                \
  X(Ldrh, "ldrh", 2, single_transfer)                \
  X(Strh, "strh", 1, single_transfer)                \
  X(Ldrsb, "ldrsb", 2, single_transfer)              \
  X(Ldrsh, "ldrsh", 2, single_transfer)              \
  X(Ldm, "ldm", 2, block_transfer)                   \
  X(Stm, "stm", 1, block_transfer)                   \
  X(Swp, "swp", 2, swap)                             \
  X(Swpb, "swpb", 2, swap)                           \
  X(Mul, "mul", 1, multiply)                         \
  X(Mla, "mla", 1, multiply)                         \
  X(Umull, "umull", 1, multiply)                     \
  X(Umlal, "umlal", 1, multiply)                     \
  X(Smull, "smull", 1, multiply)                     \
  X(Smlal, "smlal", 1, multiply)                     \
  X(Swi, "swi", 3, swi)                              \
  X(Mrs, "mrs", 1, mrs)                              \
  X(Msr, "msr", 1, msr)

#define ARMV4T_KIND_ENUMERATOR(name, text, cycles, handler) name,
enum class InstructionKind : uint16_t { ARMV4T_INSTRUCTION_KINDS(ARMV4T_KIND_ENUMERATOR) };
#undef ARMV4T_KIND_ENUMERATOR

#define ARMV4T_KIND_ONE(name, text, cycles, handler) +1
inline constexpr unsigned kKindCount = 0 ARMV4T_INSTRUCTION_KINDS(ARMV4T_KIND_ONE);
#undef ARMV4T_KIND_ONE

constexpr uint16_t kind_value(InstructionKind kind) { return static_cast<uint16_t>(kind); }

// LSR and ASR by an immediate 0 stay 0 in the record and mean a shift by 32;
// ROR by an immediate 0 is recorded as RRX.
enum class ShiftType : uint8_t { Lsl = 0, Lsr = 1, Asr = 2, Ror = 3, Rrx = 4 };

inline constexpr int32_t kCarryUnchanged = 2;

struct ShifterOperand {
  uint8_t is_register;
  uint32_t imm;       // already rotated
  int32_t imm_carry;  // 0 or 1, or kCarryUnchanged
  uint8_t rm;
  uint8_t shift;  // ShiftType
  uint8_t shift_by_register;
  uint8_t amount;  // immediate amount 0-31, or the amount register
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
#define ARMV4T_KIND_CYCLES(name, text, cycles, handler) cycles,
inline constexpr uint8_t kKindBaseCycles[kKindCount] = {ARMV4T_INSTRUCTION_KINDS(ARMV4T_KIND_CYCLES)};
#undef ARMV4T_KIND_CYCLES
}  // namespace detail

// Text of a kind; "?" outside the table.
const char* kind_name(unsigned kind);
inline const char* kind_name(InstructionKind kind) { return kind_name(kind_value(kind)); }

constexpr int kind_base_cycles(unsigned kind) { return kind < kKindCount ? detail::kKindBaseCycles[kind] : 1; }
constexpr int kind_base_cycles(InstructionKind kind) { return kind_base_cycles(kind_value(kind)); }

// True when the opcode fetch this kind pays for is non-sequential: after the
// data cycle of a single or block store the processor's next fetch is a new
// access (STR 2N, STM (n-1)S+2N), and the multiplies. A load ends on an
// internal cycle, which sets up its next fetch as sequential (LDR 1S+1N+1I,
// LDM nS+1N+1I).
constexpr bool kind_nonsequential_fetch(unsigned kind) {
  using K = InstructionKind;
  return kind == kind_value(K::Str) || kind == kind_value(K::Strb) || kind == kind_value(K::Strh) ||
         kind == kind_value(K::Stm) || (kind >= kind_value(K::Mul) && kind <= kind_value(K::Smlal));
}
constexpr bool kind_nonsequential_fetch(InstructionKind kind) { return kind_nonsequential_fetch(kind_value(kind)); }

// Whether the kind is a data operation (AND to MVN), and a comparison among
// them (TST, TEQ, CMP, CMN), which writes no register.
constexpr bool kind_data_processing(unsigned kind) {
  return kind >= kind_value(InstructionKind::And) && kind <= kind_value(InstructionKind::Mvn);
}
constexpr bool kind_compare(unsigned kind) {
  return kind >= kind_value(InstructionKind::Tst) && kind <= kind_value(InstructionKind::Cmn);
}

// Whether the kind is a single load (LDR, LDRB, LDRH, LDRSB, LDRSH).
constexpr bool kind_single_load(unsigned kind) {
  using K = InstructionKind;
  return kind == kind_value(K::Ldr) || kind == kind_value(K::Ldrb) || kind == kind_value(K::Ldrh) ||
         kind == kind_value(K::Ldrsb) || kind == kind_value(K::Ldrsh);
}

// Whether a loop body whose passes are measured for idle spinning (the same
// registers and machine state at every back-edge) may hold the instruction:
// nothing that stores, swaps, loads a block, branches, calls, traps or
// writes the status word, so that a pass changes registers alone and two
// passes that leave the same registers are the same pass.
constexpr bool idle_body_may_hold(const DecodedInstruction& d) {
  using K = InstructionKind;
  const unsigned k = d.kind;
  if (d.undefined || d.writes_pc) return false;
  return !(k == kind_value(K::B) || k == kind_value(K::Bl) || k == kind_value(K::Bx) || k == kind_value(K::Blx) ||
           k == kind_value(K::BlHi) || k == kind_value(K::BlLo) || k == kind_value(K::Str) ||
           k == kind_value(K::Strb) || k == kind_value(K::Strh) || k == kind_value(K::Ldm) || k == kind_value(K::Stm) ||
           k == kind_value(K::Swp) || k == kind_value(K::Swpb) || k == kind_value(K::Swi) || k == kind_value(K::Msr));
}

// The registers an instruction writes, besides the pc and the status word;
// false for a kind this does not know.
constexpr bool registers_written(const DecodedInstruction& d, uint32_t& written) {
  using K = InstructionKind;
  const unsigned k = d.kind;
  written = 0;
  if (kind_data_processing(k)) {
    if (!kind_compare(k)) written = 1u << d.rd;
  } else if (k >= kind_value(K::Ldr) && k <= kind_value(K::Ldrsh)) {
    if (kind_single_load(k)) written |= 1u << d.rd;
    if (d.writeback || !d.pre_index) written |= 1u << d.base;
  } else if (k == kind_value(K::Ldm) || k == kind_value(K::Stm)) {
    if (k == kind_value(K::Ldm)) written |= d.register_list;
    if (d.list_writeback) written |= 1u << d.list_base;
  } else if ((k >= kind_value(K::Swp) && k <= kind_value(K::Mla)) || k == kind_value(K::Mrs)) {
    written = 1u << d.rd;
  } else if (k >= kind_value(K::Umull) && k <= kind_value(K::Smlal)) {
    written = (1u << d.rd) | (1u << d.rn);  // RdLo and RdHi
  } else {
    return k == kind_value(K::Msr);
  }
  return true;
}

// Whether every pass of the straight loop body `body` (its back-edge left
// out) moves a register by a constant other than zero that nothing else in
// it writes: the registers then differ at every back-edge, so the idle-loop
// test (the same registers pass after pass) can never hold there. False
// for a body holding a branch or a kind registers_written() does not know.
constexpr bool steps_a_register_every_pass(const DecodedInstruction* body, uint32_t n) {
  using K = InstructionKind;
  uint32_t stepped = 0, twice = 0, other = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const DecodedInstruction& d = body[i];
    if (d.undefined || d.is_branch || d.writes_pc) return false;
    uint32_t written = 0;
    if (!registers_written(d, written)) return false;
    const bool step = d.cond == 14 && (d.kind == kind_value(K::Add) || d.kind == kind_value(K::Sub)) &&
                      !d.operand2.is_register && d.operand2.imm != 0 && d.rd == d.rn && d.rd < 15;
    if (step) {
      twice |= stepped & written;
      stepped |= written;
    } else {
      other |= written;
    }
  }
  return (stepped & ~twice & ~other) != 0;
}

// Whether the straight loop body `body` is one whose back-edge reports its
// passes to the idle-loop test: every instruction idle_body_may_hold(), and
// not a loop that steps a register every pass.
constexpr bool idle_wait_body(const DecodedInstruction* body, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (!idle_body_may_hold(body[i])) return false;
  return !steps_a_register_every_pass(body, n);
}

// The internal cycles that end an instruction which has run and goes on to
// the next one (no write of the pc): cycles in which the CPU leaves the bus
// alone, so that a DMA starting in them takes the bus at once and the CPU
// waits only for what is left of it at its next access. A load ends on one
// (LDR 1S+1N+1I, LDM nS+1N+1I, SWP 1S+2N+1I), and so does a data operation
// shifted by a register (1S+1I). The multiplies' internal cycles depend on
// the operand and are left out: 0 for them, and for a conditional
// instruction (native code keeps the access's cycles of an unconditional
// one only).
constexpr uint32_t trailing_internal_cycles(const DecodedInstruction& d) {
  using K = InstructionKind;
  const unsigned k = d.kind;
  if (d.undefined || d.cond != 14) return 0;
  if (k >= kind_value(K::Ldr) && k <= kind_value(K::Ldrsh)) return kind_single_load(k) && d.rd != 15 ? 1u : 0u;
  if (k == kind_value(K::Ldm)) return d.register_list != 0 && !(d.register_list & 0x8000u) ? 1u : 0u;
  if (k == kind_value(K::Swp) || k == kind_value(K::Swpb)) return d.rd != 15 ? 1u : 0u;
  if (k >= kind_value(K::And) && k <= kind_value(K::Mvn) && d.operand2.is_register && d.operand2.shift_by_register)
    return d.rd != 15 ? 1u : 0u;
  return 0;
}

// base plus the ARM7TDMI multiplier cycle count of the 32-bit multiplier.
// (One cycle per significant byte of the multiplier, at least one: worked
// out from its leading zeros, without a branch per byte.)
constexpr int multiply_cycles(uint32_t multiplier, bool is_signed, int base) {
  if (is_signed && (multiplier & 0x80000000u)) multiplier = ~multiplier;
  return base + ((39 - std::countl_zero(multiplier | 0xFFu)) >> 3);
}

}  // namespace armv4t
