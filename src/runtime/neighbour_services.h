// Services of the neighbouring subsystems that the execution core calls: the
// run-time translator, the mod function hooks, the diagnostics' hang dump and
// sampling profiler. Each sits above the core and fills its table when a run
// starts; an empty table is the null service.
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"

// Run-time translator. It sits above the execution core, so the core calls it
// through a table that the translator fills when a run starts; until then
// nothing is healed and every call answers 0.
struct RuntimeSelfHealServices {
  bool (*request)(uint32_t pc, bool thumb) = nullptr;
  bool (*dispatch)(uint32_t pc, bool thumb) = nullptr;
  // As dispatch, but the function found is handed to the translator's own
  // loop (which asked for it) instead of being run on top of the stack.
  bool (*claim)(uint32_t pc, bool thumb) = nullptr;
  bool (*query)(uint32_t pc, bool thumb, uint64_t* out_calls) = nullptr;
  void (*stats)(uint64_t* healed, uint64_t* native_calls, uint64_t* in_flight, uint64_t* failed) = nullptr;
  bool (*session_enabled)() = nullptr;
  // Why (pc, thumb) stays interpreted this session; null when it did not fail.
  const char* (*failure)(uint32_t pc, bool thumb) = nullptr;
  // True when (pc, thumb) has no native code and gets none this session: a
  // dispatch there asks for nothing and runs the interpreter.
  bool (*settled)(uint32_t pc, bool thumb) = nullptr;
};
void runtime_set_self_heal_services(const RuntimeSelfHealServices& services);
uint8_t self_heal_request(uint32_t pc, bool thumb);
int self_heal_dispatch(uint32_t pc, bool thumb);
int self_heal_claim(uint32_t pc, bool thumb);
int self_heal_query(uint32_t pc, bool thumb, uint64_t* out_calls);
void self_heal_stats(uint64_t* healed, uint64_t* native_calls, uint64_t* in_flight, uint64_t* failed);
bool self_heal_session_enabled();
const char* self_heal_failure(uint32_t pc, bool thumb);
// As the service; with no translator at all nothing is ever native.
bool self_heal_settled(uint32_t pc, bool thumb);

// Mod guest-function hooks: 1 when a hook handled (pc, thumb). The hook table
// lives with the mods, above this layer; it installs its entry check here once
// it holds a hook, so with none added the check is one load and a compare.
using RuntimeModFunctionEntry = int (*)(uint32_t pc, bool thumb, RuntimeCpuState* cpu);
void runtime_set_mod_function_entry(RuntimeModFunctionEntry entry);
int gba_mod_function_entry(uint32_t pc, bool thumb, RuntimeCpuState* cpu);
// True once a mod installed a function entry check.
bool runtime_mod_function_entry_installed();
// A word that is non-zero while a mod's function-entry check is installed:
// translated code asks the check only then.
const uint32_t* runtime_mod_function_entry_word();

// Diagnostics: the hang report and the sampling profiler, which the run fills
// in with runtime_set_diagnostics_services before it binds the machine.
struct RuntimeDiagnosticsServices {
  void (*hang_dump)(const char* reason) = nullptr;
  void (*sampler_start)() = nullptr;
  bool (*sampler_started)() = nullptr;
};
void runtime_set_diagnostics_services(const RuntimeDiagnosticsServices& services);
void write_hang_dump(const char* reason);
void runtime_sampling_profiler_start();
bool runtime_sampling_profiler_started();
