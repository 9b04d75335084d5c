#include "launcher/shell/images.h"

#include <cstdio>
#include <cstdlib>

// The decoder is compiled in privately, so that no other copy of it in the
// program (built with other format switches) can stand in for it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

uint8_t* image_decode_keyed(const char* path, int threshold, int max_side, int* width, int* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (path == nullptr || path[0] == '\0') return nullptr;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  int w = 0, h = 0, channels = 0;
  const long start = std::ftell(f);
  const bool known = stbi_info_from_file(f, &w, &h, &channels) != 0;
  if (!known || w < 1 || h < 1 || int64_t(w) * int64_t(h) > kMaxImagePixels ||
      (max_side > 0 && (w > max_side || h > max_side))) {
    std::fclose(f);
    return nullptr;
  }
  std::fseek(f, start, SEEK_SET);
  int dw = 0, dh = 0;
  uint8_t* pixels = stbi_load_from_file(f, &dw, &dh, &channels, 4);
  std::fclose(f);
  if (pixels == nullptr || dw != w || dh != h) {
    stbi_image_free(pixels);
    return nullptr;
  }
  if (threshold >= 0) {
    const int kr = pixels[0], kg = pixels[1], kb = pixels[2];
    const size_t count = size_t(w) * size_t(h);
    for (size_t i = 0; i < count; ++i) {
      uint8_t* p = pixels + i * 4;
      const int dr = std::abs(p[0] - kr), dg = std::abs(p[1] - kg), db = std::abs(p[2] - kb);
      int largest = dr > dg ? dr : dg;
      largest = largest > db ? largest : db;
      if (largest <= threshold) p[3] = 0;
    }
  }
  if (width) *width = w;
  if (height) *height = h;
  return pixels;
}

uint8_t* image_load_rgba(const char* path, int* width, int* height) {
  return image_decode_keyed(path, -1, 0, width, height);
}

void image_free(uint8_t* pixels) {
  if (pixels) stbi_image_free(pixels);
}
