// Developer probes for an extended view over 32x32-tile ring tilemaps that a
// game refills one 2x2-tile block at a time through one routine
// (R0 map header, R1 tilemap entry index, R2/R3 world block x/y). Both watch
// that routine through the function-entry hook; unless armed by their
// environment switches neither does anything.
#pragma once

#include <cstdint>
#include <string>

namespace velmorant {

// Tilemap provenance: which world block last drew into each tilemap slot.
void ws_probe_arm();
bool ws_probe_armed();
void ws_probe_entry_hook(uint32_t address);
bool ws_probe_write_report(const std::string& path, int32_t extra_px);

// The sidecar: its own world-tile cache, filled passively from the game's
// tilemaps or actively by calling the game's routine for the blocks just
// outside the view, and answering the renderer's tile-provider queries.
void ws_sidecar_arm();
bool ws_sidecar_armed();
bool ws_sidecar_active();
void ws_sidecar_entry_hook(uint32_t address);
void ws_sidecar_refresh_cache();
void ws_sidecar_sync_active();
int32_t ws_sidecar_tile_provider(uint32_t bg, int32_t x, int32_t y, uint16_t* entry_out);
bool ws_sidecar_write_report(const std::string& path, int32_t extra_px);

// Counters of the sidecar (for reports and tests).
struct WsSidecarCounters {
  uint64_t draws = 0, syncs = 0, active_calls = 0, provider_calls = 0, provider_hits = 0;
  int32_t cache_filled = 0;
};
WsSidecarCounters ws_sidecar_counters();

}  // namespace velmorant
