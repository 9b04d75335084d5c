// Which BIOS runs the SWI calls, and the start straight into the cartridge
// that skips the BIOS start-up sequence.
#pragma once

#include <cstdint>

// 0 translated BIOS only; 1 high-level calls with the translated BIOS as
// fallback; other values are kept but install nothing.
extern uint32_t g_bios_backend;

// Stores the value and installs (1) or removes (otherwise) the SWI hook.
void gba_set_bios_backend(uint32_t value);
uint32_t gba_bios_backend();
// "LLE (tovrekiled BIOS)", "HLE (with LLE fallback)" or "unknown".
const char* gba_bios_backend_name(uint32_t value);
// The arithmetic services have no switch of their own: always false.
bool gba_bios_math_hle_enabled();

// Puts g_cpu and the IRQ handler word into the state the BIOS leaves when it
// hands over to the cartridge, with R15 = entry.
void gba_boot_without_bios(uint32_t entry);
