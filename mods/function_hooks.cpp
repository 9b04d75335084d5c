#include "mods/function_hooks.h"

#include <atomic>
#include <cstring>

#include "runtime/neighbour_services.h"

namespace {

struct GuestFunctionHook {
  const char* name = nullptr;  // the caller's text, not copied
  uint32_t pc = 0;
  uint32_t thumb = 0;
  std::atomic<int32_t> enabled{0};
  GuestFunctionHookCallback callback = nullptr;
};

struct GuestFunctionHookTable {
  GuestFunctionHook slots[kGuestFunctionHookSlots];
  int32_t slot_count = 0;
  std::atomic<int32_t> enabled_count{0};
  std::atomic<uint64_t> hits{0};
};

GuestFunctionHookTable g_hooks;

}  // namespace

int mod_function_hooks_entry(uint32_t pc, bool thumb, RuntimeCpuState* cpu) {
  if (!cpu || g_hooks.enabled_count.load(std::memory_order_relaxed) == 0 || g_hooks.slot_count <= 0) return 0;
  pc &= ~1u;
  const uint32_t t = thumb ? 1u : 0u;
  for (int32_t i = 0; i < g_hooks.slot_count; ++i) {
    GuestFunctionHook& h = g_hooks.slots[i];
    if (h.pc != pc || h.thumb != t || h.enabled.load(std::memory_order_relaxed) == 0) continue;
    // A refusing hook leaves no trace in the guest state.
    const RuntimeCpuState saved = *cpu;
    if (h.callback(pc, int(t), cpu)) {
      g_hooks.hits.fetch_add(1, std::memory_order_relaxed);
      return 1;
    }
    *cpu = saved;
  }
  return 0;
}

int gba_mod_add_function_hook(const char* name, uint32_t pc, uint32_t thumb, GuestFunctionHookCallback callback) {
  if (!name || !*name || !callback || thumb > 1) return 0;
  if (thumb == 0 ? (pc & 3) != 0 : (pc & 1) != 0) return 0;
  for (int32_t i = 0; i < g_hooks.slot_count; ++i) {
    const GuestFunctionHook& h = g_hooks.slots[i];
    if (std::strcmp(h.name, name) == 0 && h.pc == pc && h.thumb == thumb && h.callback == callback) return 1;
  }
  if (g_hooks.slot_count >= kGuestFunctionHookSlots) return 0;
  GuestFunctionHook& h = g_hooks.slots[g_hooks.slot_count];
  h.name = name;
  h.pc = pc;
  h.thumb = thumb;
  h.enabled.store(0);
  h.callback = callback;
  ++g_hooks.slot_count;
  // The execution core calls in only once some hook exists.
  runtime_set_mod_function_entry(mod_function_hooks_entry);
  return 1;
}

int gba_mod_enable_function_hook(const char* name, int enable) {
  if (!name || g_hooks.slot_count <= 0) return 0;
  int matched = 0;
  for (int32_t i = 0; i < g_hooks.slot_count; ++i) {
    GuestFunctionHook& h = g_hooks.slots[i];
    if (std::strcmp(h.name, name) != 0) continue;
    matched = 1;
    if (enable) {
      if (h.enabled.exchange(1) != 1) g_hooks.enabled_count.fetch_add(1);
    } else {
      if (h.enabled.exchange(0) != 0) g_hooks.enabled_count.fetch_sub(1);
    }
  }
  return matched;
}

void gba_mod_disable_function_hooks() {
  for (int32_t i = 0; i < g_hooks.slot_count; ++i) g_hooks.slots[i].enabled.store(0, std::memory_order_relaxed);
  g_hooks.enabled_count.store(0, std::memory_order_relaxed);
}

int gba_mod_function_hook_enabled(const char* name) {
  if (!name) return 0;
  for (int32_t i = 0; i < g_hooks.slot_count; ++i)
    if (std::strcmp(g_hooks.slots[i].name, name) == 0 && g_hooks.slots[i].enabled.load()) return 1;
  return 0;
}

uint64_t gba_mod_function_hook_hits() { return g_hooks.hits.load(); }
