// The runtime's side of the translated BIOS: the BIOS map slot searched for
// every pc at or below 0x3FFF, and the two shared register-branch tails.
#pragma once

#include <cstdint>

#include "runtime/dispatch.h"

// Installs a BIOS instruction map (the generated BIOS unit's, or none).
void runtime_set_bios_native_map(const RuntimeNativeEntry* map, uint32_t count);

// BX LR with the call-return test; BX R12 without it.
uint64_t bios_bx_lr_tail();
uint64_t bios_bx_r12_tail();
