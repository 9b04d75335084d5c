// The "trdx.pixel-smoothing" plugin: sets the presentation's HQx scale from
// the mod option "filter" ("hq3x" 3, "hq4x" 4, anything else 2).
#pragma once

// Presentation HQx scale: 0 (off), 2, 3 or 4; other values return 0. Provided
// by the host presentation; a stand-in that only stores it links otherwise.
int hqx_set_scale(int scale);

int trdx_pixel_smoothing_enable();
int trdx_pixel_smoothing_disable();
