// Banked-register access of generated code: user-bank transfers of block
// loads and stores with the S bit, MRS and MSR.
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"

uint32_t runtime_read_user_reg(uint32_t r);
void runtime_write_user_reg(uint32_t r, uint32_t value);
uint32_t runtime_mrs_cpsr();
uint32_t runtime_mrs_spsr();
void runtime_msr_cpsr(uint32_t value, uint32_t fields);
void runtime_msr_spsr(uint32_t value, uint32_t fields);

// The I bit the CPU goes by at the boundary that ends an MSR: the handheld
// latches it as the next instruction is decoded, while the MSR runs, so an
// MSR's change of I is seen one instruction late (an unmasking MSR runs one
// more instruction before a standing request is taken; a request due as a
// masking MSR ends is still taken). Armed where the MSR runs; its own tick
// holds the old bit for the boundary it ends, the next tick lets it go.
struct RuntimeMsrMaskLatch {
  enum : uint8_t { kNone, kArmed, kHeld };
  uint8_t state = kNone;
  uint32_t old_mask = 0;  // CPSR & I before the MSR
};
extern RuntimeMsrMaskLatch g_runtime_msr_mask_latch;
// An MSR wrote the CPSR, which read `before` ahead of it.
void runtime_note_msr_cpsr(uint32_t before);
// The I bit that masks interrupts at the boundary a tick ends; moves the
// latch on by that tick.
uint32_t runtime_take_irq_mask();
// The I bit that masks interrupts at the boundary reached now.
inline uint32_t runtime_irq_mask() {
  const RuntimeMsrMaskLatch& latch = g_runtime_msr_mask_latch;
  return latch.state != RuntimeMsrMaskLatch::kNone ? latch.old_mask : (g_cpu.cpsr & CPSR_I_BIT);
}
