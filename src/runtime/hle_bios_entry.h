// The BIOS services run natively on the guest registers and guest memory.
// gba_bios_hle_swi is installed as the SWI hook when the high-level back-end
// is chosen; every call it declines runs in the translated BIOS instead.
#pragma once

#include <cstdint>

// 1 when the service ran (its cycles charged with runtime_tick), 0 when the
// translated BIOS must run it.
int gba_bios_hle_swi(uint32_t number);

// Div on g_cpu: R0 quotient, R1 remainder, R3 absolute quotient; returns the
// cycles (not charged).
uint32_t gba_bios_div(int32_t num, int32_t den);

// Decompress from g_cpu R0 to R1; mode 1 writes bytes, mode 2 halfwords.
// The LZ77 form returns its cycles (not charged).
uint32_t gba_bios_lz77_uncomp(uint32_t mode);
void gba_bios_rl_uncomp(uint32_t mode);
