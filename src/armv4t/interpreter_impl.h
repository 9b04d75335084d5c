// The interpreter's handlers as templates on the bus type: the reference
// interpreter instantiates them on the abstract Bus, the run-time block runner
// on its final bus so that memory and timing calls inline.
#pragma once

#include <bit>

#include "armv4t/interpreter.h"

namespace armv4t {

namespace interp_detail {

using K = InstructionKind;

// A bus type that overrides all three cycle operations says so with
// `static constexpr bool kOwnTiming = true`: its calls then need no test.
template <class B>
concept OwnTiming = requires {
  requires B::kOwnTiming;
};

// A bus whose code never has the untimed buffer's correction (the timed
// buffer's own steps charge its fetches) says so with
// `static constexpr bool kNoPrefetchAdjust = true`: the correction is then 0
// without a call.
template <class B>
concept NoPrefetchAdjust = requires {
  requires B::kNoPrefetchAdjust;
};

// Cycle operations of the bus, skipped when the bus keeps the base behaviour.
struct Timing {
  template <class B>
  static int32_t access(B& bus, uint32_t address, int width, bool sequential) {
    return (OwnTiming<B> || (bus.timing_overrides() & Bus::kOverridesAccessCycles))
               ? bus.access_cycles(address, width, sequential)
               : 1;
  }
  template <class B>
  static int32_t wait(B& bus, uint32_t address, bool halfword, bool sequential) {
    return (OwnTiming<B> || (bus.timing_overrides() & Bus::kOverridesWaitCycles))
               ? bus.wait_cycles(address, halfword, sequential)
               : 0;
  }
  // prefetch_adjust(x) - x: the correction the prefetch buffer makes.
  template <class B>
  static int32_t prefetch_delta(B& bus, int32_t cycles, uint32_t fetch_address, bool thumb) {
    if constexpr (NoPrefetchAdjust<B>) return 0;
    return (OwnTiming<B> || (bus.timing_overrides() & Bus::kOverridesPrefetchAdjust))
               ? bus.prefetch_adjust(cycles, fetch_address, thumb) - cycles
               : 0;
  }
  template <class B>
  static int32_t prefetch_delta(B& bus, int32_t cycles, const DecodedInstruction& d) {
    return prefetch_delta(bus, cycles, d.address, d.thumb != 0);
  }
  // The same for a load. The buffer's correction also makes the opcode
  // fetch after the data access sequential, which a load's own fetch is
  // already (it follows the load's internal cycle): that part is given back
  // wherever the correction applies. A correction that applies comes to 0
  // where the code's region has fewer waits non-sequential than sequential
  // (2 and 4 in wait state 1, 4 and 8 in wait state 2), so a 0 asks the bus.
  template <class B>
  static int32_t load_prefetch_delta(B& bus, int32_t cycles, uint32_t fetch_address, bool thumb) {
    if constexpr (NoPrefetchAdjust<B>) return 0;
    const int32_t delta = prefetch_delta(bus, cycles, fetch_address, thumb);
    if (delta == 0 && !((OwnTiming<B> || (bus.timing_overrides() & Bus::kOverridesPrefetchAdjust)) &&
                        bus.prefetch_applies(fetch_address)))
      return 0;
    // Waits of a halfword fetch in the code's region (off a 128 KiB start).
    const uint32_t at = fetch_address | 2u;
    return delta + wait(bus, at, true, false) - wait(bus, at, true, true);
  }
  // The access lead, stored in line where the bus names its field.
  template <class B>
  static void access_lead(B& bus, uint32_t lead) {
    if constexpr (OwnTiming<B>)
      bus.set_access_lead(lead);
    else
      bus.put_access_lead(lead);
  }
  // The timed prefetch buffer. A bus of its own timing keeps its calls in
  // line; the abstract bus answers whether it times a fetch from its switch
  // and takes each of a step's fetches in one call.
  template <class B>
  static bool buffer_times(B& bus, uint32_t address) {
    if constexpr (OwnTiming<B>)
      return bus.buffer_times(address);
    else
      return bus.buffer_times_now(address);
  }
  template <class B>
  static uint32_t buffer_own_fetch(B& bus, uint32_t address, bool word, bool then_new) {
    if constexpr (OwnTiming<B>)
      return composed_own_fetch(bus, address, word, then_new);
    else
      return bus.buffer_own_fetch(address, word, then_new);
  }
  template <class B>
  static uint32_t buffer_skipped_fetch(B& bus, uint32_t address, bool word) {
    if constexpr (OwnTiming<B>)
      return bus.buffer_fetch(address, word, true, 0);
    else
      return bus.buffer_skipped_fetch(address, word);
  }
  template <class B>
  static uint32_t buffer_refill(B& bus, uint32_t target, bool word, uint32_t lead) {
    if constexpr (OwnTiming<B>)
      return composed_refill(bus, target, word, lead);
    else
      return bus.buffer_refill(target, word, lead);
  }
  // A load from the cartridge moves the cartridge's own address away from
  // the code: when the code runs from the cartridge too, the opcode fetch
  // after the load is a new access there (non-sequential), whatever the
  // internal cycle sets up. Its waits over the sequential ones.
  template <class B>
  static int32_t cartridge_load_refetch(B& bus, uint32_t address, uint32_t fetch_address) {
    if (address - 0x08000000u >= 0x06000000u || fetch_address - 0x08000000u >= 0x06000000u) return 0;
    const uint32_t at = fetch_address | 2u;
    return wait(bus, at, true, false) - wait(bus, at, true, true);
  }
};

// The save area sits on an 8-bit bus: the chip sees every address line and
// picks the byte lane from them, so wide stores there keep their low bits.
// Everywhere else the store is aligned to its width.
inline uint32_t store_address(uint32_t address, uint32_t align_mask) {
  return (address >> 25) == (0x0E000000u >> 25) ? address : address & ~align_mask;
}

constexpr uint32_t ror32(uint32_t v, unsigned n) { return std::rotr(v, int(n & 31)); }

inline uint32_t carry_bit(const CpuState& cpu) { return (cpu.flags >> 2) & 1u; }

inline void set_nz(CpuState& cpu, uint32_t result) {
  cpu.flags = uint8_t((cpu.flags & ~(kFlagN | kFlagZ)) | (result >> 31) | (result == 0 ? kFlagZ : 0));
}

inline void set_nzc(CpuState& cpu, uint32_t result, uint32_t carry) {
  cpu.flags =
      uint8_t((cpu.flags & ~(kFlagN | kFlagZ | kFlagC)) | (result >> 31) | (result == 0 ? kFlagZ : 0) | (carry << 2));
}

inline void set_nzcv(CpuState& cpu, uint32_t result, uint32_t carry, uint32_t overflow) {
  cpu.flags = uint8_t((cpu.flags & ~(kFlagN | kFlagZ | kFlagC | kFlagV)) | (result >> 31) | (result == 0 ? kFlagZ : 0) |
                      (carry << 2) | (overflow << 3));
}

inline uint32_t instruction_size(const DecodedInstruction& d) { return d.thumb ? 2u : 4u; }

// Value and carry of a register shifted by an immediate amount.
[[gnu::always_inline]] inline uint64_t shift_by_immediate(uint32_t v, unsigned shift, unsigned a, uint32_t c) {
  switch (shift) {
    case 0:  // LSL
      if (a == 0) return v | (uint64_t(c) << 32);
      return (v << a) | (uint64_t((v >> (32 - a)) & 1u) << 32);
    case 1:  // LSR, 0 meaning 32
      if (a == 0) return uint64_t(v >> 31) << 32;
      return (v >> a) | (uint64_t((v >> (a - 1)) & 1u) << 32);
    case 2:  // ASR, 0 meaning 32
      if (a == 0) return uint32_t(int32_t(v) >> 31) | (uint64_t(v >> 31) << 32);
      return uint32_t(int32_t(v) >> a) | (uint64_t((v >> (a - 1)) & 1u) << 32);
    case 3:  // ROR
      if (a == 0) return v | (uint64_t(c) << 32);
      {
        const uint32_t r = ror32(v, a);
        return r | (uint64_t(r >> 31) << 32);
      }
    case 4:  // RRX
      return ((c << 31) | (v >> 1)) | (uint64_t(v & 1u) << 32);
    default: return v | (uint64_t(c) << 32);
  }
}

// Value and carry of a register shifted by the low byte of a register.
[[gnu::always_inline]] inline uint64_t shift_by_register(uint32_t v, unsigned shift, unsigned a, uint32_t c) {
  if (a == 0) return v | (uint64_t(c) << 32);
  switch (shift) {
    case 0:
      if (a < 32) return (v << a) | (uint64_t((v >> (32 - a)) & 1u) << 32);
      return a == 32 ? uint64_t(v & 1u) << 32 : 0;
    case 1:
      if (a < 32) return (v >> a) | (uint64_t((v >> (a - 1)) & 1u) << 32);
      return a == 32 ? uint64_t(v >> 31) << 32 : 0;
    case 2:
      if (a < 32) return uint32_t(int32_t(v) >> a) | (uint64_t((v >> (a - 1)) & 1u) << 32);
      return uint32_t(int32_t(v) >> 31) | (uint64_t(v >> 31) << 32);
    case 3: {
      const uint32_t r = ror32(v, a);
      return r | (uint64_t(r >> 31) << 32);
    }
    case 4: return ((c << 31) | (v >> 1)) | (uint64_t(v & 1u) << 32);
    default: return v | (uint64_t(c) << 32);
  }
}

// The value a single transfer's offset register contributes (no carry).
[[gnu::always_inline]] inline uint32_t offset_register_value(const CpuState& cpu, unsigned rm, unsigned shift,
                                                             unsigned a) {
  const uint32_t v = cpu.r[rm];
  switch (shift) {
    case 0: return v << a;
    case 1: return a == 0 ? 0 : v >> a;
    case 2: return uint32_t(int32_t(v) >> (a == 0 ? 31 : a));
    case 3: return ror32(v, a);
    case 4: return (carry_bit(cpu) << 31) | (v >> 1);
    default: return v;
  }
}
inline uint32_t offset_register_value(const CpuState& cpu, const DecodedInstruction& d) {
  return offset_register_value(cpu, d.offset_rm, d.offset_shift, d.offset_amount);
}

template <class B>
using Handler = ExecResult (*)(CpuState&, B&, const DecodedInstruction&, int32_t&);

// ---- data processing ----

constexpr bool kind_is_compare(unsigned kind) { return kind_compare(kind); }
constexpr bool kind_is_arithmetic(unsigned kind) {
  const K k = K(kind);
  return k == K::Sub || k == K::Rsb || k == K::Add || k == K::Adc || k == K::Sbc || k == K::Rsc || k == K::Cmp ||
         k == K::Cmn;
}

// The result of a data-processing kind on its operands; `carry` comes in as
// the shifter's carry and leaves as the flag's, `overflow` is set by the
// arithmetic kinds.
template <unsigned kKind>
[[gnu::always_inline]] inline uint32_t alu_result(uint32_t op1, uint32_t op2, uint32_t c_in, uint32_t& carry,
                                                  uint32_t& overflow) {
  constexpr K kind = K(kKind);
  // Additions as a + b + cin with the carry out of bit 31; subtractions as
  // a + ~b + cin, so C means "no borrow".
  auto add = [&](uint32_t a, uint32_t b, uint32_t cin) {
    const uint64_t wide = uint64_t(a) + b + cin;
    const uint32_t r = uint32_t(wide);
    carry = uint32_t(wide >> 32);
    overflow = ((~(a ^ b) & (a ^ r)) >> 31) & 1u;
    return r;
  };
  if constexpr (kind == K::And || kind == K::Tst)
    return op1 & op2;
  else if constexpr (kind == K::Eor || kind == K::Teq)
    return op1 ^ op2;
  else if constexpr (kind == K::Orr)
    return op1 | op2;
  else if constexpr (kind == K::Mov)
    return op2;
  else if constexpr (kind == K::Bic)
    return op1 & ~op2;
  else if constexpr (kind == K::Mvn)
    return ~op2;
  else if constexpr (kind == K::Sub || kind == K::Cmp)
    return add(op1, ~op2, 1);
  else if constexpr (kind == K::Rsb)
    return add(op2, ~op1, 1);
  else if constexpr (kind == K::Add || kind == K::Cmn)
    return add(op1, op2, 0);
  else if constexpr (kind == K::Adc)
    return add(op1, op2, c_in);
  else if constexpr (kind == K::Sbc)
    return add(op1, ~op2, c_in);
  else
    return add(op2, ~op1, c_in);  // rsc
}

template <unsigned kKind>
[[gnu::always_inline]] inline void alu_flags(CpuState& cpu, uint32_t result, uint32_t carry, uint32_t overflow) {
  if constexpr (kind_is_arithmetic(kKind))
    set_nzcv(cpu, result, carry, overflow);
  else
    set_nzc(cpu, result, carry);
}

// The handlers inline where a switch calls them; the handler table takes
// their addresses.
template <class B, unsigned kKind, bool kTimed>
[[gnu::always_inline]] inline ExecResult exec_data_processing(CpuState& cpu, B& bus, const DecodedInstruction& d,
                                                              int32_t& extra) {
  (void)bus;
  const ShifterOperand& op = d.operand2;
  const uint32_t c_in = carry_bit(cpu);
  uint32_t op2, shifter_carry;
  bool reg_shift = false;
  if (!op.is_register) {
    op2 = op.imm;
    shifter_carry = op.imm_carry == kCarryUnchanged ? c_in : uint32_t(op.imm_carry);
  } else {
    reg_shift = op.shift_by_register != 0;
    uint32_t v = cpu.r[op.rm];
    uint64_t sv;
    if (!reg_shift) {
      if (op.rm == 15) v = d.address + (d.thumb ? 4 : 8);
      sv = shift_by_immediate(v, op.shift, op.amount, c_in);
    } else {
      if (op.rm == 15) v = d.address + (d.thumb ? 4 : 12);
      const uint32_t amount_reg = op.amount == 15 ? d.address + (d.thumb ? 8 : 12) : cpu.r[op.amount];
      sv = shift_by_register(v, op.shift, amount_reg & 0xFF, c_in);
    }
    op2 = uint32_t(sv);
    shifter_carry = uint32_t(sv >> 32);
  }
  if constexpr (kTimed) {
    if (reg_shift) extra += 1;
  }

  constexpr bool kCompare = kind_is_compare(kKind);
  uint32_t op1 = 0;
  if constexpr (K(kKind) != K::Mov && K(kKind) != K::Mvn) {
    if (d.rn == 15) {
      if (d.thumb)
        op1 = op.is_register ? d.address + 4 : (d.address + 4) & ~3u;
      else
        op1 = d.address + (reg_shift ? 12 : 8);
    } else {
      op1 = cpu.r[d.rn];
    }
  }

  uint32_t carry = shifter_carry, overflow = 0;
  const uint32_t result = alu_result<kKind>(op1, op2, c_in, carry, overflow);
  auto update_flags = [&] { alu_flags<kKind>(cpu, result, carry, overflow); };

  if constexpr (kCompare) {
    // An ARM compare whose Rd field is 15 (the old TEQP form) copies the SPSR
    // into the CPSR in a privileged mode instead of setting flags from the
    // result. A Thumb CMP of the PC is an ordinary compare.
    if (d.set_flags && d.rd == 15 && !d.thumb && !is_user_or_system(cpu.mode))
      restore_cpsr(cpu);
    else if (d.set_flags)
      update_flags();
    cpu.r[15] += instruction_size(d);
    return ExecResult::Next;
  } else {
    if (d.rd != 15) {
      if (d.set_flags) update_flags();
      cpu.r[d.rd] = result;
      cpu.r[15] += instruction_size(d);
      return ExecResult::Next;
    }
    if (d.set_flags && !is_user_or_system(cpu.mode)) {
      exception_return(cpu, result);
      return ExecResult::ExceptionReturn;
    }
    if (d.set_flags) update_flags();
    cpu.r[15] = result & (d.thumb ? ~1u : ~3u);
    return ExecResult::Branch;
  }
}

// ---- branches ----

template <class B, unsigned kKind, bool kTimed>
[[gnu::always_inline]] inline ExecResult exec_b(CpuState& cpu, B&, const DecodedInstruction& d, int32_t&) {
  cpu.r[15] = d.target;
  return ExecResult::Branch;
}

template <class B, unsigned kKind, bool kTimed>
[[gnu::always_inline]] inline ExecResult exec_bl(CpuState& cpu, B&, const DecodedInstruction& d, int32_t&) {
  cpu.r[14] = d.address + (d.thumb ? 2 : 4);
  cpu.r[15] = d.target;
  return ExecResult::Branch;
}

template <class B, unsigned kKind, bool kTimed>
[[gnu::always_inline]] inline ExecResult exec_bx(CpuState& cpu, B&, const DecodedInstruction& d, int32_t&) {
  const uint32_t t = d.rm == 15 ? d.address + (d.thumb ? 4 : 8) : cpu.r[d.rm];
  cpu.r[15] = t & ~1u;
  const uint8_t thumb = uint8_t(t & 1u);
  cpu.flags = uint8_t((cpu.flags & ~kFlagT) | (thumb ? kFlagT : 0));
  cpu.thumb = thumb;
  return ExecResult::Branch;
}

template <class B, unsigned kKind, bool kTimed>
[[gnu::always_inline]] inline ExecResult exec_bl_hi(CpuState& cpu, B&, const DecodedInstruction& d, int32_t&) {
  cpu.r[14] = d.target;
  cpu.r[15] += instruction_size(d);
  return ExecResult::Next;
}

template <class B, unsigned kKind, bool kTimed>
[[gnu::always_inline]] inline ExecResult exec_bl_lo(CpuState& cpu, B&, const DecodedInstruction& d, int32_t&) {
  cpu.r[15] = (cpu.r[14] + d.immediate24) & ~1u;
  cpu.r[14] = (d.address + 2) | 1u;
  return ExecResult::Branch;
}

// ---- single transfers ----

constexpr bool transfer_is_load(unsigned kind) { return kind_single_load(kind); }
constexpr int transfer_width(unsigned kind) {
  const K k = K(kind);
  return (k == K::Ldr || k == K::Str) ? 4 : (k == K::Ldrh || k == K::Strh || k == K::Ldrsh) ? 2 : 1;
}

// The access of a single transfer at `address`: the value a load reads
// (rotated or extended as the kind wants), or the store of `stored`.
template <class B, unsigned kKind>
[[gnu::always_inline]] inline uint32_t transfer_access(B& bus, uint32_t address, uint32_t stored) {
  constexpr K kind = K(kKind);
  if constexpr (kind == K::Ldr) {
    return ror32(bus.read_u32(address & ~3u), 8 * (address & 3u));
  } else if constexpr (kind == K::Ldrb) {
    return bus.read_u8(address);
  } else if constexpr (kind == K::Ldrsb) {
    return uint32_t(int32_t(int8_t(bus.read_u8(address))));
  } else if constexpr (kind == K::Ldrh) {
    return (address & 1u) ? ror32(bus.read_u16(address - 1), 8) : bus.read_u16(address);
  } else if constexpr (kind == K::Ldrsh) {
    return (address & 1u) ? uint32_t(int32_t(int8_t(bus.read_u8(address))))
                          : uint32_t(int32_t(int16_t(bus.read_u16(address))));
  } else {
    if constexpr (kind == K::Str)
      bus.write_u32(store_address(address, 3u), stored);
    else if constexpr (kind == K::Strb)
      bus.write_u8(address, uint8_t(stored));
    else
      bus.write_u16(store_address(address, 1u), uint16_t(stored));
    return 0;
  }
}

// Cycles a single transfer's data access adds, with the prefetch buffer's
// correction for code fetched from `fetch_address`.
template <class B, unsigned kKind>
[[gnu::always_inline]] inline int32_t transfer_cycles(B& bus, uint32_t address, uint32_t fetch_address, bool thumb) {
  constexpr bool kLoad = transfer_is_load(kKind);
  const int32_t a = Timing::access(bus, address, transfer_width(kKind), false);
  if (address >= 0x08000000u) {
    // Code the buffer times: a cartridge access there stops it, after the
    // fetch it has begun.
    if (address < 0x0E000000u && Timing::buffer_times(bus, fetch_address + (thumb ? 4 : 8)))
      return a + int32_t(bus.buffer_data_access(address, transfer_width(kKind)));
    return a;
  }
  if constexpr (kLoad) return a + Timing::load_prefetch_delta(bus, a + 1, fetch_address, thumb);
  return a + Timing::prefetch_delta(bus, a, fetch_address, thumb);
}

// A load's cycles after its opcode fetch: transfer_cycles, and with
// `refetch` the cartridge's new access after it (cartridge_load_refetch).
// The bus is told the access's part (with the wait for a fetch the buffer
// has begun) where nothing but the internal cycle follows it: the
// corrections of the next opcode fetch come after that cycle.
template <class B, unsigned kKind>
[[gnu::always_inline]] inline int32_t load_cycles(B& bus, uint32_t address, uint32_t fetch_address, bool thumb,
                                                  bool refetch) {
  int32_t a = Timing::access(bus, address, transfer_width(kKind), false);
  int32_t after = 0;
  if (address >= 0x08000000u) {
    if (address < 0x0E000000u && Timing::buffer_times(bus, fetch_address + (thumb ? 4 : 8)))
      a += int32_t(bus.buffer_data_access(address, transfer_width(kKind)));
  } else {
    after = Timing::load_prefetch_delta(bus, a + 1, fetch_address, thumb);
  }
  if (refetch) after += Timing::cartridge_load_refetch(bus, address, fetch_address);
  bus.set_closing_access(after == 0 ? uint32_t(a) : 0u);
  return a + after;
}

// A block transfer's or a swap's cartridge data accesses by code the buffer
// times: as with a single transfer, the first waits for the fetch the
// buffer has begun and the buffer stops, the cartridge bus left past the
// last of them (`bytes` from `address`).
template <class B>
[[gnu::always_inline]] inline int32_t cartridge_data_wait(B& bus, uint32_t address, uint32_t bytes,
                                                          const DecodedInstruction& d) {
  if (address - 0x08000000u >= 0x06000000u || !Timing::buffer_times(bus, d.address + (d.thumb ? 4 : 8))) return 0;
  return int32_t(bus.buffer_data_access(address, bytes));
}

template <class B, unsigned kKind, bool kTimed>
[[gnu::always_inline]] inline ExecResult exec_single_transfer(CpuState& cpu, B& bus, const DecodedInstruction& d,
                                                              int32_t& extra) {
  constexpr bool kLoad = transfer_is_load(kKind);
  const uint32_t b = d.base == 15 ? (d.thumb ? (d.address + 4) & ~3u : d.address + 8) : cpu.r[d.base];
  const uint32_t o = d.register_offset ? offset_register_value(cpu, d) : d.offset_imm;
  const uint32_t moved = d.up ? b + o : b - o;
  const uint32_t address = d.pre_index ? moved : b;

  uint32_t stored = 0;
  if constexpr (!kLoad) stored = d.rd == 15 ? d.address + 12 : cpu.r[d.rd];
  // A store's part of the prefetch buffer is the buffer's during the write:
  // a write to the wait control that turns it on cannot have let it fetch.
  if constexpr (kTimed && !kLoad) extra += transfer_cycles<B, kKind>(bus, address, d.address, d.thumb != 0);
  const uint32_t value = transfer_access<B, kKind>(bus, address, stored);
  if constexpr (kTimed && kLoad) {
    // A loaded R15 refills from a new access anyway; code the buffer times
    // finds the moved cartridge address there itself.
    const bool refetch = d.rd != 15 && !Timing::buffer_times(bus, d.address + (d.thumb ? 4 : 8));
    extra += load_cycles<B, kKind>(bus, address, d.address, d.thumb != 0, refetch);
  }

  bool pc_loaded = false;
  if constexpr (kLoad) {
    if (d.rd == 15) {
      cpu.r[15] = value & (d.thumb ? ~1u : ~3u);
      pc_loaded = true;
    } else {
      cpu.r[d.rd] = value;
    }
  }
  if (d.writeback && !(kLoad && d.rd == d.base)) cpu.r[d.base] = moved;
  if (pc_loaded) return ExecResult::Branch;
  cpu.r[15] += instruction_size(d);
  return ExecResult::Next;
}

// ---- block transfers ----

// Register i as a user-bank transfer sees it.
inline uint32_t* user_register(CpuState& cpu, unsigned i) {
  const uint32_t mode = cpu.mode & 0x1F;
  if (i >= 8 && i <= 12 && mode == kModeFiq) return &cpu.user_r8_r12[i - 8];
  if ((i == 13 || i == 14) && !is_user_or_system(mode)) return i == 13 ? &cpu.banked_r13[0] : &cpu.banked_r14[0];
  return &cpu.r[i];
}

// Registers in a 16-bit list, counted in place: the build's target has no
// population count instruction, and the library's count is a call.
constexpr unsigned list_count(uint32_t list) {
  uint32_t x = list - ((list >> 1) & 0x5555u);
  x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
  x = (x + (x >> 4)) & 0x0F0Fu;
  return (x + (x >> 8)) & 0x1Fu;
}
static_assert(list_count(0) == 0 && list_count(0xFFFF) == 16 && list_count(0x8001) == 2 && list_count(0x5A3C) == 8);

template <class B, unsigned kKind, bool kTimed>
[[gnu::always_inline]] inline ExecResult exec_block_transfer(CpuState& cpu, B& bus, const DecodedInstruction& d,
                                                             int32_t& extra) {
  constexpr bool kLoad = K(kKind) == K::Ldm;
  const uint32_t list = d.register_list;
  const uint32_t base = cpu.r[d.list_base];
  const unsigned n = list ? list_count(list) : 16u;
  uint32_t start, final_base;
  if (d.list_up) {
    start = d.list_pre ? base + 4 : base;
    final_base = base + 4 * n;
  } else {
    final_base = base - 4 * n;
    start = d.list_pre ? final_base : final_base + 4;
  }

  int32_t access = 0;
  bool first = true;
  auto charge = [&](uint32_t address) {
    if constexpr (kTimed) access += Timing::access(bus, address, 4, !first);
    first = false;
  };

  // A loaded R15 with the user-bank bit returns from the exception outside
  // user and system mode.
  auto load_pc = [&](uint32_t pc) {
    if (d.user_bank && !is_user_or_system(cpu.mode)) {
      exception_return(cpu, pc);
      return ExecResult::ExceptionReturn;
    }
    cpu.r[15] = pc;
    return ExecResult::Branch;
  };

  ExecResult result = ExecResult::Next;
  if (list == 0) {
    // An empty list moves R15 alone, with the addresses of a full list.
    const uint32_t address = start & ~3u;
    charge(address);
    if constexpr (kLoad) {
      const uint32_t pc = bus.read_u32(address) & ~1u;
      if (d.list_writeback) cpu.r[d.list_base] = final_base;
      result = load_pc(pc);
    } else {
      bus.write_u32(address, stored_pc_value(d));
      if (d.list_writeback) cpu.r[d.list_base] = final_base;
    }
  } else if constexpr (kLoad) {
    const bool pc_in_list = list & 0x8000u;
    const bool user = d.user_bank && !pc_in_list;
    uint32_t address = start;
    uint32_t pc = 0;
    for (uint32_t rest = list; rest; rest &= rest - 1) {
      const unsigned i = unsigned(std::countr_zero(rest));
      const uint32_t word_address = address & ~3u;
      charge(word_address);
      const uint32_t word = bus.read_u32(word_address);
      address += 4;
      if (i == 15)
        pc = word & ~1u;
      else if (user)
        *user_register(cpu, i) = word;
      else
        cpu.r[i] = word;
    }
    const bool base_in_list = list & (1u << d.list_base);
    if (pc_in_list) result = load_pc(pc);
    if (d.list_writeback && !base_in_list) cpu.r[d.list_base] = final_base;
  } else {
    const uint32_t lower_than_base = list & ((1u << d.list_base) - 1u);
    uint32_t address = start;
    for (uint32_t rest = list; rest; rest &= rest - 1) {
      const unsigned i = unsigned(std::countr_zero(rest));
      uint32_t value;
      if (i == 15)
        value = stored_pc_value(d);
      else if (d.list_writeback && i == d.list_base && lower_than_base)
        value = final_base;
      else if (d.user_bank)
        value = *user_register(cpu, i);
      else
        value = cpu.r[i];
      const uint32_t word_address = address & ~3u;
      charge(word_address);
      bus.write_u32(word_address, value);
      address += 4;
    }
    if (d.list_writeback) cpu.r[d.list_base] = final_base;
  }

  if constexpr (kTimed) {
    extra += access;
    extra += cartridge_data_wait(bus, start & ~3u, list ? 4 * n : 4, d);
    if (start < 0x08000000u) {
      if constexpr (kLoad)
        extra += Timing::load_prefetch_delta(bus, access + 1, d.address, d.thumb != 0);
      else
        extra += Timing::prefetch_delta(bus, access, d);
    }
  }
  if (result == ExecResult::Next) cpu.r[15] += instruction_size(d);
  return result;
}

// ---- swap ----

template <class B, unsigned kKind, bool kTimed>
[[gnu::always_inline]] inline ExecResult exec_swap(CpuState& cpu, B& bus, const DecodedInstruction& d, int32_t& extra) {
  constexpr bool kByte = K(kKind) == K::Swpb;
  const uint32_t a = cpu.r[d.rn];
  const uint32_t source = cpu.r[d.rm];
  uint32_t value;
  uint32_t access_address;
  if constexpr (kByte) {
    access_address = a;
    value = bus.read_u8(a);
    bus.write_u8(a, uint8_t(source));
  } else {
    access_address = a & ~3u;
    value = ror32(bus.read_u32(access_address), 8 * (a & 3u));
    bus.write_u32(access_address, source);
  }
  if constexpr (kTimed) {
    const int32_t one = Timing::access(bus, access_address, kByte ? 1 : 4, false);
    extra += 2 * one + cartridge_data_wait(bus, access_address, kByte ? 1 : 4, d);
    if (a < 0x08000000u) extra += Timing::prefetch_delta(bus, one + 1, d) + Timing::prefetch_delta(bus, one, d);
  }
  cpu.r[d.rd] = value;
  cpu.r[15] += instruction_size(d);
  return ExecResult::Next;
}

// ---- multiplies ----

template <class B, unsigned kKind, bool kTimed>
[[gnu::always_inline]] inline ExecResult exec_multiply(CpuState& cpu, B& bus, const DecodedInstruction& d,
                                                       int32_t& extra) {
  constexpr K kind = K(kKind);
  const uint32_t m = cpu.r[d.rm];
  const uint32_t s = cpu.r[d.rs];
  if constexpr (kind == K::Mul || kind == K::Mla) {
    uint32_t result = m * s;
    if constexpr (kind == K::Mla) result += cpu.r[d.rn];
    cpu.r[d.rd] = result;
    if (d.set_flags) set_nz(cpu, result);
  } else {
    constexpr bool kSigned = kind == K::Smull || kind == K::Smlal;
    constexpr bool kAccumulate = kind == K::Umlal || kind == K::Smlal;
    uint64_t result = kSigned ? uint64_t(int64_t(int32_t(m)) * int64_t(int32_t(s))) : uint64_t(m) * uint64_t(s);
    if constexpr (kAccumulate) result += (uint64_t(cpu.r[d.rd]) << 32) | cpu.r[d.rn];
    cpu.r[d.rn] = uint32_t(result);
    cpu.r[d.rd] = uint32_t(result >> 32);
    if (d.set_flags) {
      cpu.flags = uint8_t((cpu.flags & ~(kFlagN | kFlagZ)) | uint32_t(result >> 63) | (result == 0 ? kFlagZ : 0));
    }
  }
  if constexpr (kTimed) {
    constexpr int kBase = kind == K::Mul ? 0 : (kind == K::Umlal || kind == K::Smlal) ? 2 : 1;
    constexpr bool kSignedTiming = !(kind == K::Umull || kind == K::Umlal);
    const uint32_t multiplier = d.thumb ? m : s;
    const int32_t a = multiply_cycles(multiplier, kSignedTiming, kBase);
    extra += a + Timing::prefetch_delta(bus, a, d);
  }
  cpu.r[15] += instruction_size(d);
  return ExecResult::Next;
}

// ---- PSR transfer, SWI and the rest ----

template <class B, unsigned kKind, bool kTimed>
[[gnu::always_inline]] inline ExecResult exec_mrs(CpuState& cpu, B&, const DecodedInstruction& d, int32_t&) {
  cpu.r[d.rd] = d.use_spsr ? cpu.spsr[bank_index(cpu.mode)] : packed_cpsr(cpu);
  cpu.r[15] += instruction_size(d);
  return ExecResult::Next;
}

template <class B, unsigned kKind, bool kTimed>
[[gnu::always_inline]] inline ExecResult exec_msr(CpuState& cpu, B&, const DecodedInstruction& d, int32_t&) {
  static constexpr uint32_t kFieldMasks[4] = {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u};
  const uint32_t v = d.operand2.is_register ? cpu.r[d.operand2.rm] : d.operand2.imm;
  uint32_t mask = 0;
  for (int i = 0; i < 4; ++i)
    if (d.psr_mask & (1u << i)) mask |= kFieldMasks[i];
  if (d.use_spsr) {
    uint32_t& spsr = cpu.spsr[bank_index(cpu.mode)];
    spsr = (v & mask) | (spsr & ~mask);
  } else {
    if ((cpu.mode & 0x1F) == kModeUsr) mask &= 0xFF000000u;
    const uint32_t old_mode = cpu.mode & 0x1F;
    unpack_cpsr(cpu, (v & mask) | (packed_cpsr(cpu) & ~mask));
    const uint32_t new_mode = cpu.mode & 0x1F;
    if (new_mode != old_mode && bank_index(old_mode) != bank_index(new_mode)) switch_banks(cpu, old_mode, new_mode);
  }
  cpu.r[15] += instruction_size(d);
  return ExecResult::Next;
}

template <class B, unsigned kKind, bool kTimed>
[[gnu::always_inline]] inline ExecResult exec_swi(CpuState&, B&, const DecodedInstruction&, int32_t&) {
  return ExecResult::Swi;
}

template <class B, unsigned kKind, bool kTimed>
[[gnu::always_inline]] inline ExecResult exec_not_implemented(CpuState&, B&, const DecodedInstruction&, int32_t&) {
  return ExecResult::NotImplemented;
}

// One handler per kind, in the order of the kind list.
#define ARMV4T_KIND_HANDLER(name, text, cycles, handler) exec_##handler<B, kind_value(K::name), kTimed>,
template <class B, bool kTimed>
constexpr Handler<B> kHandlers[kKindCount] = {ARMV4T_INSTRUCTION_KINDS(ARMV4T_KIND_HANDLER)};
#undef ARMV4T_KIND_HANDLER

}  // namespace interp_detail

// Wait cycles of an instruction's own opcode fetch, where a caller has them
// worked out already (a run of code in one memory area shares them).
struct FetchWaits {
  int32_t sequential;
  int32_t nonsequential;
};

// Runs the handler of `kind` counting its cycles: one switch over the
// kinds (kSwitched), so that the handlers inline into it, or the table.
template <class B, bool kSwitched>
[[gnu::always_inline]] inline ExecResult run_counted(CpuState& cpu, B& bus, const DecodedInstruction& d, int32_t& extra,
                                                     unsigned kind) {
  using namespace interp_detail;
  if constexpr (kSwitched) {
    switch (kind) {
#define ARMV4T_KIND_CASE(name, text, cycles, handler) \
  case kind_value(K::name): return exec_##handler<B, kind_value(K::name), true>(cpu, bus, d, extra);
      ARMV4T_INSTRUCTION_KINDS(ARMV4T_KIND_CASE)
#undef ARMV4T_KIND_CASE
      default: __builtin_unreachable();
    }
  } else {
    return kHandlers<B, true>[kind](cpu, bus, d, extra);
  }
}

// execute_on() for code the prefetch buffer times: the opcode fetch is the
// buffer's at the first cycle, the data accesses follow it (an I/O access
// sees the devices as at its cycle, a cartridge access stops the buffer),
// and a taken branch fetches its target and the opcode after it through the
// buffer at the end. The buffer's corrections of data accesses do not apply.
// With kConditioned it tests the condition first, as execute_on() does (a
// failed one takes the sequential fetch alone); without, the caller has.
template <class B, bool kSwitched, bool kConditioned = false>
[[gnu::noinline]] ExecResult execute_timed(CpuState& cpu, B& bus, const DecodedInstruction& d, uint32_t* cycles) {
  using namespace interp_detail;
  const bool thumb = d.thumb != 0;
  if constexpr (kConditioned) {
    if (!condition_passed(d.cond, cpu.flags)) [[unlikely]] {
      cpu.r[15] += thumb ? 2 : 4;
      *cycles = Timing::buffer_skipped_fetch(bus, d.address + (thumb ? 4 : 8), !thumb);
      return ExecResult::Next;
    }
  }
  const unsigned kind = d.kind;
  if (d.undefined || kind >= kKindCount) [[unlikely]] {
    *cycles = 1;
    return d.undefined ? ExecResult::Undefined : ExecResult::NotImplemented;
  }
  // A store's own fetch is sequential; the one after it is a new access
  // (STR 2N: the fetch that follows the data cycle), which the buffer
  // serves when it holds or fetches it.
  const uint32_t fetch =
      Timing::buffer_own_fetch(bus, d.address + (thumb ? 4 : 8), !thumb, kind_nonsequential_fetch(kind));
  int32_t extra = 0;
  const ExecResult result = run_counted<B, kSwitched>(cpu, bus, d, extra, kind);
  Timing::access_lead(bus, 0);
  switch (result) {
    case ExecResult::Undefined:
    case ExecResult::NotImplemented: *cycles = 1; return result;
    case ExecResult::Swi: *cycles = 2 + fetch; return result;
    default: break;
  }
  int32_t total = kind_base_cycles(kind) - 1 + extra + int32_t(fetch);
  if (result != ExecResult::Next) {
    // The refill: the target, then the opcode after it (the branch kinds
    // count their two cycles in their base).
    if (kind >= kind_value(K::B) && kind <= kind_value(K::BlLo)) total -= 2;
    const bool t = cpu.thumb != 0;
    const uint32_t target = cpu.r[15];
    if (Timing::buffer_times(bus, target)) {
      total += int32_t(Timing::buffer_refill(bus, target, !t, uint32_t(total)));
    } else {
      total += 2 + Timing::wait(bus, target, t, false) + Timing::wait(bus, target + (t ? 2 : 4), t, true);
    }
  }
  *cycles = uint32_t(total);
  return result;
}

// execute() on a bus of type B; B's cycle operations are called when its
// timing flags say it overrides them. kSwitched (with `cycles` given)
// dispatches through a switch instead of the handler table; `own`, when
// given, replaces the bus's answer for the instruction's own fetch. Without
// kMayBeTimed the caller has found that the buffer does not time it.
template <class B, bool kSwitched = false, bool kMayBeTimed = true>
[[gnu::always_inline]] inline ExecResult execute_on(CpuState& cpu, B& bus, const DecodedInstruction& d,
                                                    uint32_t* cycles, const FetchWaits* own = nullptr) {
  using namespace interp_detail;
  const bool thumb = d.thumb != 0;
  const auto own_wait = [&](bool sequential) {
    if (own) return sequential ? own->sequential : own->nonsequential;
    // The fetch an instruction pays for is the one made while it runs, two
    // opcodes on.
    return Timing::wait(bus, d.address + (thumb ? 4 : 8), thumb, sequential);
  };
  // Cartridge code while the prefetch buffer is on: the fetch goes through
  // the buffer, at the instruction's first cycle, before its accesses.
  const uint32_t fetched = d.address + (thumb ? 4 : 8);
  const bool timed = kMayBeTimed && cycles && Timing::buffer_times(bus, fetched);
  if (!condition_passed(d.cond, cpu.flags)) [[unlikely]] {
    cpu.r[15] += thumb ? 2 : 4;
    if (cycles) *cycles = timed ? Timing::buffer_skipped_fetch(bus, fetched, !thumb) : uint32_t(1 + own_wait(true));
    return ExecResult::Next;
  }
  if (timed) [[unlikely]]
    return execute_timed<B, kSwitched>(cpu, bus, d, cycles);
  if (d.undefined) [[unlikely]] {
    if (cycles) *cycles = 1;
    return ExecResult::Undefined;
  }
  const unsigned kind = d.kind;
  if (kind >= kKindCount) [[unlikely]] {
    if (cycles) *cycles = 1;
    return ExecResult::NotImplemented;
  }
  int32_t extra = 0;
  ExecResult result;
  // The opcode fetch comes first, at the waits before any of the
  // instruction's writes (a store to the wait control included).
  const int32_t own_fetch = cycles ? own_wait(!kind_nonsequential_fetch(kind)) : 0;
  // The data accesses follow it: an I/O access sees the devices as at its
  // own cycle. (A store's fetch is a sequential one; the new access after
  // its write is the next instruction's, charged here to the store.)
  if (cycles) Timing::access_lead(bus, uint32_t(1 + (kind_nonsequential_fetch(kind) ? own_wait(true) : own_fetch)));
  if constexpr (!kSwitched) {
    if (!cycles) return kHandlers<B, false>[kind](cpu, bus, d, extra);
  }
  result = run_counted<B, kSwitched>(cpu, bus, d, extra, kind);
  Timing::access_lead(bus, 0);
  switch (result) {
    case ExecResult::Undefined:
    case ExecResult::NotImplemented: *cycles = 1; return result;
    case ExecResult::Swi: *cycles = uint32_t(3 + own_wait(true)); return result;
    default: break;
  }
  int32_t total = kind_base_cycles(kind) + extra + own_fetch;
  if (result != ExecResult::Next) {
    if (kind < kind_value(K::B) || kind > kind_value(K::BlLo)) total += 2;
    const bool t = cpu.thumb != 0;
    // The refill: the target, then the opcode after it.
    total += Timing::wait(bus, cpu.r[15], t, false) + Timing::wait(bus, cpu.r[15] + (t ? 2 : 4), t, true);
  }
  *cycles = uint32_t(total);
  return result;
}

}  // namespace armv4t
