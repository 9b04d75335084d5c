// A high-resolution picture drawn on the graphics card: the deferred draw
// record of the high-resolution frame is uploaded as integer textures (the
// two best layer records per pixel, per-line metadata, palettes and the
// affine backgrounds' index surfaces) and one fragment shader composes the
// colours into a render target of the window's renderer. Only SDL's OpenGL
// renderer qualifies; whenever anything is missing or fails, no picture is
// returned and the caller rasterises on the processor instead.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "video/hd_frame.h"

namespace velmorant {

struct HdGpuRenderer;
struct HdGpuDeleter {
  void operator()(HdGpuRenderer* renderer) const;
};
using HdGpuHandle = std::unique_ptr<HdGpuRenderer, HdGpuDeleter>;

// Creates the renderer once for `renderer`, whose OpenGL context must be
// current; a later call answers whether it has not failed.
bool hd_gpu_init(HdGpuHandle& handle, SDL_Renderer* renderer, SDL_Texture* texture);
// The target texture holding the frame, or null: rasterise on the processor.
// `grading` is a 256 x 128 RGB table indexed by a 15-bit colour, or null.
SDL_Texture* hd_gpu_render(HdGpuHandle& handle, const gba::GbaHighResolutionFrame::DrawFrame& frame,
                           const uint8_t* grading);
// The target as packed RGB24 rows.
bool hd_gpu_read_target(HdGpuHandle& handle, std::vector<uint8_t>& rgb, int32_t* width, int32_t* height);
bool hd_gpu_ready(const HdGpuHandle& handle);
int32_t hd_gpu_target_width(const HdGpuHandle& handle);
int32_t hd_gpu_target_height(const HdGpuHandle& handle);
// Forgets the renderer; its GL objects are deleted first unless the device
// was lost.
void hd_gpu_drop(HdGpuHandle& handle, bool device_lost);
void hd_gpu_release(HdGpuHandle& handle);

}  // namespace velmorant
