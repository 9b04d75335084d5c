#include "runtime/dispatch.h"

#include <cstdio>
#include <stdexcept>

#include "runtime/dispatch_miss.h"
#include "runtime/execution_context.h"
#include "runtime/memory_interface.h"
#include "runtime/neighbour_services.h"
#include "runtime/ram_code.h"
#include "runtime/slices.h"
#include "runtime/trace.h"

const RuntimeNativeEntry* g_runtime_native_map = nullptr;
uint32_t g_runtime_native_map_count = 0;
const RuntimeNativeEntry* g_runtime_bios_native_map = nullptr;
uint32_t g_runtime_bios_native_map_count = 0;

RuntimeWatchHook g_runtime_dispatch_watch_hook = nullptr;
uint32_t g_runtime_dispatch_watch_count = 0;
uint32_t g_runtime_dispatch_watch_pcs[4] = {};
RuntimeForceInterpPredicate g_runtime_force_interp_predicate = nullptr;
RuntimeRamDispatchHook g_runtime_ram_dispatch_hook = nullptr;
thread_local uint32_t g_runtime_pending_target = 0;

namespace {

struct SymbolTable {
  const RuntimeGuestSymbol* table = nullptr;
  uint32_t count = 0;
};

struct CacheSlot {
  const RuntimeNativeEntry* map;
  const RuntimeNativeEntry* entry;
};

// The tables the host hands the dispatcher (RAM code, an override of the
// whole set, symbols for reports) and the cache of map look-ups.
struct DispatchTables {
  RuntimeNativeTables ram_default{};
  const RuntimeNativeTables* override = nullptr;
  SymbolTable guest_symbols, bios_symbols;
  const RuntimeDataSymbol* data_symbols = nullptr;
  uint32_t data_symbol_count = 0;
  CacheSlot entry_cache[4096] = {};
  void reset() { *this = DispatchTables{}; }
};
DispatchTables g_tables;

thread_local RuntimeNativeEntry g_ram_result;
// Set by runtime_dispatch_chained for the one resolve it makes.
thread_local bool g_claim_heal = false;
// Resolves under way, the outermost first (see runtime_resolve_depth).
thread_local uint32_t g_resolve_depth = 0;
struct ResolveScope {
  ResolveScope() { ++g_resolve_depth; }
  ~ResolveScope() { --g_resolve_depth; }
};

void reload_active_ram_tables() {
  const RuntimeNativeTables& t = g_tables.override ? *g_tables.override : g_tables.ram_default;
  runtime_ram_code_set_active(t.blocks, t.block_count, t.index, t.index_count);
}

// Last symbol whose pc is not above `pc`, or null.
const RuntimeGuestSymbol* nearest_symbol(const SymbolTable& t, uint32_t pc) {
  if (!t.table || t.count == 0) return nullptr;
  uint32_t lo = 0, hi = t.count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (t.table[mid].pc <= pc)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo ? &t.table[lo - 1] : nullptr;
}

const RuntimeNativeEntry* lookup_maps(uint32_t pc, uint32_t thumb) {
  if (pc <= 0x3FFF)
    return runtime_find_native_entry(g_runtime_bios_native_map, g_runtime_bios_native_map_count, pc, thumb);
  uint32_t count = 0;
  const RuntimeNativeEntry* map = runtime_active_map(&count);
  return runtime_find_native_entry(map, count, pc, thumb);
}

// Restores the yield-by-return flag also when the hook unwinds.
struct YieldFlagGuard {
  bool saved;
  YieldFlagGuard() : saved(runtime_yield_by_return()) { runtime_set_yield_by_return_flag(false); }
  ~YieldFlagGuard() { runtime_set_yield_by_return_flag(saved); }
};

}  // namespace

void runtime_set_ram_code_tables(const RuntimeRamCodeBlock* blocks, uint32_t block_count,
                                 const RuntimeRamCodeIndexEntry* index, uint32_t index_count) {
  g_tables.ram_default = {nullptr, 0, blocks, block_count, index, index_count};
  reload_active_ram_tables();
}

void runtime_set_native_tables_override(const RuntimeNativeTables* tables) {
  g_tables.override = tables;
  reload_active_ram_tables();
}

void runtime_set_guest_symbols(const RuntimeGuestSymbol* table, uint32_t count) {
  g_tables.guest_symbols = {table, count};
}
void runtime_set_bios_symbols(const RuntimeGuestSymbol* table, uint32_t count) {
  g_tables.bios_symbols = {table, count};
}
void runtime_set_data_symbols(const RuntimeDataSymbol* table, uint32_t count) {
  g_tables.data_symbols = table;
  g_tables.data_symbol_count = count;
}

void runtime_reset_dispatch_state() {
  g_tables.reset();
  reload_active_ram_tables();
  g_runtime_native_map = nullptr;
  g_runtime_native_map_count = 0;
  g_runtime_bios_native_map = nullptr;
  g_runtime_bios_native_map_count = 0;
  g_runtime_dispatch_watch_hook = nullptr;
  g_runtime_dispatch_watch_count = 0;
  for (uint32_t& pc : g_runtime_dispatch_watch_pcs) pc = 0;
  g_runtime_force_interp_predicate = nullptr;
  g_runtime_ram_dispatch_hook = nullptr;
  g_runtime_pending_target = 0;
}

const RuntimeNativeEntry* runtime_active_map(uint32_t* count) {
  if (g_tables.override) {
    *count = g_tables.override->map_count;
    return g_tables.override->map;
  }
  *count = g_runtime_native_map_count;
  return g_runtime_native_map;
}

const RuntimeNativeEntry* runtime_find_native_entry(const RuntimeNativeEntry* map, uint32_t count, uint32_t pc,
                                                    uint32_t thumb) {
  thumb = thumb ? 1 : 0;
  CacheSlot& slot = g_tables.entry_cache[((pc >> 1) ^ (pc >> 12) ^ thumb) & 0xFFF];
  if (slot.map == map && slot.entry && slot.entry->pc == pc && (slot.entry->thumb != 0) == (thumb != 0))
    return slot.entry;
  if (!map || count == 0) return nullptr;
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (map[mid].pc < pc)
      lo = mid + 1;
    else
      hi = mid;
  }
  for (uint32_t i = lo; i < count && map[i].pc == pc; ++i) {
    if ((map[i].thumb != 0) != (thumb != 0)) continue;
    slot = {map, &map[i]};
    return &map[i];
  }
  return nullptr;
}

const RuntimeNativeEntry* runtime_resolve(uint32_t target) {
  const ResolveScope scope;
  // Only this resolve claims: hooks and the interpreter below it resolve
  // for themselves.
  const bool claim = g_claim_heal;
  g_claim_heal = false;
  const auto heal = [claim](uint32_t pc, uint32_t thumb) {
    return claim ? self_heal_claim(pc, thumb != 0) : self_heal_dispatch(pc, thumb != 0);
  };
  if (runtime_take_parked_yield()) return nullptr;
  const uint32_t pc = target & ~1u;
  if (g_runtime_trace_flag) runtime_trace_record(kTraceDispatch, pc, target, 0, 0);
  const uint32_t thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0;

  for (uint32_t i = 0; i < g_runtime_dispatch_watch_count && i < 4; ++i) {
    if (g_runtime_dispatch_watch_pcs[i] == pc) {
      if (g_runtime_dispatch_watch_hook) g_runtime_dispatch_watch_hook(pc, thumb);
      break;
    }
  }

  RuntimeExecutionContext* context = runtime_execution_context();
  if (context && context->dispatch_hook && context->dispatch_hook(pc, thumb)) return nullptr;

  if (g_runtime_force_interp_predicate && g_runtime_force_interp_predicate(pc, thumb)) {
    if (context) throw std::logic_error("multiplayer requires native dispatch coverage");
    runtime_interp_bridge(pc, thumb, 0, 0);
    return nullptr;
  }

  uint32_t base = 0;
  if (const RuntimeRamCodeIndexEntry* rec = runtime_match_ram_code(pc, thumb, &base)) {
    g_runtime_native_ram_base = base;
    uint32_t block_count = 0;
    const RuntimeRamCodeBlock& block = runtime_ram_code_blocks(&block_count)[rec->block];
    const bool below_rom = pc < 0x08000000;
    g_ram_result.pc = pc;
    g_ram_result.thumb = uint8_t(thumb);
    g_ram_result.reserved = 0;
    g_ram_result.interior = rec->offset ? 1 : 0;
    g_runtime_resume_pc = rec->offset ? rec->offset + (below_rom ? 0x03000000u : 0x08000000u) : 0;
    g_ram_result.fn = below_rom ? block.fn_ram : block.fn_rom;
    return &g_ram_result;
  }

  // A RAM function that self-heal made native (its bytes still the same)
  // runs before the game's probe for copied routines, which compares bytes
  // at every dispatch it sees.
  const bool ram_pc = pc >= 0x02000000 && pc <= 0x03FFFFFF;
  if (ram_pc && g_runtime_ram_dispatch_hook && heal(pc, thumb)) return nullptr;
  if (g_runtime_ram_dispatch_hook && ram_pc) {
    bool call_hook = true;
    if (context) {
      if (context->ram_hook_gate && context->ram_hook_gate(pc, thumb) == 0)
        call_hook = false;
      else if (context->ram_hook_notifier)
        context->ram_hook_notifier(pc);
    }
    if (call_hook) {
      YieldFlagGuard guard;
      if (g_runtime_ram_dispatch_hook(pc, thumb)) return nullptr;
    }
  }

  if (!runtime_ram_code_covers(pc, thumb)) {
    if (const RuntimeNativeEntry* e = lookup_maps(pc, thumb)) {
      g_runtime_resume_pc = e->interior ? pc : 0;
      return e;
    }
  }

  if (heal(pc, thumb)) return nullptr;
  if (context) {
    char text[96];
    std::snprintf(text, sizeof text, "multiplayer native dispatch entry is missing: %08x (%s)", pc,
                  (g_cpu.cpsr & CPSR_T_BIT) ? "Thumb" : "ARM");
    throw std::logic_error(text);
  }
  runtime_dispatch_miss(target);
  return nullptr;
}

uint32_t runtime_resolve_depth() { return g_resolve_depth; }

bool runtime_resolve_is_plain() {
  if (g_runtime_trace_flag || g_runtime_dispatch_watch_count != 0 || g_runtime_force_interp_predicate ||
      runtime_yield_parked() || runtime_has_execution_context())
    return false;
  const uint32_t map_count = g_tables.override ? g_tables.override->map_count : g_runtime_native_map_count;
  uint32_t block_count = 0;
  runtime_ram_code_blocks(&block_count);
  return map_count == 0 && g_runtime_bios_native_map_count == 0 && block_count == 0;
}

uint64_t runtime_dispatch(uint32_t target) {
  const RuntimeNativeEntry* e = runtime_resolve(target);
  return e ? e->fn() : 0;
}

uint64_t runtime_dispatch_chained(uint32_t target) {
  g_claim_heal = true;
  const RuntimeNativeEntry* e = runtime_resolve(target);
  g_claim_heal = false;
  return e ? e->fn() : 0;
}

void runtime_exchange_to(uint32_t target) {
  g_cpu.cpsr = (target & 1) ? (g_cpu.cpsr | CPSR_T_BIT) : (g_cpu.cpsr & ~CPSR_T_BIT);
  if (g_runtime_trace_flag) runtime_trace_record(kTraceExchange, target & ~1u, target, 0, 0);
}

uint64_t runtime_dispatch_exchange(uint32_t target) {
  runtime_exchange_to(target);
  return runtime_dispatch(target);
}

uint64_t runtime_dispatch_pending() { return runtime_dispatch(g_runtime_pending_target); }
uint64_t runtime_dispatch_exchange_pending() { return runtime_dispatch_exchange(g_runtime_pending_target); }

uint32_t runtime_has_native_entry(uint32_t pc, uint32_t thumb) {
  if (!runtime_native_code_possible()) return 0;
  pc &= ~1u;
  thumb = thumb ? 1 : 0;
  uint32_t base = 0;
  if (runtime_match_ram_code(pc, thumb, &base)) return 1;
  if (runtime_ram_code_covers(pc, thumb)) return 0;
  return lookup_maps(pc, thumb) ? 1 : 0;
}

bool runtime_native_code_possible() {
  uint32_t map_count = 0, block_count = 0;
  runtime_active_map(&map_count);
  runtime_ram_code_blocks(&block_count);
  return map_count != 0 || block_count != 0 || g_runtime_bios_native_map_count != 0;
}

const char* runtime_lookup_symbol(uint32_t pc, uint32_t* out_offset) {
  if (out_offset) *out_offset = 0;
  if (pc <= 0x3FFF) {
    if (const RuntimeGuestSymbol* s = nearest_symbol(g_tables.bios_symbols, pc)) {
      if (out_offset) *out_offset = pc - uint32_t(s->pc);
      if (s->name) return s->name;
    }
  }
  const RuntimeGuestSymbol* s = nearest_symbol(g_tables.guest_symbols, pc);
  if (!s) return nullptr;
  if (out_offset) *out_offset = pc - uint32_t(s->pc);
  return s->name;
}

const char* runtime_lookup_data_symbol(uint32_t address, uint32_t* out_offset) {
  if (out_offset) *out_offset = 0;
  if (!g_tables.data_symbols || g_tables.data_symbol_count == 0) return nullptr;
  uint32_t lo = 0, hi = g_tables.data_symbol_count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (g_tables.data_symbols[mid].address <= address)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return nullptr;
  const RuntimeDataSymbol& s = g_tables.data_symbols[lo - 1];
  const uint32_t size = s.size ? s.size : 32;
  if (address - s.address >= size) return nullptr;
  if (out_offset) *out_offset = address - s.address;
  return s.name;
}
