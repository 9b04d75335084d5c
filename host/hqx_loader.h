// HQx pixel smoothing: the process-wide smoothing scale (0 off, 2, 3, 4),
// the smoothing library loaded once from beside the executable, and the
// scaling of one RGB24 frame through it.
#pragma once

#include <cstdint>
#include <vector>

// The library's file name beside the executable.
inline constexpr const char* kHqxLibraryName = "libvelmorant-hqx.so";

// Accepts 0, 2, 3 and 4 (returns 1); any other value returns 0 and keeps
// the scale.
int hqx_set_scale(int scale);
int hqx_current_scale();

// The presentation plugin "gba.presentation.hq2x": init resets the scale,
// activate chooses 2.
int hqx_plugin_init();
int hqx_plugin_activate();

// Work buffers of one caller, reused from frame to frame.
struct HqxBuffers {
  std::vector<uint32_t> source;
  std::vector<uint32_t> destination;
  std::vector<uint8_t> result;
};

// The frame smoothed to width*scale x height*scale (RGB24, rows packed), or
// null when nothing was scaled: a bad argument, no library, or no export for
// the scale (told once per scale).
const uint8_t* hqx_scale_frame(HqxBuffers& buffers, const uint8_t* rgb, uint32_t width, uint32_t height, int scale);
