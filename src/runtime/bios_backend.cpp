#include "runtime/bios_backend.h"

#include "runtime/cpu_state.h"
#include "runtime/exceptions.h"
#include "runtime/hle_bios_entry.h"
#include "runtime/memory_interface.h"

uint32_t g_bios_backend = 0;

namespace {

constexpr uint32_t kUserStack = 0x03007F00;
constexpr uint32_t kIrqStack = 0x03007FA0;
constexpr uint32_t kSvcStack = 0x03007FE0;
constexpr uint32_t kIrqHandlerWord = 0x03007FFC;
constexpr uint32_t kSystemMode = 0x1F;
// BG2PA, BG2PD, BG3PA, BG3PD: the BIOS start-up leaves both affine
// backgrounds at the identity (1.0 in 8.8 fixed point).
constexpr uint32_t kAffineIdentityRegisters[] = {0x04000020, 0x04000026, 0x04000030, 0x04000036};
constexpr uint16_t kAffineOne = 0x100;

}  // namespace

void gba_set_bios_backend(uint32_t value) {
  g_bios_backend = value;
  g_bios_swi_hook = value == 1 ? &gba_bios_hle_swi : nullptr;
}

uint32_t gba_bios_backend() { return g_bios_backend; }

const char* gba_bios_backend_name(uint32_t value) {
  switch (value) {
    case 0: return "LLE (tovrekiled BIOS)";
    case 1: return "HLE (with LLE fallback)";
    default: return "unknown";
  }
}

bool gba_bios_math_hle_enabled() { return false; }

void gba_boot_without_bios(uint32_t entry) {
  for (int i = 0; i <= 12; ++i) g_cpu.R[i] = 0;
  g_cpu.R[13] = kUserStack;
  g_cpu.R[14] = 0;
  g_cpu.R[15] = entry;
  // System mode, ARM state, IRQ and FIQ enabled.
  g_cpu.cpsr = kSystemMode;
  g_cpu.r13_bank[0] = kUserStack;
  g_cpu.r13_bank[2] = kIrqStack;
  g_cpu.r13_bank[3] = kSvcStack;
  g_cpu.r14_bank[2] = 0;
  g_cpu.r14_bank[3] = 0;
  bus_write_u32(kIrqHandlerWord, 0);
  // Without them a bitmap mode samples one texel for the whole screen.
  for (uint32_t reg : kAffineIdentityRegisters) bus_write_u16(reg, kAffineOne);
}
