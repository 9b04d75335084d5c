// How this game's picture continues beyond the handheld's 240 columns: the
// hooks placed in the picture unit's extended-view table, the scene tests
// they share and the per-frame view callback that rewrites the table for the
// scene the game is in.
#pragma once

#include <cstdint>

#include "run/run_options.h"
#include "video/extended_view.h"

namespace gba {
class GbaBus;
}

// View width the hooks work with (240 at load).
extern int32_t trdx_view_width;
// Set in the level scene while an object of kind 0x41 is live.
extern uint8_t trdx_entity_flag;

// Scene tests over the bound bus (null: false).
bool trdx_in_level_scene(const gba::GbaBus* bus);
bool trdx_in_wrapped_scene(const gba::GbaBus* bus);
bool trdx_in_panel_scene(const gba::GbaBus* bus);

// Installs the hooks when the extended view starts; returns the hook table.
void* trdx_configure_extended_view(uint32_t left, uint32_t right);
// Once per frame (and once at start-up); a null record keeps the view width.
void trdx_update_view(velmorant::ViewFrameInfo* view);

// Hooks of the extended-view table. Line-relative X counts from the left edge
// of the 240-column game screen and may be negative or beyond 239.
int32_t trdx_window_x_remap(int32_t x, int32_t line, int32_t* out);
int32_t trdx_object_x_hook(uint32_t index, uint16_t attr0, uint16_t attr1, uint16_t attr2);
int32_t trdx_sprite_x_override(uint32_t index, uint16_t attr0, uint16_t attr1, uint16_t attr2, int32_t* out);
int32_t trdx_bg_relocation_hook(uint32_t bg, int32_t x, int32_t y, int32_t* out_x, int32_t* out_y);
int32_t trdx_tile_provider(uint32_t bg, int32_t x, int32_t y, uint16_t* out);
