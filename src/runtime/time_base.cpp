#include "runtime/time_base.h"

gba::GbaBus* g_runtime_bus = nullptr;
gba::GbaPpu* g_runtime_ppu = nullptr;
uint64_t g_runtime_cycles = 0;
uint64_t g_runtime_pending_cycles = 0;
int64_t g_runtime_next_event = 0;
uint64_t g_runtime_vblank_count = 0;
uint64_t g_runtime_activity = 0;
uint64_t g_runtime_state_epoch = 0;
uint64_t g_runtime_shadow_cycles = 0;
uint64_t g_runtime_present_vblank_seen = 0;
const char* g_runtime_cycle_source = "gen";
uint8_t g_runtime_slice_mode = 0;

void runtime_save_timing(RuntimeTimingState* out) {
  out->clock = g_runtime_cycles;
  out->vblank_count = g_runtime_vblank_count;
  out->present_vblank_seen = g_runtime_present_vblank_seen;
  out->pending_cycles = g_runtime_pending_cycles;
  out->next_event = g_runtime_next_event;
}

void runtime_restore_timing(const RuntimeTimingState* in) {
  g_runtime_cycles = in->clock;
  g_runtime_vblank_count = in->vblank_count;
  g_runtime_present_vblank_seen = in->present_vblank_seen;
  g_runtime_pending_cycles = in->pending_cycles;
  g_runtime_next_event = in->next_event;
}
