// The game copies three short Thumb routines from the cartridge into the top
// 4 KiB of IWRAM and runs them there. For a RAM pc that no RAM-code block
// matches, the dispatcher asks this probe, which finds the copy covering pc
// and runs the translation of the cartridge routine at the same offset.
#pragma once

#include <cstdint>

// 1 when it has run the code, 0 when the dispatcher must go on.
int trdx_iwram_code_probe(uint32_t pc, uint32_t thumb);
