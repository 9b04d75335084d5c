// Guest tables and native dispatch: the guest instruction maps of the
// cartridge and the BIOS, the symbol tables, the lookup cache and the fixed
// order in which a guest pc is resolved to native code.
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"

struct RuntimeNativeEntry {
  uint32_t pc;
  uint8_t thumb;
  uint8_t interior;
  uint16_t reserved;
  RuntimeNativeFn fn;
};
static_assert(sizeof(RuntimeNativeEntry) == 16, "map records are 16 bytes");

struct RuntimeGuestSymbol {
  uint64_t pc;
  const char* name;
};

struct RuntimeDataSymbol {
  uint32_t address;
  uint32_t size;  // 0 means 32 bytes
  const char* name;
};

struct RuntimeRamCodeBlock {
  const uint8_t* code;
  uint32_t length;
  uint32_t thumb;
  RuntimeNativeFn fn_ram;
  RuntimeNativeFn fn_rom;
  const uint8_t* mask;
};
static_assert(sizeof(RuntimeRamCodeBlock) == 40, "RAM-code blocks are 40 bytes");

struct RuntimeRamCodeIndexEntry {
  uint64_t key;  // (instruction << 1) | thumb
  uint32_t block;
  uint32_t offset;
};
static_assert(sizeof(RuntimeRamCodeIndexEntry) == 16, "RAM-code index records are 16 bytes");

struct RuntimeNativeTables {
  const RuntimeNativeEntry* map;
  uint32_t map_count;
  const RuntimeRamCodeBlock* blocks;
  uint32_t block_count;
  const RuntimeRamCodeIndexEntry* index;
  uint32_t index_count;
};

using RuntimeWatchHook = int (*)(uint32_t pc, uint32_t thumb);
using RuntimeForceInterpPredicate = int (*)(uint32_t pc, uint32_t thumb);
using RuntimeRamDispatchHook = int (*)(uint32_t pc, uint32_t thumb);

// The maps that come with the generated code (empty when none is linked).
extern const RuntimeNativeEntry* g_runtime_native_map;
extern uint32_t g_runtime_native_map_count;
extern const RuntimeNativeEntry* g_runtime_bios_native_map;
extern uint32_t g_runtime_bios_native_map_count;

extern RuntimeWatchHook g_runtime_dispatch_watch_hook;
extern uint32_t g_runtime_dispatch_watch_count;
extern uint32_t g_runtime_dispatch_watch_pcs[4];
extern RuntimeForceInterpPredicate g_runtime_force_interp_predicate;
extern RuntimeRamDispatchHook g_runtime_ram_dispatch_hook;
extern thread_local uint32_t g_runtime_pending_target;

void runtime_set_ram_code_tables(const RuntimeRamCodeBlock* blocks, uint32_t block_count,
                                 const RuntimeRamCodeIndexEntry* index, uint32_t index_count);
void runtime_set_native_tables_override(const RuntimeNativeTables* tables);
// Empties every table, map, hook and watch the dispatcher holds, as before
// any host set them.
void runtime_reset_dispatch_state();
void runtime_set_guest_symbols(const RuntimeGuestSymbol* table, uint32_t count);
void runtime_set_bios_symbols(const RuntimeGuestSymbol* table, uint32_t count);
void runtime_set_data_symbols(const RuntimeDataSymbol* table, uint32_t count);

const RuntimeNativeEntry* runtime_find_native_entry(const RuntimeNativeEntry* map, uint32_t count, uint32_t pc,
                                                    uint32_t thumb);
const RuntimeNativeEntry* runtime_resolve(uint32_t target);
uint64_t runtime_dispatch(uint32_t target);
uint64_t runtime_dispatch_exchange(uint32_t target);
// As runtime_dispatch, for the run-time translator's loop that runs one
// native function after another: a translated function found for `target` is
// claimed for that loop (self_heal_claim) rather than run here.
uint64_t runtime_dispatch_chained(uint32_t target);
// Whether runtime_resolve, for any pc, comes straight to the run-time
// translator's step with nothing acting before it: no trace, no watched pc,
// no execution context, no forced interpretation, no parked yield and no
// generated code. The translator's own loops then look its functions up
// themselves.
bool runtime_resolve_is_plain();
// How many runtime_resolve calls are under way on this thread: 1 inside the
// outermost, where nothing but its caller waits for what it runs.
uint32_t runtime_resolve_depth();
// The Thumb bit from bit 0 of an exchanging branch's target.
void runtime_exchange_to(uint32_t target);
uint64_t runtime_dispatch_pending();
uint64_t runtime_dispatch_exchange_pending();
uint32_t runtime_has_native_entry(uint32_t pc, uint32_t thumb);
// False when no map, BIOS map or RAM-code table holds anything: then no pc has
// native code.
bool runtime_native_code_possible();

const char* runtime_lookup_symbol(uint32_t pc, uint32_t* out_offset);
const char* runtime_lookup_data_symbol(uint32_t address, uint32_t* out_offset);

// The cartridge map in use: the override's when one is installed.
const RuntimeNativeEntry* runtime_active_map(uint32_t* count);
