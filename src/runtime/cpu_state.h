// The guest CPU record that generated code, the runtime services and the
// interpreter glue share, the flag and shift helpers with fixed names, and the
// process-wide globals every generated function touches.
#pragma once

#include <cstdint>

// 45 little-endian words; the order is a stored format (snapshot CPU0).
struct RuntimeCpuState {
  uint32_t R[16];
  uint32_t cpsr;
  uint32_t r13_bank[6];
  uint32_t r14_bank[6];
  uint32_t spsr_bank[6];
  uint32_t user_r8_r12[5];
  uint32_t fiq_r8_r12[5];
};
static_assert(sizeof(RuntimeCpuState) == 45 * 4, "RuntimeCpuState is 45 words");

constexpr uint32_t CPSR_T_BIT = 1u << 5;
constexpr uint32_t CPSR_I_BIT = 1u << 7;
constexpr uint32_t CPSR_F_BIT = 1u << 6;
constexpr uint32_t CPSR_N_BIT = 1u << 31;
constexpr uint32_t CPSR_Z_BIT = 1u << 30;
constexpr uint32_t CPSR_C_BIT = 1u << 29;
constexpr uint32_t CPSR_V_BIT = 1u << 28;

// Bank index of a mode (low five bits of a status word): FIQ 1, IRQ 2, SVC 3,
// ABT 4, UND 5, every other value 0.
constexpr uint32_t runtime_bank_index(uint32_t mode_bits) {
  constexpr uint8_t kBanks[11] = {1, 2, 3, 0, 0, 0, 4, 0, 0, 0, 5};
  const uint32_t m = mode_bits & 0x1F;
  return (m >= 0x11 && m <= 0x1B) ? kBanks[m - 0x11] : 0;
}

// User or system mode: mode bits exactly 0x10 or 0x1F.
constexpr bool runtime_is_user_or_system(uint32_t status) { return ((0x80010000u >> (status & 0x1F)) & 1u) != 0; }

using RuntimeNativeFn = uint64_t (*)();
using RuntimeEntryHook = void (*)(uint32_t);

extern RuntimeCpuState g_cpu;
extern uint32_t g_runtime_resume_pc;
extern RuntimeEntryHook g_runtime_fn_entry_hook;
extern uint32_t g_runtime_insn_trace;
extern uint32_t g_runtime_trace_flag;
extern thread_local uint32_t g_runtime_native_ram_base;
extern uint32_t g_runtime_shadow_tick;
extern uint32_t g_force_interp;
// The CPU as the handheld leaves reset (supervisor mode, IRQ and FIQ masked,
// the BIOS's stack pointers, pc 0, the rest zero), with its entry hook,
// resume point, shadow tick and the force-interpret switch cleared (the
// trace switches stay as read at start-up).
void runtime_reset_cpu_state();

// The one bank switch every mode change uses: save the live R13/R14/R8-R12
// into the old bank, write the new status word, load the new bank.
void runtime_switch_bank(uint32_t old_status, uint32_t new_status);

uint32_t arm_cond_passes(uint32_t cond);
uint32_t arm_set_nz(uint32_t result);
uint32_t arm_set_nzc_logic(uint32_t result, uint32_t carry);
uint32_t arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result);
uint32_t arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
uint32_t arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result);
uint32_t arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);

uint32_t arm_shift_lsl(uint32_t value, uint32_t amount, uint32_t set_carry);
uint32_t arm_shift_lsr(uint32_t value, uint32_t amount, uint32_t set_carry);
uint32_t arm_shift_asr(uint32_t value, uint32_t amount, uint32_t set_carry);
uint32_t arm_shift_ror(uint32_t value, uint32_t amount, uint32_t set_carry);
