#include "runtime/cpu_state.h"

#include "runtime/banked_registers.h"

#define OVERLAY_RUNTIME_ARM_HOST
#include "runtime/include/overlay_runtime_arm.h"

RuntimeCpuState g_cpu{};
uint32_t g_runtime_resume_pc = 0;
RuntimeEntryHook g_runtime_fn_entry_hook = nullptr;
uint32_t g_runtime_insn_trace = 0;
uint32_t g_runtime_trace_flag = 0;
thread_local uint32_t g_runtime_native_ram_base = 0;
uint32_t g_runtime_shadow_tick = 0;
uint32_t g_force_interp = 0;

void runtime_reset_cpu_state() {
  // The CPU as the handheld leaves reset: supervisor mode with interrupts
  // masked, the BIOS's stacks, pc at the reset vector.
  g_cpu = RuntimeCpuState{};
  g_cpu.cpsr = 0xD3;
  g_cpu.R[13] = 0x03007FE0;
  g_cpu.r13_bank[runtime_bank_index(0x1F)] = 0x03007F00;
  g_cpu.r13_bank[runtime_bank_index(0x12)] = 0x03007FA0;
  g_cpu.r13_bank[runtime_bank_index(0x13)] = 0x03007FE0;
  g_runtime_resume_pc = 0;
  g_runtime_fn_entry_hook = nullptr;
  g_runtime_native_ram_base = 0;
  g_runtime_shadow_tick = 0;
  g_force_interp = 0;
  g_runtime_msr_mask_latch = {};
}

namespace {

constexpr uint32_t kNZ = CPSR_N_BIT | CPSR_Z_BIT;
constexpr uint32_t kNZCV = kNZ | CPSR_C_BIT | CPSR_V_BIT;

inline uint32_t nz_bits(uint32_t result) { return (result & CPSR_N_BIT) | (result == 0 ? CPSR_Z_BIT : 0); }

inline uint32_t set_carry(uint32_t carry) {
  g_cpu.cpsr = (g_cpu.cpsr & ~CPSR_C_BIT) | (carry ? CPSR_C_BIT : 0);
  return g_cpu.cpsr;
}

}  // namespace

void runtime_switch_bank(uint32_t old_status, uint32_t new_status) {
  const uint32_t old_bank = runtime_bank_index(old_status);
  g_cpu.r13_bank[old_bank] = g_cpu.R[13];
  g_cpu.r14_bank[old_bank] = g_cpu.R[14];
  uint32_t* old_hi = (old_status & 0x1F) == 0x11 ? g_cpu.fiq_r8_r12 : g_cpu.user_r8_r12;
  for (int i = 0; i < 5; ++i) old_hi[i] = g_cpu.R[8 + i];

  g_cpu.cpsr = new_status;

  const uint32_t new_bank = runtime_bank_index(new_status);
  g_cpu.R[13] = g_cpu.r13_bank[new_bank];
  g_cpu.R[14] = g_cpu.r14_bank[new_bank];
  const uint32_t* new_hi = (new_status & 0x1F) == 0x11 ? g_cpu.fiq_r8_r12 : g_cpu.user_r8_r12;
  for (int i = 0; i < 5; ++i) g_cpu.R[8 + i] = new_hi[i];
}

uint32_t arm_cond_passes(uint32_t cond) { return uint32_t(overlay_condition_holds(g_cpu.cpsr, cond)); }

uint32_t arm_set_nz(uint32_t result) {
  g_cpu.cpsr = (g_cpu.cpsr & ~kNZ) | nz_bits(result);
  return g_cpu.cpsr;
}

uint32_t arm_set_nzc_logic(uint32_t result, uint32_t carry) {
  g_cpu.cpsr = (g_cpu.cpsr & ~(kNZ | CPSR_C_BIT)) | nz_bits(result) | (carry ? CPSR_C_BIT : 0);
  return g_cpu.cpsr;
}

uint32_t arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result) {
  const uint32_t c = result < a ? CPSR_C_BIT : 0;
  const uint32_t v = ((~(a ^ b) & (a ^ result)) >> 31) ? CPSR_V_BIT : 0;
  g_cpu.cpsr = (g_cpu.cpsr & ~kNZCV) | nz_bits(result) | c | v;
  return g_cpu.cpsr;
}

uint32_t arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
  const uint64_t sum = uint64_t(a) + b + carry_in;
  const uint32_t c = (sum >> 32) ? CPSR_C_BIT : 0;
  const uint32_t v = ((~(a ^ b) & (a ^ result)) >> 31) ? CPSR_V_BIT : 0;
  g_cpu.cpsr = (g_cpu.cpsr & ~kNZCV) | nz_bits(result) | c | v;
  return g_cpu.cpsr;
}

uint32_t arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result) {
  const uint32_t c = a >= b ? CPSR_C_BIT : 0;
  const uint32_t v = (((a ^ b) & (a ^ result)) >> 31) ? CPSR_V_BIT : 0;
  g_cpu.cpsr = (g_cpu.cpsr & ~kNZCV) | nz_bits(result) | c | v;
  return g_cpu.cpsr;
}

uint32_t arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
  const uint64_t sum = uint64_t(a) + (0xFFFFFFFFull - b) + carry_in;
  const uint32_t c = (sum >> 32) ? CPSR_C_BIT : 0;
  const uint32_t v = (((a ^ b) & (a ^ result)) >> 31) ? CPSR_V_BIT : 0;
  g_cpu.cpsr = (g_cpu.cpsr & ~kNZCV) | nz_bits(result) | c | v;
  return g_cpu.cpsr;
}

uint32_t arm_shift_lsl(uint32_t value, uint32_t amount, uint32_t carry) {
  const uint32_t n = amount & 0xFF;
  if (n == 0) return value;
  if (n < 32) {
    if (carry) set_carry((value >> (32 - n)) & 1);
    return value << n;
  }
  if (carry) set_carry(n == 32 ? (value & 1) : 0);
  return 0;
}

uint32_t arm_shift_lsr(uint32_t value, uint32_t amount, uint32_t carry) {
  const uint32_t n = amount & 0xFF;
  if (n == 0) return value;
  if (n < 32) {
    if (carry) set_carry((value >> (n - 1)) & 1);
    return value >> n;
  }
  if (carry) set_carry(n == 32 ? (value >> 31) : 0);
  return 0;
}

uint32_t arm_shift_asr(uint32_t value, uint32_t amount, uint32_t carry) {
  const uint32_t n = amount & 0xFF;
  if (n == 0) return value;
  if (n < 32) {
    if (carry) set_carry((value >> (n - 1)) & 1);
    return uint32_t(int32_t(value) >> n);
  }
  if (carry) set_carry(value >> 31);
  return (value >> 31) ? 0xFFFFFFFFu : 0;
}

uint32_t arm_shift_ror(uint32_t value, uint32_t amount, uint32_t carry) {
  const uint32_t n = amount & 0xFF;
  if (n == 0) return value;
  const uint32_t r = n & 31;
  const uint32_t result = r ? (value >> r) | (value << (32 - r)) : value;
  if (carry) set_carry(result >> 31);
  return result;
}
