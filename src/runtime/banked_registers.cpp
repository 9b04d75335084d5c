#include "runtime/banked_registers.h"

#include "runtime/cpu_state.h"
#include "runtime/time_base.h"

RuntimeMsrMaskLatch g_runtime_msr_mask_latch;

namespace {

// Byte mask of an MSR field set: control, extension, status, flags.
constexpr uint32_t field_mask(uint32_t fields) {
  return ((fields & 1) ? 0x000000FFu : 0) | ((fields & 2) ? 0x0000FF00u : 0) | ((fields & 4) ? 0x00FF0000u : 0) |
         ((fields & 8) ? 0xFF000000u : 0);
}

// The slot that holds user register r in the current mode.
uint32_t* user_slot(uint32_t r) {
  r &= 0xF;
  const uint32_t mode = g_cpu.cpsr & 0x1F;
  if (r >= 8 && r <= 12) return mode == 0x11 ? &g_cpu.user_r8_r12[r - 8] : &g_cpu.R[r];
  if (r == 13 || r == 14) {
    if (runtime_is_user_or_system(g_cpu.cpsr)) return &g_cpu.R[r];
    return r == 13 ? &g_cpu.r13_bank[0] : &g_cpu.r14_bank[0];
  }
  return &g_cpu.R[r];
}

}  // namespace

uint32_t runtime_read_user_reg(uint32_t r) { return *user_slot(r); }
void runtime_write_user_reg(uint32_t r, uint32_t value) { *user_slot(r) = value; }

uint32_t runtime_mrs_cpsr() { return g_cpu.cpsr; }
uint32_t runtime_mrs_spsr() { return g_cpu.spsr_bank[runtime_bank_index(g_cpu.cpsr)]; }

void runtime_msr_cpsr(uint32_t value, uint32_t fields) {
  const uint32_t old = g_cpu.cpsr;
  if ((old & 0x1F) == 0x10) {
    if (fields & 8) g_cpu.cpsr = (old & 0x00FFFFFFu) | (value & 0xFF000000u);
    return;
  }
  const uint32_t mask = field_mask(fields);
  const uint32_t next = (value & mask) | (old & ~mask);
  if (runtime_bank_index(old) == runtime_bank_index(next) && ((old & 0x1F) == 0x11) == ((next & 0x1F) == 0x11))
    g_cpu.cpsr = next;
  else
    runtime_switch_bank(old, next);
  runtime_note_msr_cpsr(old);
}

void runtime_note_msr_cpsr(uint32_t before) {
  // A slice's ticks reach no boundary check (it takes requests between its
  // instructions itself): nothing would let the latch go.
  if (((before ^ g_cpu.cpsr) & CPSR_I_BIT) == 0 || g_runtime_slice_mode) return;
  g_runtime_msr_mask_latch = {RuntimeMsrMaskLatch::kArmed, before & CPSR_I_BIT};
}

uint32_t runtime_take_irq_mask() {
  RuntimeMsrMaskLatch& latch = g_runtime_msr_mask_latch;
  if (latch.state == RuntimeMsrMaskLatch::kNone) [[likely]]
    return g_cpu.cpsr & CPSR_I_BIT;
  if (latch.state == RuntimeMsrMaskLatch::kArmed) {
    latch.state = RuntimeMsrMaskLatch::kHeld;
    return latch.old_mask;
  }
  latch.state = RuntimeMsrMaskLatch::kNone;
  return g_cpu.cpsr & CPSR_I_BIT;
}

void runtime_msr_spsr(uint32_t value, uint32_t fields) {
  // User and System mode have no SPSR of their own; the slot of bank 0 takes
  // the write, as the interpreter stores it (and MRS SPSR reads it back).
  const uint32_t bank = runtime_bank_index(g_cpu.cpsr);
  const uint32_t mask = field_mask(fields);
  g_cpu.spsr_bank[bank] = (g_cpu.spsr_bank[bank] & ~mask) | (value & mask);
}
