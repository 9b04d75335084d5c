// Guest function hooks: native callbacks that take the place of a guest
// function at its entry. One process-wide table of 32 slots; hooks are added
// disabled and switched by name.
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"

using GuestFunctionHookCallback = int (*)(uint32_t pc, int thumb, RuntimeCpuState* cpu);

inline constexpr int kGuestFunctionHookSlots = 32;

int gba_mod_add_function_hook(const char* name, uint32_t pc, uint32_t thumb, GuestFunctionHookCallback callback);
int gba_mod_enable_function_hook(const char* name, int enable);
void gba_mod_disable_function_hooks();
int gba_mod_function_hook_enabled(const char* name);
uint64_t gba_mod_function_hook_hits();

// The entry check behind the execution core's gba_mod_function_entry: 1 when
// an enabled hook carried out the function at (pc, thumb).
int mod_function_hooks_entry(uint32_t pc, bool thumb, RuntimeCpuState* cpu);
